/*
 * Converts between QString and narrow text with Qt's UTF-8 and locale codecs; paths use the locale
 * codec both ways.
 */
#include "TextCodec.h"

QString ansi_to_wide(const char* text, unsigned code_page) {
    if (text == nullptr || *text == '\0') {
        return {};
    }
    // Every code page but CP_UTF8 counts as the locale's encoding, not CP_ACP alone.
    return code_page == CP_UTF8 ? QString::fromUtf8(text) : QString::fromLocal8Bit(text);
}

std::string wide_to_ansi(const QString& text, unsigned code_page) {
    const QByteArray bytes = code_page == CP_UTF8 ? text.toUtf8() : text.toLocal8Bit();
    return std::string(bytes.constData(), static_cast<size_t>(bytes.size()));
}

QString PathToText(const std::filesystem::path& path) {
    return QString::fromLocal8Bit(path.native());
}

std::filesystem::path TextToPath(const QString& text) {
    return std::filesystem::path(text.toLocal8Bit().toStdString());
}
