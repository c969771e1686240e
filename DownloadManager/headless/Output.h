#pragma once

#include <QString>

#include <chrono>
#include <mutex>

namespace headless {

// The program's plain lines on standard output, one at a time from any thread; with timings on,
// each timed line ends with the milliseconds it took.
class Output {
  public:
    explicit Output(bool timings) : timings_(timings) {}

    void Line(const QString& text);
    void Line(const QString& text, std::chrono::steady_clock::time_point since);

  private:
    std::mutex mutex_;
    const bool timings_;
};

}  // namespace headless
