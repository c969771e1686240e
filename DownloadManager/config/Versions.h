#pragma once

#include <QString>

// kProgramVersion: the version of this program, also the text of its file version.
#include "config/ProgramVersion.h"

// Compares dotted versions: positive when `a` is newer than `b`, 0 when they count as equal.
// A first version without a dot always counts as equal. When `a` has fewer parts than `b`, its
// last part is compared with the rest of `b` read up to its next dot; parts of `b` beyond its end
// count as 0.
int compare_versions(const QString& a, const QString& b);
