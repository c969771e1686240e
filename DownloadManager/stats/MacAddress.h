#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <vector>

using MacAddress = std::array<uint8_t, 6>;

namespace stats {

// Adapter addresses in the order they are tried: the machine's Ethernet adapters, then the rest.
struct AdapterLists {
    std::vector<MacAddress> ethernet;
    std::vector<MacAddress> others;
};

// Higher is better: 0 an ordinary address, -1 and -2 the marks of virtual and dial-up adapters,
// -3 all zeros or all ones (never taken).
int RateMacAddress(const MacAddress& address);

// The best-rated address of the lists; false when none rates above -3.
bool FindBestMacAddress(const AdapterLists& lists, MacAddress& out);

// The interfaces of the system under `root`: Ethernet-type interfaces of a hardware device in
// interface-index order first, then all other interfaces in that order. Addresses the kernel
// made up at random are left out, since they change with every boot.
AdapterLists ReadAdapterLists(const std::filesystem::path& root = "/");

}  // namespace stats

// The machine's best adapter address.
bool find_mac_address(MacAddress& out);
