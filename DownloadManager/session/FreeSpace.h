#pragma once

#include <QString>

#include <cstdint>

namespace session {

// The free bytes of the volume that holds `path`, the whole volume's (not only what this user may
// fill). A path that is not absolute names no volume and gives 0, as does one whose volume cannot
// be asked (a folder that vanished): the space check then sends the player to choose another.
uint64_t GetFreeBytes(const QString& path);

}  // namespace session
