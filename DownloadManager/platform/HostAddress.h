#pragma once

#include <chrono>
#include <optional>
#include <stop_token>
#include <string>
#include <system_error>

namespace platform {

// This host's name, at most 127 characters; nothing when the system cannot tell it.
std::optional<std::string> HostName();

// The first IPv4 address of `name` in dotted form. A resolver that cannot reach its servers may
// take tens of seconds, so the lookup runs on a thread of its own and is given up after `limit`
// (std::errc::timed_out) or once `stop` is requested (std::errc::operation_canceled); it then
// finishes in the background. A name without an IPv4 address gives
// std::errc::no_such_device_or_address.
std::error_code FirstIPv4Address(const std::string& name, std::chrono::milliseconds limit,
                                 std::stop_token stop, std::string& address);

}  // namespace platform
