/*
 * Starts the headless program through a shell that sends its output to two files, then judges the
 * run from its end status and those files. The readers of standard output go through Lines(),
 * which reads the file afresh on each call, so they work during the run and after it. Wait() polls
 * the process and kills it at the limit.
 */
#include "HeadlessProgram.h"

#include <signal.h>
#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

#include "ScratchFolder.h"

namespace fs = std::filesystem;

namespace {

std::string Quoted(const std::string& text) {
    std::string quoted = "'";
    for (const char c : text) {
        // A quote cannot be escaped inside single quotes, so it closes the string, adds an escaped
        // quote and reopens: it's becomes 'it'\''s'.
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return quoted + "'";
}

}  // namespace

HeadlessProgram::HeadlessProgram(const fs::path& home, const std::vector<std::string>& arguments,
                                 int lifetimeSeconds)
    : out_(home / "stdout"), err_(home / "stderr") {
    // The program's temporary folder is the run's, the driver's own stays as it is.
    std::string command = "TMPDIR=" + Quoted((home / "tmp").string()) + " exec " HEADLESS_DEMO;
    for (const auto& argument : arguments) {
        command += " " + Quoted(argument);
    }
    // Appending keeps earlier output: a second run under the same `home` adds to the same files,
    // and the readers then see the lines of both.
    command += " >>" + Quoted(out_.string()) + " 2>>" + Quoted(err_.string());
    process_ = std::make_unique<fixtures::ChildProcess>(
        std::vector<std::string>{"sh", "-c", command}, lifetimeSeconds);
}

void HeadlessProgram::Kill() {
    process_->Stop(SIGKILL);
}

std::optional<int> HeadlessProgram::Wait(std::chrono::seconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (process_->running()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            Kill();
            return std::nullopt;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    // timeout(1) passes the program's status on, and 128 + the number of a signal.
    const int status = process_->endStatus();
    const int code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    // Statuses 0 to 127 count as the program's own; 137, which is 128 + SIGKILL, gives nothing.
    return code >= 0 && code < 128 ? std::optional<int>(code) : std::nullopt;
}

std::vector<std::string> HeadlessProgram::Lines() const {
    std::vector<std::string> lines;
    std::ifstream in(out_);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

int HeadlessProgram::Progress() const {
    int progress = -1;
    for (const auto& line : Lines()) {
        if (line.rfind("progress: ", 0) == 0) {
            // The prefix is 10 characters long and atoi stops at the first non-digit, so
            // "progress: 42 %" gives 42.
            progress = std::atoi(line.c_str() + 10);
        }
    }
    return progress;
}

std::vector<double> HeadlessProgram::Timings() const {
    static const std::regex timed(R"(\[([0-9.]+) ms\]$)");
    static const std::regex poll(R"(^poll: ([0-9.]+) ms$)");
    std::vector<double> timings;
    for (const auto& line : Lines()) {
        std::smatch match;
        // Either form puts the number in group 1: "poll: 3.5 ms" gives 3.5, and a line ending in
        // "[12 ms]" gives 12.
        if (std::regex_search(line, match, poll) || std::regex_search(line, match, timed)) {
            timings.push_back(std::stod(match[1]));
        }
    }
    return timings;
}

int HeadlessProgram::Polls() const {
    int polls = 0;
    for (const auto& line : Lines()) {
        polls += line.rfind("poll: ", 0) == 0;
    }
    return polls;
}

bool HeadlessProgram::Has(const std::string& prefix) const {
    for (const auto& line : Lines()) {
        if (line.rfind(prefix, 0) == 0) {
            return true;
        }
    }
    return false;
}

std::string HeadlessProgram::Tail() const {
    std::string tail;
    const auto lines = Lines();
    // The test comes before the subtraction because size_t would wrap below six lines; ten lines
    // start at index 4.
    for (size_t i = lines.size() > 6 ? lines.size() - 6 : 0; i < lines.size(); ++i) {
        tail += " | " + lines[i];
    }
    std::ifstream err(err_);
    std::stringstream text;
    text << err.rdbuf();
    const std::string errors = text.str();
    return tail + (errors.empty() ? "" : " | stderr: " + errors.substr(0, 300));
}
