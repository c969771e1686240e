/*
 * Picks one adapter address to stand for the machine. ReadAdapterLists sorts the interfaces into
 * Ethernet hardware and the rest, and FindBestMacAddress rates the first list, turning to the
 * second only when the first held no address rated 0. Among equal ratings the earlier address
 * wins, so the order of the interfaces decides the result.
 */
#include "stats/MacAddress.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "platform/NetworkInterfaces.h"

namespace stats {
namespace {

// Where a search starts: a candidate must rate strictly above it, so an address rated -3 can never
// become the best.
constexpr int kWorstRating = -3;

bool AllBytesAre(const MacAddress& address, uint8_t value) {
    return std::all_of(address.begin(), address.end(), [value](uint8_t b) { return b == value; });
}

bool StartsWith(const MacAddress& address, std::string_view prefix) {
    return std::memcmp(address.data(), prefix.data(), prefix.size()) == 0;
}

// Walks `candidates` while nothing ordinary has been found, keeping a strictly better one.
void TakeBest(const std::vector<MacAddress>& candidates, MacAddress& best, int& bestRating) {
    for (const MacAddress& candidate : candidates) {
        if (bestRating >= 0) {
            return;
        }
        const int rating = RateMacAddress(candidate);
        if (rating > bestRating) {
            best = candidate;
            bestRating = rating;
        }
    }
}

}  // namespace

int RateMacAddress(const MacAddress& address) {
    if (AllBytesAre(address, 0x00) || AllBytesAre(address, 0xFF)) {
        return -3;
    }
    // The explicit length keeps the leading zero byte, at which a plain C string would end.
    if (StartsWith(address, std::string_view("\x00\xFF", 2))) {
        return -1;
    }
    if (StartsWith(address, std::string_view("\x00\x50\x56\xC0\x00", 5)) ||
        StartsWith(address, std::string_view("DEST\x00", 5)) ||
        std::memcmp(address.data() + 3, "RAS", 3) == 0) {
        return -2;
    }
    return 0;
}

bool FindBestMacAddress(const AdapterLists& lists, MacAddress& out) {
    MacAddress best{};
    int bestRating = kWorstRating;
    TakeBest(lists.ethernet, best, bestRating);
    // A -2 from the first list gives way to a -1 or 0 here, but not to another -2.
    if (bestRating < 0) {
        TakeBest(lists.others, best, bestRating);
    }
    if (bestRating <= kWorstRating) {
        return false;
    }
    out = best;
    return true;
}

AdapterLists ReadAdapterLists(const std::filesystem::path& root) {
    AdapterLists lists;
    for (const platform::NetworkInterface& interface : platform::ReadNetworkInterfaces(root)) {
        if (interface.randomAddress) {
            continue;  // changes with every boot
        }
        if (!interface.ethernet || !interface.hardware) {
            lists.others.push_back(interface.address);
        } else if (!AllBytesAre(interface.address, 0x00)) {
            lists.ethernet.push_back(interface.address);
        }
    }
    return lists;
}

}  // namespace stats

bool find_mac_address(MacAddress& out) {
    return stats::FindBestMacAddress(stats::ReadAdapterLists(), out);
}
