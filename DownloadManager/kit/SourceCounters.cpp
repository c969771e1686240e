#include "kit/SourceCounters.h"

namespace kit {

SourceCounters& Counters() {
    static SourceCounters counters;
    return counters;
}

}  // namespace kit
