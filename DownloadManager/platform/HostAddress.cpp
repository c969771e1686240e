/*
 * Tells the host's own name and resolves a name to its first IPv4 address within a time limit. The
 * blocking resolver call runs on a detached thread that shares one mutex-guarded Lookup with the
 * waiting caller. Both hold it by shared_ptr, so a caller that gives up can return at once and a
 * late answer still has somewhere to go.
 */
#include "platform/HostAddress.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace platform {
namespace {

constexpr size_t kHostNameBuffer = 128;

// The answer of a lookup that may outlive the caller that asked for it.
struct Lookup {
    std::mutex mutex;
    // The _any variant is needed because the plain condition_variable has no wait that takes a
    // stop_token.
    std::condition_variable_any done;
    bool finished = false;
    std::string address;
};

std::string ResolveNow(const std::string& name) {
    hostent entry{};
    hostent* result = nullptr;
    int error = 0;
    std::vector<char> buffer(1024);
    // ERANGE means the buffer was too small: it doubles from 1024 bytes up to 1 MiB, ten times at
    // most, before the lookup counts as having no address.
    while (::gethostbyname2_r(name.c_str(), AF_INET, &entry, buffer.data(), buffer.size(), &result,
                              &error) == ERANGE &&
           buffer.size() < 1024 * 1024) {
        buffer.resize(buffer.size() * 2);
    }
    if (result == nullptr || result->h_addrtype != AF_INET || result->h_addr_list[0] == nullptr) {
        return {};
    }
    char dotted[INET_ADDRSTRLEN] = {};
    if (::inet_ntop(AF_INET, result->h_addr_list[0], dotted, sizeof dotted) == nullptr) {
        return {};
    }
    return dotted;
}

}  // namespace

std::optional<std::string> HostName() {
    char name[kHostNameBuffer] = {};
    // Leaving out the last byte of the zeroed buffer keeps a name cut at 127 characters
    // terminated.
    if (::gethostname(name, sizeof name - 1) != 0) {
        return std::nullopt;
    }
    return std::string(name);
}

std::error_code FirstIPv4Address(const std::string& name, std::chrono::milliseconds limit,
                                 std::stop_token stop, std::string& address) {
    if (name.empty()) {
        return make_error_code(std::errc::no_such_device_or_address);
    }
    auto lookup = std::make_shared<Lookup>();
    try {
        std::thread([lookup, name] {
            std::string found = ResolveNow(name);
            std::lock_guard lock(lookup->mutex);
            lookup->address = std::move(found);
            lookup->finished = true;
            lookup->done.notify_all();
        }).detach();
    } catch (const std::system_error& error) {
        return error.code();
    }
    std::unique_lock lock(lookup->mutex);
    // The wait answers with the predicate, so a result that is already there wins over a stop or
    // timeout at the same moment.
    if (!lookup->done.wait_for(lock, stop, limit, [&lookup] { return lookup->finished; })) {
        return make_error_code(stop.stop_requested() ? std::errc::operation_canceled
                                                     : std::errc::timed_out);
    }
    if (lookup->address.empty()) {
        return make_error_code(std::errc::no_such_device_or_address);
    }
    address = lookup->address;
    return {};
}

}  // namespace platform
