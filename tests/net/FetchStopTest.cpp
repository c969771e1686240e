// A stop request ends a fetch within a second, in every phase, and leaves nothing behind.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include "FaultHttpServer.h"
#include "NetNamespace.h"
#include "ScratchFolder.h"
#include "WaitFor.h"
#include "net/HttpFetch.h"

namespace {

using fixtures::FaultHttpServer;
using Reply = FaultHttpServer::Reply;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr auto kStopBound = 1s;
// A name lookup sends its first query at once; this leaves a loaded machine room.
constexpr int kFirstQueryBoundMs = 10000;

// A port on 127.0.0.1 whose queue of connections is full: a new connection's first packet is
// dropped, so connecting to it hangs, and the kernel's table of connections shows it waiting.
class FullListener {
  public:
    FullListener() {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (listener_ < 0 ||
            ::bind(listener_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
            ::listen(listener_, 0) != 0 ||
            ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            return;
        }
        port_ = ntohs(address.sin_port);
        // The first fills the queue; the others wait behind it like the client will.
        for (int i = 0; i < 4; ++i) {
            const int filler = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
            ::connect(filler, reinterpret_cast<sockaddr*>(&address), sizeof address);
            fillers_.push_back(filler);
            sockaddr_in own{};
            socklen_t ownLength = sizeof own;
            ::getsockname(filler, reinterpret_cast<sockaddr*>(&own), &ownLength);
            fillerPorts_.push_back(ntohs(own.sin_port));
        }
    }
    ~FullListener() {
        for (int filler : fillers_) {
            ::close(filler);
        }
        ::close(listener_);
    }
    FullListener(const FullListener&) = delete;
    FullListener& operator=(const FullListener&) = delete;

    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/file"; }

    // Whether a connection other than the fillers' is being made to the port: its first packet
    // sent, no answer yet (SYN_SENT in /proc/net/tcp, whose addresses are hex ADDRESS:PORT).
    bool SomeoneConnecting() const {
        constexpr unsigned kSynSent = 2;
        std::ifstream table("/proc/net/tcp");
        std::string line;
        std::getline(table, line);  // the heading
        while (std::getline(table, line)) {
            unsigned local = 0;
            unsigned remote = 0;
            unsigned state = 0;
            if (std::sscanf(line.c_str(), " %*u: %*x:%x %*x:%x %x", &local, &remote, &state) == 3 &&
                remote == port_ && state == kSynSent &&
                std::find(fillerPorts_.begin(), fillerPorts_.end(), local) == fillerPorts_.end()) {
                return true;
            }
        }
        return false;
    }

  private:
    int listener_ = -1;
    uint16_t port_ = 0;
    std::vector<int> fillers_;
    std::vector<unsigned> fillerPorts_;
};

// A fetch on a thread of its own under a policy with a stop of ours.
class StoppableFetch {
  public:
    StoppableFetch(std::string url, std::string target, FetchPolicy policy) {
        policy.stop = source_.get_token();
        thread_ = std::thread([this, url = std::move(url), target = std::move(target), policy] {
            result_ = http_fetch_with_policy(url, target, policy);
            ended_ = Clock::now();
        });
    }
    ~StoppableFetch() {
        source_.request_stop();
        if (thread_.joinable()) {
            thread_.join();
        }
    }
    StoppableFetch(const StoppableFetch&) = delete;
    StoppableFetch& operator=(const StoppableFetch&) = delete;

    // Requests the stop and answers the result and how long the fetch took to end after it.
    std::pair<uint32_t, Clock::duration> Stop() {
        const auto asked = Clock::now();
        source_.request_stop();
        thread_.join();
        return {result_, ended_ - asked};
    }

  private:
    std::stop_source source_;
    uint32_t result_ = 0;
    Clock::time_point ended_;
    std::thread thread_;
};

class FetchStopTest : public ::testing::Test {
  protected:
    void SetUp() override {
        fixtures::MakePrivateFolder(temp());
        ::setenv("TMPDIR", temp().c_str(), 1);
        fixtures::WriteFile(target(), "old");
    }

    fs::path temp() const { return scratch_ / "tmp"; }
    std::string target() const { return (scratch_ / "target.bin").string(); }

    // Stopped with the result it must give, the target as it was and no partial file left.
    void ExpectStoppedCleanly(StoppableFetch& fetch) const {
        const auto [result, took] = fetch.Stop();
        EXPECT_EQ(result, FETCH_ERR_CANCELLED);
        EXPECT_LT(took, kStopBound);
        EXPECT_EQ(fixtures::ReadFile(target()), "old");
        EXPECT_TRUE(fs::is_empty(temp()));
    }

