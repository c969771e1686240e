#include "PackagePaths.h"

namespace session {
namespace {

const QString kZip = QStringLiteral(".zip");
const QString kTorrent = QStringLiteral(".torrent");

bool NamesAFile(const QString& name) {
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..") &&
           !name.contains(u'\\');
}

}  // namespace

std::optional<PackagePaths> MakePackagePaths(const QString& torrentUrl, const QString& tempFolder,
                                             const QString& saveFolder) {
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
    const QString folder = tempFolder + u'/';
    PackagePaths paths;
    paths.archive = folder + name;
    paths.torrent = folder + torrentName;
    paths.resume = folder + name.left(name.indexOf(kZip)) + QStringLiteral(".twbt");
    paths.target =
        saveFolder + (saveFolder.endsWith(u'/') ? QString() : QStringLiteral("/")) + targetName;
    return paths;
}

}  // namespace session
