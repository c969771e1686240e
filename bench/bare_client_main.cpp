// bare_client: what seeders can send, measured with as little receiving work as there can be. It
// dials every seeder given, speaks just enough of the wire protocol to be sent the payload
// (handshake, interested, requests) and throws the blocks away unhashed and unwritten; the
// pieces are shared out among the seeders as they come free, one thread per seeder.
//
//   bare_client TORRENT HOST:PORT [HOST:PORT...]
//
// Prints "bytes=<payload received> seconds=<first connect to last block> per_seeder=<bytes,...>"
// and exits 0 when every block came.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <libtorrent/torrent_info.hpp>

namespace {

constexpr int kBlock = 16 << 10;
// Requests kept outstanding at one seeder: far more than its disk threads and socket need.
constexpr int kOutstanding = 256;

struct Payload {
    int64_t total = 0;
    int pieceLength = 0;
    int pieces = 0;
    std::string infoHash;  // 20 bytes

    int PieceSize(int piece) const {
        return piece + 1 < pieces ? pieceLength
                                  : static_cast<int>(total - int64_t(pieceLength) * (pieces - 1));
    }
};

// The pieces not yet asked for, handed out one at a time to whichever seeder is ready.
class PieceQueue {
  public:
    explicit PieceQueue(int pieces) : pieces_(pieces) {}
    int Next() {
        const int piece = next_.fetch_add(1);
        return piece < pieces_ ? piece : -1;
    }

  private:
    const int pieces_;
    std::atomic<int> next_{0};
};

class Connection {
  public:
    Connection(const Payload& payload, PieceQueue& queue) : payload_(payload), queue_(queue) {}
    ~Connection() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }

    bool Run(const std::string& address, int port);
    int64_t received() const { return received_; }

  private:
    bool SendAll(const char* data, size_t size);
    bool Handshake();
    void AppendMessage(std::string& out, uint8_t id, std::initializer_list<uint32_t> fields);
    bool RequestMore();
    bool Consume(const char* data, size_t size);

    const Payload& payload_;
    PieceQueue& queue_;
    int fd_ = -1;
    bool unchoked_ = false;
    bool drained_ = false;  // no piece left to ask for
    int outstanding_ = 0;
    int piece_ = -1;  // the piece being asked for, and the next block's offset in it
    int offset_ = 0;
    int64_t received_ = 0;
    // The message being parsed: its 4-byte length and 9 bytes of header, then payload to skip.
    char header_[13] = {};
    size_t headerHave_ = 0;
    size_t skip_ = 0;
};

bool Connection::SendAll(const char* data, size_t size) {
    while (size > 0) {
        const ssize_t sent = ::send(fd_, data, size, MSG_NOSIGNAL);
        if (sent <= 0) {
            return false;
        }
        data += sent;
        size -= size_t(sent);
    }
    return true;
}

void Connection::AppendMessage(std::string& out, uint8_t id,
                               std::initializer_list<uint32_t> fields) {
    const uint32_t length = htonl(uint32_t(1 + 4 * fields.size()));
    out.append(reinterpret_cast<const char*>(&length), 4);
    out.push_back(char(id));
    for (const uint32_t field : fields) {
        const uint32_t value = htonl(field);
        out.append(reinterpret_cast<const char*>(&value), 4);
    }
}

bool Connection::Handshake() {
    std::string hello;
    hello.push_back(19);
    hello += "BitTorrent protocol";
    hello.append(8, '\0');
    hello += payload_.infoHash;
    hello += "-BC0001-";
    for (int i = 0; i < 12; ++i) {
        hello.push_back(char('0' + (std::rand() % 10)));
    }
    AppendMessage(hello, 2, {});  // interested
    if (!SendAll(hello.data(), hello.size())) {
        return false;
    }
    char answer[68];
    for (size_t have = 0; have < sizeof answer;) {
        const ssize_t got = ::recv(fd_, answer + have, sizeof answer - have, 0);
        if (got <= 0) {
            return false;
        }
        have += size_t(got);
    }
    return std::memcmp(answer + 28, payload_.infoHash.data(), 20) == 0;
}

bool Connection::RequestMore() {
    if (!unchoked_) {
        return true;
    }
    std::string out;
    while (outstanding_ < kOutstanding && !drained_) {
        if (piece_ < 0 || offset_ >= payload_.PieceSize(piece_)) {
            piece_ = queue_.Next();
            offset_ = 0;
            if (piece_ < 0) {
                drained_ = true;
                break;
            }
        }
        const int length = std::min(kBlock, payload_.PieceSize(piece_) - offset_);
        AppendMessage(out, 6, {uint32_t(piece_), uint32_t(offset_), uint32_t(length)});
        offset_ += length;
        ++outstanding_;
    }
    return out.empty() || SendAll(out.data(), out.size());
}