    fixtures::ScratchFolder scratch_;
};

TEST_F(FetchStopTest, StopsWhileReading) {
    FaultHttpServer server(std::string(100000, 'x'));
    server.SetReplies({Reply{.stopAfter = 30000, .stall = true}});
    StoppableFetch fetch(server.url(), target(), FetchPolicy{10, 0ms, 60, {}});
    ASSERT_TRUE(WaitFor([&] {
        const auto requests = server.requests();
        return !requests.empty() && requests[0].bodyBytesSent == 30000;
    }));

    ExpectStoppedCleanly(fetch);
}

TEST_F(FetchStopTest, StopsWhileConnecting) {
    const FullListener listener;
    ASSERT_FALSE(listener.SomeoneConnecting());
    StoppableFetch fetch(listener.url(), target(), FetchPolicy{10, 0ms, 60, {}});
    ASSERT_TRUE(WaitFor([&] { return listener.SomeoneConnecting(); }));

    ExpectStoppedCleanly(fetch);
}

// The engine's own policy, pause and all: after a failure it waits before it asks again, and a
// stop ends the wait.
TEST_F(FetchStopTest, DefaultPolicyPausesBetweenAttemptsAndStopsDuringThePause) {
    const auto pause = kHttpFetchPolicy.pause;
    FaultHttpServer server("resource");
    server.SetReplies({Reply{.status = 503}});
    StoppableFetch fetch(server.url(), target(), kHttpFetchPolicy);
    ASSERT_TRUE(WaitFor([&] { return server.requests().size() == 2; }, pause + 10s));
    const auto requests = server.requests();
    EXPECT_GE(requests[1].arrived - requests[0].arrived, pause);

    // Stopped half way through the pause after the second failure: nothing is asked again.
    std::this_thread::sleep_until(requests[1].arrived + pause / 2);
    ExpectStoppedCleanly(fetch);
    EXPECT_EQ(server.requests().size(), 2u);
}

TEST_F(FetchStopTest, StoppedBeforehandAsksNothing) {
    FaultHttpServer server("resource");
    std::stop_source source;
    source.request_stop();

    EXPECT_EQ(http_fetch_with_policy(server.url(), target(),
                                     FetchPolicy{10, 0ms, 60, source.get_token()}),
              FETCH_ERR_CANCELLED);

    EXPECT_TRUE(server.requests().empty());
    EXPECT_EQ(fixtures::ReadFile(target()), "old");
}

// Runs `check` in a child process with a mount and network namespace of its own, in which every
// name is looked up at a name server on 127.0.0.1 that never answers; `check` gets that
// server's socket. Answers the child's exit status, or -1 when the namespaces cannot be had.
int WithSilentNameServer(const fs::path& scratch, const std::function<int(int)>& check) {
    const fs::path resolvConf = scratch / "resolv.conf";
    fixtures::WriteFile(resolvConf, "nameserver 127.0.0.1\noptions timeout:30 attempts:1\n");
    const pid_t child = ::fork();
    if (child == 0) {
        const uid_t uid = ::geteuid();
        const gid_t gid = ::getegid();
        if (::unshare(CLONE_NEWNS) != 0) {
            if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) {
                ::_exit(77);
            }
            fixtures::WriteFile("/proc/self/setgroups", "deny");
            fixtures::WriteFile("/proc/self/uid_map",
                                std::to_string(uid) + " " + std::to_string(uid) + " 1");
            fixtures::WriteFile("/proc/self/gid_map",
                                std::to_string(gid) + " " + std::to_string(gid) + " 1");
        }
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(53);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        int server = -1;
        if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            !fixtures::EnterPrivateNetwork().empty() ||
            (server = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0)) < 0 ||
            ::bind(server, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::mount(resolvConf.c_str(), "/etc/resolv.conf", nullptr, MS_BIND, nullptr) != 0) {
            ::_exit(77);
        }
        ::_exit(check(server));
    }
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status) ||
        WEXITSTATUS(status) == 77) {
        return -1;
    }
    return WEXITSTATUS(status);
}

TEST_F(FetchStopTest, StopsDuringANameLookup) {
    enum { kStopped = 0, kWrongResult = 1, kTooSlow = 2, kNoQuery = 3, kNotEmpty = 4 };
    const int status = WithSilentNameServer(scratch_.path(), [&](int server) {
        StoppableFetch fetch("http://lookup.never.answers.test/file", target(),
                             FetchPolicy{10, 0ms, 60, {}});
        pollfd query{server, POLLIN, 0};
        if (::poll(&query, 1, kFirstQueryBoundMs) != 1) {
            return kNoQuery;  // the lookup never reached the silent server
        }
        const auto [result, took] = fetch.Stop();
        if (result != FETCH_ERR_CANCELLED) {
            return kWrongResult;
        }
        if (took >= kStopBound) {
            return kTooSlow;
        }
        return fs::is_empty(temp()) ? kStopped : kNotEmpty;
    });
    if (status < 0) {
        GTEST_SKIP() << "no mount and network namespace of our own here";
    }
    EXPECT_EQ(status, kStopped) << "1: wrong result, 2: too slow, 3: no query, 4: leftovers";
}

}  // namespace
