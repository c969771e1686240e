#include "stats/LocalAddress.h"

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

namespace stats {
namespace {

constexpr size_t kHostNameBuffer = 128;

// The answer of a lookup that may outlive the report that asked for it.
struct Lookup {
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    std::string address;
};

std::string ResolveNow(const std::string& name) {
    hostent entry{};
    hostent* result = nullptr;
    int error = 0;
    std::vector<char> buffer(1024);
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

std::string FirstIPv4Address(const std::string& name, std::chrono::milliseconds limit) {
    if (name.empty()) {
        return {};
    }
    // A resolver that cannot reach its servers may take tens of seconds; the lookup finishes
    // on its own thread and the report goes on without it.
    auto lookup = std::make_shared<Lookup>();
    try {
        std::thread([lookup, name] {
            std::string address = ResolveNow(name);
            std::lock_guard lock(lookup->mutex);
            lookup->address = std::move(address);
            lookup->finished = true;
            lookup->done.notify_all();
        }).detach();
    } catch (const std::system_error&) {
        return {};
    }
    std::unique_lock lock(lookup->mutex);
    if (!lookup->done.wait_for(lock, limit, [&lookup] { return lookup->finished; })) {
        return {};
    }
    return lookup->address;
}

std::string LocalIPv4Address() {
    char name[kHostNameBuffer] = {};
    if (::gethostname(name, sizeof name - 1) != 0) {
        return {};
    }
    return FirstIPv4Address(name);
}

}  // namespace stats
