/*
 * Runs a small HTTP server on a thread of its own, which accepts a connection, records the
 * request's target and then holds the answer. Test threads wait on changed_ for what the server
 * thread records; mutex_ guards targets_ and the three flags. The server thread does not wait on
 * changed_ but looks at the flags between short polls, since it has to watch its socket as well.
 */
#include "HeldEndpoint.h"

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Bounds how long a poll delays the server thread's next look at the flags and the lifetime.
constexpr int kPollMs = 20;

}  // namespace

HeldEndpoint::HeldEndpoint(std::chrono::seconds lifetime) {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    // The port was left 0, so the system picks a free one and getsockname tells which.
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), size) == 0 &&
        ::listen(listener_, 16) == 0 &&
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size) == 0) {
        port_ = ntohs(address.sin_port);
    }
    // Started last: listener_ and port_ are set by now and can be read without the lock.
    server_ = std::thread(&HeldEndpoint::Serve, this, std::chrono::steady_clock::now() + lifetime);
}

HeldEndpoint::~HeldEndpoint() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    // Joined before the listener is closed, as the thread still polls it until it ends.
    server_.join();
    ::close(listener_);
}

std::string HeldEndpoint::url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
}

bool HeldEndpoint::WaitForRequests(size_t count, std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    // The predicate is checked first, so requests that came before the call count.
    return changed_.wait_for(lock, timeout, [&] { return targets_.size() >= count; });
}

bool HeldEndpoint::WaitForAbandoned(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return abandoned_; });
}

void HeldEndpoint::Release() {
    {
        std::lock_guard lock(mutex_);
        // Stays set: later requests are answered without being held.
        released_ = true;
    }
    changed_.notify_all();
}

std::vector<std::string> HeldEndpoint::targets() const {
    std::lock_guard lock(mutex_);
    return targets_;
}

void HeldEndpoint::Serve(std::chrono::steady_clock::time_point end) {
    while (std::chrono::steady_clock::now() < end) {
        {
            std::lock_guard lock(mutex_);
            if (stopping_) {
                return;
            }
        }
        pollfd waiting{listener_, POLLIN, 0};
        if (::poll(&waiting, 1, kPollMs) == 1) {
            const int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (connection >= 0) {
                // Handled on this same thread, so further clients wait in the listen backlog
                // meanwhile.
                Answer(connection, end);
                ::close(connection);
            }
        }
    }
}

void HeldEndpoint::Answer(int connection, std::chrono::steady_clock::time_point end) {
    std::string head;
    char chunk[4096];
    while (head.find("\r\n\r\n") == std::string::npos) {
        const ssize_t got = ::recv(connection, chunk, sizeof chunk, 0);
        if (got <= 0) {
            return;
        }
        head.append(chunk, static_cast<size_t>(got));
    }
    // For "GET /a?b=1 HTTP/1.1" `start` is 4 and the target runs to the next space: "/a?b=1".
    const size_t start = head.find(' ') + 1;
    {
        std::lock_guard lock(mutex_);
        targets_.push_back(head.substr(start, head.find(' ', start) - start));
    }
    changed_.notify_all();
    // Hold the answer; a client that closes meanwhile has abandoned the request.
    while (std::chrono::steady_clock::now() < end) {
        {
            std::lock_guard lock(mutex_);
            if (released_ || stopping_) {
                // Leaves the holding loop, so the answer below is sent on release, on stopping and
                // at the end of the lifetime.
                break;
            }
        }
        pollfd peer{connection, POLLIN, 0};
        // Bytes that arrive after the head are read and dropped; only a close or an error counts
        // as giving up.
        if (::poll(&peer, 1, kPollMs) == 1 && ::recv(connection, chunk, sizeof chunk, 0) <= 0) {
            {
                std::lock_guard lock(mutex_);
                abandoned_ = true;
            }
            changed_.notify_all();
            return;
        }
    }
    const std::string answer = "HTTP/1.1 200 OK\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
    ::send(connection, answer.data(), answer.size(), MSG_NOSIGNAL);
}
