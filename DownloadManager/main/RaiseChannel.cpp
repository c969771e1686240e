/*
 * Carries one question and one answer per connection: the asker sends its token as four
 * little-endian bytes, the listener compares it with its own, replies with a single byte, 1 or 0,
 * and disconnects. Only a match runs the raise callback.
 */
#include "main/RaiseChannel.h"

#include <QLocalSocket>
#include <QTimer>
#include <QtEndian>

#include "platform/TextCodec.h"

namespace app {
namespace {

// A peer that does not say what it wants within this time is dropped.
constexpr std::chrono::milliseconds kPeerBound{2000};
constexpr qint64 kRequestSize = sizeof(uint32_t);
constexpr char kRaised = 1;
constexpr char kNotMine = 0;

QString Native(const std::filesystem::path& path) {
    return PathToText(path);
}

}  // namespace

std::filesystem::path RaiseSocketPath(const std::filesystem::path& lockPath) {
    // Only the last extension is swapped: `a.lock` gives `a.socket`.
    return std::filesystem::path(lockPath).replace_extension(".socket");
}

RaiseServer::RaiseServer(const std::filesystem::path& socket, std::function<uint32_t()> ownToken,
                         std::function<void()> raise)
    : ownToken_(std::move(ownToken)), raise_(std::move(raise)) {
    // The access option has to be set before listen(), and a socket file left behind would make
    // listen() fail, so it is removed first.
    server_.setSocketOptions(QLocalServer::UserAccessOption);
    QLocalServer::removeServer(Native(socket));
    QObject::connect(&server_, &QLocalServer::newConnection, &server_, [this] {
        while (QLocalSocket* peer = server_.nextPendingConnection()) {
            Serve(peer);
        }
    });
    server_.listen(Native(socket));
}

void RaiseServer::Serve(QLocalSocket* peer) {
    QObject::connect(peer, &QLocalSocket::disconnected, peer, &QObject::deleteLater);
    QTimer::singleShot(kPeerBound, peer, [peer] {
        peer->abort();
        peer->deleteLater();
    });
    QObject::connect(peer, &QLocalSocket::readyRead, peer, [this, peer] {
        // Fewer than four bytes stay in the socket's buffer until the next readyRead.
        if (peer->bytesAvailable() < kRequestSize) {
            return;
        }
        const QByteArray request = peer->read(kRequestSize);
        const auto token = qFromLittleEndian<uint32_t>(request.constData());
        // A zero token is refused even when ownToken_() is zero too.
        const bool mine = token != 0 && token == ownToken_();
        peer->write(mine ? &kRaised : &kNotMine, 1);
        peer->disconnectFromServer();
        if (mine) {
            raise_();
        }
    });
}

bool AskToRaise(const std::filesystem::path& socket, uint32_t token,
                std::chrono::milliseconds bound) {
    QLocalSocket peer;
    peer.connectToServer(Native(socket));
    const int ms = static_cast<int>(bound.count());
    // Each of the three waits gets the full bound, so 2000 ms can add up to about 6 s.
    if (!peer.waitForConnected(ms)) {
        return false;
    }
    char request[kRequestSize];
    qToLittleEndian(token, request);
    peer.write(request, kRequestSize);
    if (!peer.waitForBytesWritten(ms) || !peer.waitForReadyRead(ms)) {
        return false;
    }
    char answer = kNotMine;
    return peer.read(&answer, 1) == 1 && answer == kRaised;
}

}  // namespace app
