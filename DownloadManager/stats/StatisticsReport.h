#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <limits>
#include <stop_token>
#include <string>

#include "kit/DLBT.h"
#include "kit/SourceCounters.h"
#include "kit/Transfers.h"
#include "stats/ReportQuery.h"
#include "stats/ReportQueue.h"

namespace stats {

// The process totals of payload received, by kind of connection.
struct SourceTotals {
    uint64_t p2p = 0;
    uint64_t p2sp = 0;
    uint64_t utp = 0;
};

// Everything a report reads; the programs' binding asks the kit and the machine
// (bindings::KitReportSources), tests hand in their own.
struct ReportSources {
    std::function<boost::shared_ptr<tarw::downloader::detial::transfers>(DLBT_HANDLE)> transfers;
    std::function<kit::ReportBaselines()> baselines;
    std::function<SourceTotals()> sourceTotals;
    // Fills `buffer` (`length` units) with the relative path of the downloader's first file;
    // 0 when it did.
    std::function<int(DLBT_HANDLE downloader, char16_t* buffer, int length)> firstFilePath;
    std::function<int64_t()> secondsSince1970;
    // Asked on the sender's thread, right before the exchange: the lookup may take seconds.
    std::function<std::string(std::stop_token)> localAddress;
    std::function<std::string()> programFileName;
    std::function<std::string()> machineIdentifier;
};

// Builds usage reports and hands their exchanges to a queue; keeps the start time that
// downloadtime counts from.
class StatisticsReport {
  public:
    StatisticsReport(ReportSources sources, ReportQueue& queue)
        : sources_(std::move(sources)), queue_(queue) {}

    // Builds the report of `result` now, from the figures of this moment, and queues its exchange
    // with the statistics endpoint (the local address is looked up by the sender). True when it
    // was queued. Without a usable endpoint nothing is built or queued.
    bool Report(int32_t result, DLBT_HANDLE downloader);

    // The query text of a report built now, the local address looked up on the calling thread.
    std::string BuildQuery(int32_t result, DLBT_HANDLE downloader);

  private:
    ReportFigures Collect(int32_t result, DLBT_HANDLE downloader);
    std::string FirstFilePath(DLBT_HANDLE downloader) const;
    int64_t DownloadTime(DLBT_HANDLE downloader);

    static constexpr int64_t kUnset = std::numeric_limits<int64_t>::min();

    ReportSources sources_;
    ReportQueue& queue_;
    std::atomic<int64_t> startTime_{kUnset};
};

}  // namespace stats
