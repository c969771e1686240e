#pragma once

#include <QString>
#include <QStringList>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "net/minisign/SecretKey.h"
#include "publish/PreviousRelease.h"
#include "publish/ProductFile.h"
#include "publish/ServerLayout.h"
#include "publish/SigningKey.h"

namespace publish {

// What `tw-publish release` was asked for.
struct ReleaseRequest {
    QString productPath;
    QString keyPath;
    PasswordSource password;
    QString baseUrl;
    QString out;
    QStringList files;
    QString releaseId;  // empty: the time of the release, "YYYYMMDDTHHMMSSZ"
    QStringList trackers;
    int pieceKib = 0;  // 0: libtorrent's choice for the file's size
    bool webSeed = true;
    QString downloader;  // the update program published with the release
    QString downloaderVersion;
};

struct PlannedFile {
    std::filesystem::path source;
    std::string name;
    std::string fileUrl;     // its web seed, and its entry in CurUrl
    std::string archiveUrl;  // its entry in TorrentUrl
    bool executable = false;
};

struct PlannedDownloader {
    std::filesystem::path source;
    std::string name;
    std::string version;
    std::string url;
    std::string carriedFrom;  // the release it is kept from; empty when given anew
};

// A release checked whole before anything is written: every refusal a publisher can meet comes
// from here.
struct ReleasePlan {
    ProductFile product;
    ServerLayout layout;
    std::string id;
    int64_t time = 0;
    std::vector<PlannedFile> files;
    std::optional<PlannedDownloader> downloader;
    std::vector<std::string> trackers;
    int pieceSize = 0;
    bool webSeed = true;
    std::string infoText;
    PreviousRelease previous;
    minisign::SecretKey key;
    QStringList notes;  // what the publisher should know, printed before the release is written
};

// Nothing, with the reason in `error`, when the release cannot be made as asked: what the
// downloader would refuse (too many files, an address or a file too long for its readers, a name
// it rejects, two files of one name), a file that cannot be read, a base URL without an http(s)
// scheme, a key that cannot be read or is not the product's, a release id in use.
std::optional<ReleasePlan> PlanRelease(const ReleaseRequest& request, QString& error);

}  // namespace publish
