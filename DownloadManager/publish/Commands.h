#pragma once

#include <QStringList>

// The sub-commands of tw-publish. Each takes its arguments, its own name first, and answers the
// program's exit status (publish/CommandLine.h).
namespace publish {

int RunCheck(const QStringList& arguments);
int RunKeygen(const QStringList& arguments);
int RunPrune(const QStringList& arguments);
int RunRelease(const QStringList& arguments);
int RunResign(const QStringList& arguments);
int RunStats(const QStringList& arguments);

}  // namespace publish
