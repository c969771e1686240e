#include "kit/detail/TransferParams.h"

#include <algorithm>
#include <string>

#include <libtorrent/add_torrent_params.hpp>
#include <libtorrent/error_code.hpp>
#include <libtorrent/read_resume_data.hpp>
#include <libtorrent/torrent_flags.hpp>
#include <libtorrent/torrent_info.hpp>

#include "platform/FileOps.h"

namespace kit {
namespace {

// A torrent or resume file larger than this is not one.
constexpr size_t kMaxFileBytes = 64u << 20;

// The whole file; empty when it is missing, unreadable or too large.
std::string ReadWholeFile(const std::filesystem::path& path) {
    auto bytes = platform::ReadFileHead(path, kMaxFileBytes + 1);
    return bytes && bytes->size() <= kMaxFileBytes ? std::move(*bytes) : std::string();
}

}  // namespace

std::shared_ptr<lt::torrent_info> LoadTorrent(const std::filesystem::path& path) {
    const std::string bytes = ReadWholeFile(path);
    if (bytes.empty()) {
        return nullptr;
    }
    lt::error_code error;
    auto info = std::make_shared<lt::torrent_info>(lt::span<char const>(bytes.data(), bytes.size()),
                                                   error, lt::from_span);
    if (error || !info->is_valid() || info->num_files() == 0) {
        return nullptr;
    }
    return info;
}

lt::add_torrent_params TransferParams(const TransferRequest& request,
                                      std::shared_ptr<lt::torrent_info> info) {
    lt::add_torrent_params params;
    if (!request.resumeFile.empty()) {
        const std::string bytes = ReadWholeFile(request.resumeFile);
        lt::error_code error;
        if (!bytes.empty()) {
            auto resumed =
                lt::read_resume_data(lt::span<char const>(bytes.data(), bytes.size()), error);
            if (!error && resumed.info_hashes == info->info_hashes()) {
                params = std::move(resumed);
            }
        }
    }
    // A resume file's list of web seeds adds to the torrent's own, never replaces them: the engine
    // leaves out of it the ones it dropped after a failure, so that list may be empty. The
    // torrent's own are not named twice (each name would be a connection of its own).
    params.flags &= ~lt::torrent_flags::override_web_seeds;
    for (const lt::web_seed_entry& own : info->web_seeds()) {
        auto& list =
            own.type == lt::web_seed_entry::url_seed ? params.url_seeds : params.http_seeds;
        list.erase(std::remove(list.begin(), list.end(), own.url), list.end());
    }
    params.ti = std::move(info);
    params.save_path = request.saveFolder.string();
    // Start at once and stay out of the engine's queue.
    params.flags &= ~(lt::torrent_flags::paused | lt::torrent_flags::auto_managed |
                      lt::torrent_flags::upload_mode | lt::torrent_flags::stop_when_ready |
                      lt::torrent_flags::seed_mode);
    return params;
}

}  // namespace kit
