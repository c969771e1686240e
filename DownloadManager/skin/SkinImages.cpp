/*
 * Reads a numbered PNG through Qt's "skin" search path, which it fills in only when empty, and
 * answers every failure with a null image.
 */
#include "skin/SkinImages.h"

#include <QDir>
#include <QImageReader>

namespace skin {

QImage LoadSkinImage(int resourceId) {
    static const QString kPrefix = QStringLiteral("skin");
    if (QDir::searchPaths(kPrefix).isEmpty()) {
        QDir::setSearchPaths(kPrefix, {QStringLiteral(":/skin")});
    }
    if (resourceId <= 0) {
        return {};
    }
    QImageReader reader(QStringLiteral("skin:%1.png").arg(resourceId));
    const QImage image = reader.read();
    if (image.isNull()) {
        return {};
    }
    return image.convertToFormat(QImage::Format_RGB32);
}

}  // namespace skin