// Parses the stream in place: headers are gathered, block bytes are only counted.
bool Connection::Consume(const char* data, size_t size) {
    while (size > 0) {
        if (skip_ > 0) {
            const size_t take = std::min(skip_, size);
            skip_ -= take;
            data += take;
            size -= take;
            continue;
        }
        // The length and the id, and for a block its index and offset too.
        const bool block = headerHave_ >= 5 && header_[4] == 7;
        const size_t want = headerHave_ < 4 ? 4 : block ? 13 : 5;
        const size_t take = std::min(want - headerHave_, size);
        std::memcpy(header_ + headerHave_, data, take);
        headerHave_ += take;
        data += take;
        size -= take;
        if (headerHave_ < want) {
            continue;
        }
        uint32_t length;
        std::memcpy(&length, header_, 4);
        length = ntohl(length);
        if (length == 0) {  // keep-alive
            headerHave_ = 0;
            continue;
        }
        if (headerHave_ == 5 && header_[4] == 7) {
            continue;  // the block's index and offset are still to come
        }
        if (headerHave_ < 5) {
            continue;
        }
        skip_ = length - (headerHave_ - 4);
        headerHave_ = 0;
        switch (header_[4]) {
            case 7:
                received_ += int64_t(skip_);
                --outstanding_;
                break;
            case 1:
                unchoked_ = true;
                break;
            case 0:
                unchoked_ = false;
                break;
            default:
                break;
        }
        if (!RequestMore()) {
            return false;
        }
    }
    return true;
}

bool Connection::Run(const std::string& address, int port) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(uint16_t(port));
    if (fd_ < 0 || ::inet_pton(AF_INET, address.c_str(), &to.sin_addr) != 1 ||
        ::connect(fd_, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
        std::fprintf(stderr, "bare_client: cannot reach %s:%d\n", address.c_str(), port);
        return false;
    }
    const int one = 1;
    ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    if (!Handshake()) {
        std::fprintf(stderr, "bare_client: %s:%d refused the handshake\n", address.c_str(), port);
        return false;
    }
    std::vector<char> buffer(1 << 20);
    while (!drained_ || outstanding_ > 0) {
        const ssize_t got = ::recv(fd_, buffer.data(), buffer.size(), 0);
        if (got <= 0 || !Consume(buffer.data(), size_t(got))) {
            std::fprintf(stderr, "bare_client: %s:%d closed with %d blocks outstanding\n",
                         address.c_str(), port, outstanding_);
            return false;
        }
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s TORRENT HOST:PORT [HOST:PORT...]\n", argv[0]);
        return 2;
    }
    lt::error_code error;
    const lt::torrent_info info(std::string(argv[1]), error);
    if (error) {
        std::fprintf(stderr, "bare_client: %s\n", error.message().c_str());
        return 2;
    }
    Payload payload;
    payload.total = info.total_size();
    payload.pieceLength = info.piece_length();
    payload.pieces = info.num_pieces();
    const lt::sha1_hash hash = info.info_hashes().v1;
    payload.infoHash.assign(hash.data(), hash.size());

    PieceQueue queue(payload.pieces);
    std::vector<std::unique_ptr<Connection>> connections;
    std::vector<std::thread> threads;
    std::atomic<bool> failed{false};
    const auto start = std::chrono::steady_clock::now();
    for (int i = 2; i < argc; ++i) {
        const std::string target = argv[i];
        const auto colon = target.rfind(':');
        connections.push_back(std::make_unique<Connection>(payload, queue));
        threads.emplace_back([&failed, connection = connections.back().get(),
                              address = target.substr(0, colon),
                              port = std::stoi(target.substr(colon + 1))] {
            if (!connection->Run(address, port)) {
                failed = true;
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    int64_t bytes = 0;
    std::string perSeeder;
    for (const auto& connection : connections) {
        bytes += connection->received();
        perSeeder += (perSeeder.empty() ? "" : ",") + std::to_string(connection->received());
    }
    std::printf("bytes=%lld seconds=%.3f per_seeder=%s\n", static_cast<long long>(bytes), seconds,
                perSeeder.c_str());
    return failed || bytes != payload.total ? 1 : 0;
}
