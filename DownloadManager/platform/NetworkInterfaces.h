#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <vector>

namespace platform {

// One network interface as the kernel describes it.
struct NetworkInterface {
    long index = 0;
    bool ethernet = false;             // an Ethernet-type link
    bool hardware = false;             // backed by a device, not a virtual interface
    bool randomAddress = false;        // made up by the kernel, so different after every boot
    std::array<uint8_t, 6> address{};  // the first six bytes of the link address
};

// The interfaces of the system under `root` ("/" on the machine itself; tests lay out a tree of
// their own) that have a link address of at least six bytes, in interface-index order.
std::vector<NetworkInterface> ReadNetworkInterfaces(const std::filesystem::path& root = "/");

}  // namespace platform
