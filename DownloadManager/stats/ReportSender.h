#pragma once

#include <stop_token>
#include <string>
#include <string_view>

namespace stats {

// Sends one usage report: a GET of the endpoint address followed by the query, agent
// "Browser1.0", the proxy named by the usual proxy variables, the answer's body left unread.
class ReportSender {
  public:
    // Reports go out one after another, so a silent endpoint may hold the queue only this long:
    // enough for a name lookup, a connection with one lost SYN and the status line over a slow
    // link.
    static constexpr long kConnectTimeoutMs = 3000;
    static constexpr long kTotalTimeoutMs = 5000;

    explicit ReportSender(std::string endpoint) : endpoint_(std::move(endpoint)) {}

    // An http or https address; anything else sends nothing.
    bool Usable() const;

    // True only when the endpoint answered with status 200. A stop request ends the exchange
    // within about a second, as a failure.
    bool Send(std::string_view query, std::stop_token stop = {}) const;

  private:
    std::string endpoint_;
};

// The product's statistics endpoint, set once at start-up; empty until then.
void SetStatisticsUrl(std::string url);
std::string StatisticsUrl();

}  // namespace stats

// One report to the statistics endpoint: true only for status 200.
bool send_report(const std::string& query);
