#pragma once

#include <QApplication>

#include <memory>

namespace app {

// The exit status of a program that found no display to show its window on.
inline constexpr int kExitNoDisplay = 1;

// The program's application on the desktop's display. Qt ends a program whose display it cannot
// open with an abort; this one says so in plain words on standard error and ends with
// kExitNoDisplay instead.
std::unique_ptr<QApplication> OpenDisplayApplication(int& argc, char** argv);

}  // namespace app
