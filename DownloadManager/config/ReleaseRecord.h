#pragma once

#include <QString>

#include <cstdint>
#include <optional>
#include <string>

// What the program remembers, per product in the settings store (the "Release" sub-key of the
// product's key), about the releases it took and the updates it tried:
//   ReleaseTime, ReleaseId   the newest signing time of an information file it accepted, and
//                            that file's release id (the floor against replayed old files)
//   UpdateVersion, UpdateTime  the version the last self-update installed or tried, and when
//                            (no second update within an hour: no update loop)
//   CameUp                   the process id of the last program that confirmed its window came
//                            up (the self-update's copy waits for it after the swap)
// Times are unix seconds. Store failures are silent: what cannot be read reads as missing.
class ReleaseRecord {
  public:
    explicit ReleaseRecord(QString productRegistryKey);

    std::optional<int64_t> NewestReleaseTime() const;
    std::string ReleaseId() const;
    // Keeps `time` and `id` when `time` is newer than what is kept.
    void AcceptRelease(int64_t time, const std::string& id) const;

    struct Update {
        std::string version;
        int64_t time = 0;
    };
    std::optional<Update> LastUpdate() const;
    void RecordUpdate(const std::string& version, int64_t time) const;

    std::optional<int64_t> CameUp() const;
    void ConfirmCameUp(int64_t processId) const;
    void ClearCameUp() const;

    const QString& key() const { return key_; }

  private:
    QString key_;
};
