#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// An HTTP endpoint on 127.0.0.1 that takes one request at a time and holds its answer until the
// test releases it, so a test knows that a sender is stuck inside an exchange. Released, it
// answers every request 200 with an empty body. It ends by itself after `lifetime`.
class HeldEndpoint {
  public:
    explicit HeldEndpoint(std::chrono::seconds lifetime = std::chrono::seconds(60));
    ~HeldEndpoint();
    HeldEndpoint(const HeldEndpoint&) = delete;
    HeldEndpoint& operator=(const HeldEndpoint&) = delete;

    // "http://127.0.0.1:<port>" followed by `path`.
    std::string url(const std::string& path) const;

    // True once `count` requests have arrived, within `timeout`.
    bool WaitForRequests(size_t count, std::chrono::milliseconds timeout);
    // True once the client gave up a held request (closed its connection), within `timeout`.
    bool WaitForAbandoned(std::chrono::milliseconds timeout);
    void Release();

    // The request targets in the order they arrived.
    std::vector<std::string> targets() const;

  private:
    void Serve(std::chrono::steady_clock::time_point end);
    void Answer(int connection, std::chrono::steady_clock::time_point end);

    int listener_ = -1;
    uint16_t port_ = 0;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> targets_;
    bool released_ = false;
    bool abandoned_ = false;
    bool stopping_ = false;
    std::thread server_;
};
