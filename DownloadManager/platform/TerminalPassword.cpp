/*
 * Prompts for one line on the terminal with echo switched off by a scoped guard, which puts the
 * old settings back.
 */
#include "TerminalPassword.h"

#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <iostream>

namespace platform {
namespace {

// Echo off while it lives.
class EchoOff {
  public:
    EchoOff() : on_(::tcgetattr(STDIN_FILENO, &saved_) == 0) {
        if (on_) {
            termios quiet = saved_;
            quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
            // TCSAFLUSH also discards input typed but not yet read. If this fails, on_ is false
            // and the destructor changes nothing.
            on_ = ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet) == 0;
        }
    }
    ~EchoOff() {
        if (on_) {
            ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved_);
        }
    }
    EchoOff(const EchoOff&) = delete;
    EchoOff& operator=(const EchoOff&) = delete;

  private:
    // Must stay declared before on_, whose initialiser fills it through tcgetattr; initialised
    // later, it would be wiped again.
    termios saved_{};
    bool on_ = false;
};

}  // namespace

bool StandardInputIsTerminal() {
    return ::isatty(STDIN_FILENO) == 1;
}

std::optional<std::string> ReadPasswordFromTerminal(std::string_view prompt) {
    if (!StandardInputIsTerminal()) {
        return std::nullopt;
    }
    std::fwrite(prompt.data(), 1, prompt.size(), stderr);
    std::fflush(stderr);
    std::string line;
    bool read = false;
    {
        const EchoOff quiet;
        read = static_cast<bool>(std::getline(std::cin, line));
    }
    // The reader's own Enter was not echoed, so the line is ended here.
    std::fputc('\n', stderr);
    if (!read) {
        return std::nullopt;
    }
    return line;
}

}  // namespace platform
