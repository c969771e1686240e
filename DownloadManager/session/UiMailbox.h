#pragma once

#include <QObject>

#include <functional>
#include <memory>
#include <mutex>

namespace session {

// Hands calls from any thread to the thread of a receiver object, until the receiver's owner
// closes the mailbox: after that, calls are dropped, so a thread that outlives the session
// cannot reach it.
class UiMailbox {
  public:
    explicit UiMailbox(QObject* receiver) : receiver_(receiver) {}

    // Queues `call` to run on the receiver's thread; false once closed.
    bool Post(std::function<void()> call);
    void Close();

  private:
    std::mutex mutex_;
    QObject* receiver_;
};

}  // namespace session
