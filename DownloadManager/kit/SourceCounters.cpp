/*
 * Hands out the process-wide byte counters by reference and the report baselines by value.
 */
#include "kit/SourceCounters.h"

#include "kit/detail/ProcessWide.h"

namespace kit {

SourceCounters& Counters() {
    return Process().counters;
}

ReportBaselines Baselines() {
    return Process().hooks.Baselines();
}

}  // namespace kit
