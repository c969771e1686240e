#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include <libtorrent/config.hpp>
#include <libtorrent/io_context.hpp>

namespace kit {

// Hands the disk threads' finished jobs to the engine's network thread in batches: one wake-up
// for all that finished while the network thread was busy, not one per block.
class DiskCompletions : public std::enable_shared_from_this<DiskCompletions> {
  public:
    explicit DiskCompletions(lt::io_context& context) : context_(context) {}

    // From any thread: `done` runs on the network thread.
    void Add(std::function<void()> done);

  private:
    void RunAll();

    lt::io_context& context_;
    std::mutex mutex_;
    std::vector<std::function<void()>> pending_;
};

}  // namespace kit
