/*
 * Turns the sysfs folders of network interfaces into a list sorted by interface index.
 * ReadInterface gathers the attributes of one folder and drops it when the index or a parseable
 * address is missing, whereas a missing type or flag merely reads as false. Errors are not
 * reported to the caller, who gets whatever was collected.
 */
#include "platform/NetworkInterfaces.h"

#include <algorithm>
#include <cctype>
#include <optional>
#include <string>
#include <system_error>

#include "platform/SysfsAttribute.h"

namespace platform {
namespace {

constexpr long kEthernetType = 1;   // ARPHRD_ETHER
constexpr long kRandomAddress = 1;  // NET_ADDR_RANDOM in addr_assign_type

int HexValue(char c) {
    return std::isdigit(static_cast<unsigned char>(c)) ? c - '0' : std::tolower(c) - 'a' + 10;
}

// "aa:bb:cc:dd:ee:ff..." to its first six bytes.
std::optional<std::array<uint8_t, 6>> ParseAddress(const std::string& text) {
    std::array<uint8_t, 6> address{};
    size_t pos = 0;
    for (size_t i = 0; i < address.size(); ++i, pos += 3) {
        // The length test comes first so that the indexing after it stays in range. The sixth byte
        // starts at pos 15 and needs 17 characters; text beyond them is not looked at, so a longer
        // address is cut to six bytes.
        if (pos + 2 > text.size() || (i > 0 && text[pos - 1] != ':') ||
            !std::isxdigit(static_cast<unsigned char>(text[pos])) ||
            !std::isxdigit(static_cast<unsigned char>(text[pos + 1]))) {
            return std::nullopt;
        }
        // "3f" gives 3 * 16 + 15 = 63.
        address[i] = static_cast<uint8_t>(HexValue(text[pos]) * 16 + HexValue(text[pos + 1]));
    }
    return address;
}

std::optional<NetworkInterface> ReadInterface(const std::filesystem::path& folder) {
    const auto index = ReadNumberAttribute(folder / "ifindex");
    const auto text = ReadAttribute(folder / "address");
    const auto address = text ? ParseAddress(*text) : std::nullopt;
    if (!index || !address) {
        return std::nullopt;
    }
    std::error_code error;
    NetworkInterface found;
    found.index = *index;
    // An empty optional compares unequal to the constant, so an unreadable attribute gives false.
    found.ethernet = ReadNumberAttribute(folder / "type") == kEthernetType;
    found.hardware = std::filesystem::exists(folder / "device", error);
    found.randomAddress = ReadNumberAttribute(folder / "addr_assign_type") == kRandomAddress;
    found.address = *address;
    return found;
}

}  // namespace

std::vector<NetworkInterface> ReadNetworkInterfaces(const std::filesystem::path& root) {
    std::vector<NetworkInterface> interfaces;
    std::error_code error;
    // A missing folder yields the end iterator and so an empty list; a failing increment ends the
    // walk but keeps what was found.
    for (std::filesystem::directory_iterator it(root / "sys/class/net", error), end;
         !error && it != end; it.increment(error)) {
        if (auto found = ReadInterface(it->path())) {
            interfaces.push_back(*found);
        }
    }
    std::sort(
        interfaces.begin(), interfaces.end(),
        [](const NetworkInterface& a, const NetworkInterface& b) { return a.index < b.index; });
    return interfaces;
}

}  // namespace platform
