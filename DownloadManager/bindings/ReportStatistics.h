#pragma once

#include <cstdint>

#include "kit/DLBT.h"

// The one operation that sends a usage report, also the report function the kit's state hooks
// call: builds the report at once from the kit's figures and queues its exchange on the
// process's report queue (stats::DrainReports at exit). True when the report was queued.
bool report_statistics(int32_t result, DLBT_HANDLE downloader);
