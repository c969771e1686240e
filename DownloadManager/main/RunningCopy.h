#pragma once

#include <filesystem>

#include "config/ProductConfig.h"

namespace app {

// A second copy's whole work: reads the running window's token from MainFrm and, when there is
// one, asks the running copy (over the socket beside the lock at `lockPath`) to show that
// window. A missing or zero token does nothing. Bounded in time; the outcome is not reported.
void RaiseRunningCopy(const ProductConfig& product, const std::filesystem::path& lockPath);

}  // namespace app
