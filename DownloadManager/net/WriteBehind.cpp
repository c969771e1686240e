#include "WriteBehind.h"

WriteBehind::WriteBehind(const platform::OutputFile& file, int64_t from)
    : file_(file),
      from_(from),
      complete_(from),
      onDisk_(from),
      thread_([this](const std::stop_token& stop) { Run(stop); }) {}

void WriteBehind::Advance(int64_t end) {
    const int64_t complete = from_ + (end - from_) / kWindow * kWindow;
    std::unique_lock lock(mutex_);
    if (complete > complete_) {
        complete_ = complete;
        wake_.notify_all();
    }
    wake_.wait(lock, [this] { return complete_ - onDisk_ <= kAhead * kWindow; });
}

// Write-back is a hint: a write that fails on the disk shows in the sync before the file is put
// in place, so the answers of these calls are not needed.
void WriteBehind::Run(const std::stop_token& stop) {
    int64_t next = from_;  // the first window not started
    std::unique_lock lock(mutex_);
    while (!stop.stop_requested() && wake_.wait(lock, stop, [&] { return complete_ > next; })) {
        const int64_t window = next;
        next += kWindow;
        lock.unlock();
        file_.StartWriteBack(window, kWindow);
        if (window > from_) {
            file_.AwaitWriteBack(window - kWindow, kWindow);
        }
        lock.lock();
        onDisk_ = window;
        wake_.notify_all();
    }
}
