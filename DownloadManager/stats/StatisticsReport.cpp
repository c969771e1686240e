#include "stats/StatisticsReport.h"

#include <array>
#include <climits>
#include <cmath>

#include "stats/ReportSender.h"

namespace stats {
namespace {

constexpr int32_t kDownloadBegun = 3;
constexpr int kPathCapacity = 260;
constexpr size_t kMaxNarrowPath = 259;

template <typename Result>
Result Ask(const std::function<Result()>& source) {
    return source ? source() : Result{};
}

int32_t TruncatedPercent(float progress) {
    // Outside the range of the type the conversion would be undefined.
    const double value = progress;
    if (!std::isfinite(value) || value <= INT32_MIN || value >= INT32_MAX) {
        return 0;
    }
    return static_cast<int32_t>(value);
}

// Bytes since the baseline; a total below it (a later downloader counts from zero) gives 0
// rather than a wrapped-around figure.
uint64_t Since(uint64_t total, uint64_t baseline) {
    return total >= baseline ? total - baseline : 0;
}

}  // namespace

bool StatisticsReport::Report(int32_t result, DLBT_HANDLE downloader) {
    ReportSender sender(StatisticsUrl());
    if (!sender.Usable()) {
        return false;
    }
    return queue_.Enqueue([sender = std::move(sender), figures = Collect(result, downloader),
                           address = sources_.localAddress](std::stop_token stop) mutable {
        if (address) {
            figures.userIp = address(stop);
        }
        sender.Send(FormatReportQuery(figures), stop);
    });
}

std::string StatisticsReport::BuildQuery(int32_t result, DLBT_HANDLE downloader) {
    ReportFigures figures = Collect(result, downloader);
    if (sources_.localAddress) {
        figures.userIp = sources_.localAddress({});
    }
    return FormatReportQuery(figures);
}

ReportFigures StatisticsReport::Collect(int32_t result, DLBT_HANDLE downloader) {
    ReportFigures figures;  // all but the local address, which the sender looks up
    figures.uid = Ask(sources_.machineIdentifier);
    figures.url = FirstFilePath(downloader);
    figures.result = result;

    tarw::downloader::detial::transfers snapshot;
    if (sources_.transfers) {
        if (const auto taken = sources_.transfers(downloader)) {
            snapshot = *taken;
        }
    }
    figures.totalDownloadBytes = snapshot.total_downloaded;
    figures.totalUploadBytes = snapshot.total_uploaded;
    figures.progress = TruncatedPercent(snapshot.progress);
    const kit::ReportBaselines baselines = Ask(sources_.baselines);
    if (result != kDownloadBegun && baselines.taken) {
        figures.downloadBytes = Since(snapshot.total_downloaded, baselines.download);
        figures.uploadBytes = Since(snapshot.total_uploaded, baselines.upload);
    }
    figures.downloadSpeed = snapshot.download_speed;
    figures.uploadSpeed = snapshot.upload_speed;
    figures.downloadTime = DownloadTime(downloader);

    const SourceTotals totals = Ask(sources_.sourceTotals);
    figures.p2pDownloadBytes = totals.p2p;
    figures.p2spDownloadBytes = totals.p2sp;
    figures.utpDownloadBytes = totals.utp;
    figures.processName = Ask(sources_.programFileName);
    return figures;
}

std::string StatisticsReport::FirstFilePath(DLBT_HANDLE downloader) const {
    std::array<char16_t, kPathCapacity> wide{};
    if (!sources_.firstFilePath ||
        sources_.firstFilePath(downloader, wide.data(), kPathCapacity) != 0) {
        return {};
    }
    wide.back() = u'\0';
    // The C library's conversion in its default locale: code points up to 255 become the byte
    // of that value; anything above makes the whole text unusable.
    std::string narrow;
    for (const char16_t unit : wide) {
        if (unit == u'\0' || narrow.size() == kMaxNarrowPath) {
            break;
        }
        if (unit > 0xFF) {
            return {};
        }
        narrow.push_back(static_cast<char>(unit));
    }
    return narrow;
}

int64_t StatisticsReport::DownloadTime(DLBT_HANDLE downloader) {
    if (downloader == nullptr) {
        return 0;
    }
    const int64_t now = Ask(sources_.secondsSince1970);
    int64_t start = kUnset;
    // The first report that names a downloader fixes the start for the whole process.
    if (startTime_.compare_exchange_strong(start, now)) {
        start = now;
    }
    return now - start;
}

}  // namespace stats
