#pragma once

#include <boost/shared_ptr.hpp>
#include <cstdint>

#include "kit/DLBT.h"

namespace tarw::downloader::detial {

// The kit's transfer totals at one moment, as the statistics report sends them.
struct transfers {
    uint64_t total_downloaded = 0;
    uint64_t total_uploaded = 0;
    uint64_t download_speed = 0;  // bytes per second
    uint64_t upload_speed = 0;    // bytes per second
    float progress = 0;           // percent
};

}  // namespace tarw::downloader::detial

// A new snapshot of the downloader's totals; all zero without a downloader or when the kit
// refuses.
boost::shared_ptr<tarw::downloader::detial::transfers> query_transfers(DLBT_HANDLE downloader);
