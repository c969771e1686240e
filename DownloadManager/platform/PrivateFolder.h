#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include "platform/UniqueFd.h"

namespace platform {

// A folder of this user that nobody else may write, held open. The check runs on the open
// descriptor (owner and mode, the folder itself never reached through a link) and every file
// inside is opened relative to that descriptor without following links, so nothing can be
// swapped in between the check and the use. Names inside are single path components.
class PrivateFolder {
  public:
    // Opens and checks `path`. Fails with ENOTDIR when it is no folder (a link to one counts as
    // none), EPERM when another user owns it and EACCES when group or others may write it.
    static std::error_code Open(const std::filesystem::path& path, PrivateFolder& folder);

    // The folder `name` inside `parent`, created 0700 when missing, then opened and checked as
    // Open() does. `parent` may be shared (it is only searched, never trusted); a child that
    // fails the check is left as it is.
    static std::error_code OpenChildOf(const std::filesystem::path& parent, std::string_view name,
                                       PrivateFolder& child);

    // A new folder `prefix` followed by six random characters inside `parent`, 0700.
    static std::error_code CreateUniqueChildOf(const std::filesystem::path& parent,
                                               std::string_view prefix, PrivateFolder& child);

    // OpenChildOf() and CreateUniqueChildOf() inside this folder, by its descriptor.
    std::error_code OpenChild(std::string_view name, PrivateFolder& child) const;
    std::error_code CreateUniqueChild(std::string_view prefix, PrivateFolder& child) const;

    // Opens `name` for appending, creating it 0600 when missing; ELOOP when it is a link.
    std::error_code OpenForAppending(std::string_view name, UniqueFd& file) const;

    // Creates the new file `prefix` followed by six random characters, 0600, and tells its name.
    std::error_code CreateTemporary(std::string_view prefix, UniqueFd& file,
                                    std::string& name) const;

    // Replaces `name` with `bytes` so that a reader sees the old or the new content, never a mix:
    // a synced temporary file renamed over it.
    std::error_code WriteFileAtomically(std::string_view name, std::string_view bytes) const;

    const std::filesystem::path& path() const { return path_; }
    bool is_open() const { return static_cast<bool>(fd_); }

  private:
    // A parent that is only searched: links in its path are followed, nothing is checked.
    static std::error_code OpenSearched(const std::filesystem::path& path, PrivateFolder& folder);

    UniqueFd fd_;
    std::filesystem::path path_;
};

}  // namespace platform
