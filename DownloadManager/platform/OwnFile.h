#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <system_error>

#include "platform/UniqueFd.h"

// Package files below a folder the player chose, which other users may share (a sticky,
// world-writable folder as /tmp is). Every part below that folder is reached without following
// links, and only a regular file (and folders) of this user that no other user may write is used:
// a link planted there is never written through, and a file another user put or can change there
// is never taken for the player's own. The group of the player's own primary group does not count
// as another user (a private group per user, as the system makes them).
namespace platform {

// Opens `relative` below `folder`: read-only, or read-write and created with the folders on its
// way when `create` is set (0664, 0775 when `executable`, and folders 0775: less what the umask
// takes, never writable by others). `folder` itself must exist. Fails with ELOOP when a part is a
// link, EPERM when another user owns it, EACCES when another user may write it, EINVAL when
// `relative` is absolute, climbs out or names something that is no regular file.
std::error_code OpenOwnFile(const std::filesystem::path& folder,
                            const std::filesystem::path& relative, bool create, bool executable,
                            UniqueFd& file);

// Whether `relative` below `folder` is such a file, as a read-only OpenOwnFile finds it, and when
// `size` is given, that long (EINVAL when not).
std::error_code CheckOwnFile(const std::filesystem::path& folder,
                             const std::filesystem::path& relative,
                             std::optional<int64_t> size = std::nullopt);

}  // namespace platform
