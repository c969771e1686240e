#pragma once

#include <QLocalServer>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>

namespace app {

// How a second copy of the program reaches the running one: a local socket beside the
// single-instance lock (same folder, private to the user, named after the same mutex), over
// which the second copy sends the window token it read from MainFrm; the running copy shows
// that window and answers.

// The socket that belongs to the lock file at `lockPath`.
std::filesystem::path RaiseSocketPath(const std::filesystem::path& lockPath);

// The running copy's end. It may replace a socket file left by a killed copy, since only the
// holder of the lock listens.
class RaiseServer {
  public:
    // `ownToken` names this copy's window; `raise` shows it. Both run on this thread.
    RaiseServer(const std::filesystem::path& socket, std::function<uint32_t()> ownToken,
                std::function<void()> raise);

    bool listening() const { return server_.isListening(); }
    QString errorString() const { return server_.errorString(); }

  private:
    void Serve(QLocalSocket* peer);

    QLocalServer server_;
    std::function<uint32_t()> ownToken_;
    std::function<void()> raise_;
};

// The second copy's end: asks the copy listening at `socket` to show the window `token`, each
// step bounded by `bound`. True when that copy answered that it did.
bool AskToRaise(const std::filesystem::path& socket, uint32_t token,
                std::chrono::milliseconds bound);

}  // namespace app
