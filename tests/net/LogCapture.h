#pragma once

#include <glog/logging.h>

#include <mutex>
#include <string>
#include <vector>

// Collects what is logged while it lives: "E:<message>" for each ERROR line, "I:", "W:" and
// "F:" for the others.
class LogCapture : public google::LogSink {
  public:
    LogCapture() { google::AddLogSink(this); }
    ~LogCapture() override { google::RemoveLogSink(this); }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    void send(google::LogSeverity severity, const char*, const char*, int, const struct ::tm*,
              const char* message, size_t length) override {
        std::lock_guard lock(mutex_);
        lines_.push_back(std::string(1, "IWEF"[severity]) + ":" + std::string(message, length));
    }

    std::vector<std::string> lines() const {
        std::lock_guard lock(mutex_);
        return lines_;
    }

  private:
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
};
