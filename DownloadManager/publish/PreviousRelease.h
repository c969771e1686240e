#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "publish/InformationText.h"
#include "publish/ServerLayout.h"

namespace publish {

// The release the server's information file currently lists, as far as its files are still in
// SERVER_ROOT: what a new release can keep of it.
struct PreviousRelease {
    struct Published {
        std::string release;
        std::filesystem::path file;     // the web seed's copy
        std::filesystem::path torrent;  // its torrent, beside it
    };
    std::map<std::string, Published> files;  // by name
    struct Downloader {
        std::string release;
        std::string name;
        std::string version;
        std::filesystem::path file;
    };
    std::optional<Downloader> downloader;
    std::optional<ReleaseListing> listing;  // nothing when there is no information file
};

PreviousRelease ReadPreviousRelease(const ServerLayout& layout);

}  // namespace publish
