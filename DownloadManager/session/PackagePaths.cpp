#include "PackagePaths.h"

#include "platform/TextCodec.h"

namespace session {
namespace {

const QString kZip = QStringLiteral(".zip");
const QString kTorrent = QStringLiteral(".torrent");

bool NamesAFile(const QString& name) {
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..") &&
           !name.contains(u'\\');
}

}  // namespace

std::optional<PackagePaths> MakePackagePaths(const QString& torrentUrl,
                                             const std::filesystem::path& tempFolder,
                                             const std::filesystem::path& saveFolder) {
    const qsizetype slash = torrentUrl.lastIndexOf(u'/');
    if (slash < 0) {
        return std::nullopt;
    }
    const QString name = torrentUrl.mid(slash + 1);
    // The replacements work on the name only, so a folder name holding ".zip" cannot move the
    // torrent or the resume file out of the temporary folder.
    const QString torrentName = QString(name).replace(kZip, kTorrent);
    const QString targetName = QString(torrentName).remove(kTorrent);
    if (!NamesAFile(name) || !NamesAFile(targetName)) {
        return std::nullopt;
    }
    // The address's names become file names here, once.
    PackagePaths paths;
    paths.archive = tempFolder / TextToPath(name);
    paths.torrent = tempFolder / TextToPath(torrentName);
    paths.resume = tempFolder / TextToPath(name.left(name.indexOf(kZip)) + QStringLiteral(".twbt"));
    paths.target = saveFolder / TextToPath(targetName);
    return paths;
}

}  // namespace session
