#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "kit/DLBT.h"

// The peer log: while downloaders are polled, at most once a minute the connected peers are
// appended to a text file.
namespace kit {

struct PeerListFree {
    void operator()(PeerList* list) const { DLBT_FreeDownloaderPeerInfoList(list); }
};
using PeerListPtr = std::unique_ptr<PeerList, PeerListFree>;

class PeerLog {
  public:
    using Clock = std::function<int64_t()>;  // seconds since 1970
    using PeerQuery = std::function<PeerListPtr()>;

    PeerLog();

    // The part of a state poll after the hooks: the separator once, then a pass over the peers
    // when more than 60 seconds have gone since the last one.
    void OnPoll(const PeerQuery& peers);

    void SetClock(Clock clock);

    // One peer line, "\n" included, at most 1023 bytes.
    static std::string FormatLine(const PeerEntry& entry);

  private:
    // The peer lines and an empty line; false when the file cannot be opened.
    bool WritePass(const PeerList& list);

    std::mutex mutex_;
    Clock clock_;
    bool started_ = false;
    std::optional<int64_t> lastPass_;
};

}  // namespace kit
