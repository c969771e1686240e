#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace platform {

// Whether standard input is a terminal (a person can be asked).
bool StandardInputIsTerminal();

// Asks for a password on the terminal of standard input: `prompt` on standard error, the line
// read without echo, its line end dropped. Nothing when standard input is not a terminal or the
// input ends first.
std::optional<std::string> ReadPasswordFromTerminal(std::string_view prompt);

}  // namespace platform
