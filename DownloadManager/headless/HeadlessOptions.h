#pragma once

#include <QString>
#include <QStringList>

#include <optional>

#include "net/HttpFetch.h"

namespace headless {

struct HeadlessOptions {
    QString saveFolder;  // absolute; empty: the stored one
    bool powerOff = false;
    bool timings = false;
    FetchPolicy fetchPolicy = kHttpFetchPolicy;
};

struct ParsedOptions {
    std::optional<HeadlessOptions> options;  // nothing: do not run
    QString message;                         // usage or what was wrong, for the user
    bool badUsage = false;
};

ParsedOptions ParseOptions(const QStringList& arguments);

}  // namespace headless
