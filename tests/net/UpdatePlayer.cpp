// Plays the downloader in the self-update tests. Started like the program, it decides its mode
// from its command line as the start-up does, runs the update check or the self-update on a
// thread of its own, and appends what happens to the file named by TW_PLAYER_RECORD, one line
// per event:
//   start <file name> <version> <command line>
//   status <text>            log <message>
//   ready                    (OnSessionReady)
//   update check failed      (UpdateCheckFailed)
//   end                      (the procedure returned and the process goes on)
// The information file's address comes from TW_PLAYER_INFO_URL, the public key (or two) from
// TW_PLAYER_PUBLIC_KEY; the product is "TwPlayer" (infoMaxAgeDays 1), its settings under
// Software\Tarrowen\TwPlayer. A normal start confirms that it came up, as the window does, unless
// TW_PLAYER_BAD_BUILD (read only by the newer player) says "exit" (it ends at once) or "hang"
// (it waits silently until it is ended). TW_PLAYER_CAME_UP_MS bounds the copy's wait. Optional:
// TW_PLAYER_PAUSE_MS, the pause between fetch attempts; TW_PLAYER_STOP_FILE, a file whose
// appearance stops the fetches as closing the window does; TW_PLAYER_PIDS, a file to which each
// process appends "<file name> <process id>". SIGTERM, SIGINT and SIGHUP stop the fetches as they
// end the window (recorded as "signal <number>"), through the same watch. It ends itself after
// two minutes whatever happens.
#include <fcntl.h>
#include <glog/logging.h>
#include <poll.h>
#include <unistd.h>

#include <QString>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>

#include "config/ReleaseRecord.h"
#include "net/SelfUpdate.h"
#include "platform/ProcessLauncher.h"
#include "platform/TerminationSignals.h"
#include "platform/UserPaths.h"

namespace {

void Append(const char* path, const std::string& line) {
    const int fd = ::open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    const std::string text = line + "\n";
    [[maybe_unused]] const ssize_t written = ::write(fd, text.data(), text.size());
    ::close(fd);
}

void Record(const std::string& line) {
    if (const char* path = std::getenv("TW_PLAYER_RECORD")) {
        Append(path, line);
    }
}

std::string Environment(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

class RecordingSink : public google::LogSink {
  public:
    void send(google::LogSeverity, const char*, const char*, int, const struct ::tm*,
              const char* message, size_t length) override {
        Record("log " + std::string(message, length));
    }
};

class PlayerWindow : public UpdateHost {
  public:
    explicit PlayerWindow(QString updateAddress) : updateAddress_(std::move(updateAddress)) {}

    void SetStatusText(const QString& text) override { Record("status " + text.toStdString()); }
    void UpdateCheckFailed() override { Record("update check failed"); }
    void OnSessionReady() override { Record("ready"); }
    QString ConfigureFileDownloadUrl() const override {
        return QString::fromStdString(Environment("TW_PLAYER_INFO_URL"));
    }
    QString UpdateAddress() const override { return updateAddress_; }
    ReleaseTrust Trust() const override {
        ProductConfig product;
        product.ProductName = "TwPlayer";
        product.ProductRegistryKey = QStringLiteral("Software\\Tarrowen\\TwPlayer");
        product.updatePublicKey = Environment("TW_PLAYER_PUBLIC_KEY");
        product.infoMaxAgeDays = 1;
        return ReleaseTrust::Of(product);
    }
    std::chrono::milliseconds CameUpBound() const override {
        const std::string bound = Environment("TW_PLAYER_CAME_UP_MS");
        return bound.empty() ? UpdateHost::CameUpBound()
                             : std::chrono::milliseconds(std::stoi(bound));
    }
    FetchPolicy UpdateFetchPolicy() const override {
        FetchPolicy policy = kHttpFetchPolicy;
        if (const std::string pause = Environment("TW_PLAYER_PAUSE_MS"); !pause.empty()) {
            policy.pause = std::chrono::milliseconds(std::stoi(pause));
        }
        policy.stop = closing_.get_token();
        return policy;
    }
    // Stops the fetches once the stop file appears, until the window goes.
    void WatchStopFile(const std::stop_token& gone) {
        const std::filesystem::path file = Environment("TW_PLAYER_STOP_FILE");
        while (!gone.stop_requested()) {
            if (std::filesystem::exists(file)) {
                closing_.request_stop();
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    // Stops the fetches at the first termination signal, until the window goes.
    void WatchSignals(platform::TerminationSignals& termination, const std::stop_token& gone) {
        pollfd ready{termination.fd(), POLLIN, 0};
        while (!gone.stop_requested()) {
            if (::poll(&ready, 1, 10) > 0) {
                Record("signal " + std::to_string(termination.Take()));
                closing_.request_stop();
                return;
            }
        }
    }
#ifdef PLAYER_VERSION
    QString ProgramVersion() const override {
        return QStringLiteral(PLAYER_VERSION);
    }
#endif

  private:
    QString updateAddress_;
    std::stop_source closing_;
};

}  // namespace

int main(int argc, char** argv) {
    ::alarm(120);
    const std::string commandLine = argc > 1 ? argv[1] : "";
    RecordingSink sink;
    google::AddLogSink(&sink);

    const size_t semicolon = commandLine.find(';');
    const std::string word = commandLine.substr(0, semicolon);
    const bool selfUpdate = semicolon != std::string::npos && word.ends_with("bin_start");
    const bool updateFailed = semicolon != std::string::npos && word.ends_with("updateFailed");
    PlayerWindow window(selfUpdate
                            ? QString::fromStdString(commandLine.substr(semicolon + 1)).left(260)
                            : QString());
    const std::string fileName = platform::ProgramPath().filename().string();
    Record("start " + fileName + " " + window.ProgramVersion().toStdString() + " " + commandLine);
    if (const char* pids = std::getenv("TW_PLAYER_PIDS")) {
        Append(pids, fileName + " " + std::to_string(::getpid()));
    }
    std::jthread stopWatch;
    if (std::getenv("TW_PLAYER_STOP_FILE") != nullptr) {
        stopWatch = std::jthread([&](std::stop_token gone) { window.WatchStopFile(gone); });
    }

#ifdef PLAYER_VERSION
    const std::string badBuild = Environment("TW_PLAYER_BAD_BUILD");
    if (!selfUpdate && badBuild == "exit") {
        return 3;
    }
    if (!selfUpdate && badBuild == "hang") {
        for (;;) {
            ::pause();
        }
    }
#endif
    platform::TerminationSignals termination;
    const std::jthread signalWatch(
        [&](std::stop_token gone) { window.WatchSignals(termination, gone); });
    if (!selfUpdate) {
        ReleaseRecord(window.Trust().registryKey).ConfirmCameUp(::getpid());
    }
    if (updateFailed) {
        window.OnSessionReady();
    } else {
        std::thread procedure([&] {
            const std::optional<Handover> handover =
                selfUpdate ? self_update_thread(window) : update_check_thread(window);
            // As the program ends on a hand-over: from this thread, at once.
            if (handover && StartSuccessor(*handover)) {
                google::FlushLogFiles(google::GLOG_INFO);
                platform::EndOwnProcess();
            }
        });
        procedure.join();
    }
    Record("end");
    google::RemoveLogSink(&sink);
    return 0;
}
