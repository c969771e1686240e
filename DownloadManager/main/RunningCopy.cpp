/*
 * Reads the stored window token and passes it to the copy listening beside the lock, ignoring its
 * answer.
 */
#include "main/RunningCopy.h"

#include "config/SettingsStore.h"
#include "main/RaiseChannel.h"

namespace app {
namespace {

constexpr std::chrono::milliseconds kAskBound{2000};

}  // namespace

void RaiseRunningCopy(const ProductConfig& product, const std::filesystem::path& lockPath) {
    DownloadSettings settings;
    // The two callbacks do nothing, as the store is only read from here.
    const SettingsStore store(product.ProductRegistryKey, settings, {[](int) {}, [](int) {}});
    const std::optional<uint32_t> token = store.ReadMainWindow();
    if (!token || *token == 0 || lockPath.empty()) {
        return;
    }
    AskToRaise(RaiseSocketPath(lockPath), *token, kAskBound);
}

}  // namespace app
