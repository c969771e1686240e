#include "stats/MacAddress.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "stats/SysfsFile.h"

namespace stats {
namespace {

constexpr int kWorstRating = -3;
constexpr long kEthernetType = 1;   // ARPHRD_ETHER
constexpr long kRandomAddress = 1;  // NET_ADDR_RANDOM in addr_assign_type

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

// "aa:bb:cc:dd:ee:ff..." to its first six bytes.
std::optional<MacAddress> ParseAddress(const std::string& text) {
    MacAddress address{};
    size_t pos = 0;
    for (size_t i = 0; i < address.size(); ++i) {
        if (pos + 2 > text.size() || (i > 0 && text[pos - 1] != ':')) {
            return std::nullopt;
        }
        const std::string pair = text.substr(pos, 2);
        if (!std::isxdigit(static_cast<unsigned char>(pair[0])) ||
            !std::isxdigit(static_cast<unsigned char>(pair[1]))) {
            return std::nullopt;
        }
        address[i] = static_cast<uint8_t>(std::stoul(pair, nullptr, 16));
        pos += 3;
    }
    return address;
}

struct Interface {
    long index = 0;
    bool ethernetDevice = false;
    MacAddress address{};
};

std::optional<Interface> ReadInterface(const std::filesystem::path& folder) {
    const auto index = ReadNumberAttribute(folder / "ifindex");
    const auto text = ReadAttribute(folder / "address");
    const auto address = text ? ParseAddress(*text) : std::nullopt;
    if (!index || !address || ReadNumberAttribute(folder / "addr_assign_type") == kRandomAddress) {
        return std::nullopt;
    }
    std::error_code error;
    const bool hasDevice = std::filesystem::exists(folder / "device", error);
    const bool ethernet = ReadNumberAttribute(folder / "type") == kEthernetType;
    return Interface{*index, ethernet && hasDevice, *address};
}

}  // namespace

int RateMacAddress(const MacAddress& address) {
    if (AllBytesAre(address, 0x00) || AllBytesAre(address, 0xFF)) {
        return -3;
    }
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
    if (bestRating < 0) {
        TakeBest(lists.others, best, bestRating);
    }
    if (bestRating <= kWorstRating) {
        return false;
    }
    out = best;
    return true;
}

AdapterLists ReadAdapterLists(const std::filesystem::path& classNet) {
    std::vector<Interface> interfaces;
    std::error_code error;
    for (std::filesystem::directory_iterator it(classNet, error), end; !error && it != end;
         it.increment(error)) {
        if (auto found = ReadInterface(it->path())) {
            interfaces.push_back(*found);
        }
    }
    std::sort(interfaces.begin(), interfaces.end(),
              [](const Interface& a, const Interface& b) { return a.index < b.index; });
    AdapterLists lists;
    for (const Interface& interface : interfaces) {
        if (!interface.ethernetDevice) {
            lists.others.push_back(interface.address);
        } else if (!AllBytesAre(interface.address, 0x00)) {
            lists.ethernet.push_back(interface.address);
        }
    }
    return lists;
}

}  // namespace stats

bool find_mac_address(MacAddress& out) {
    return stats::FindBestMacAddress(stats::ReadAdapterLists("/sys/class/net"), out);
}
