// compare_versions over any two wide texts.
#include <QString>

#include "FuzzSupport.h"
#include "config/Versions.h"

namespace {

QString Utf16(std::string_view bytes) {
    return QString(reinterpret_cast<const QChar*>(bytes.data()),
                   static_cast<qsizetype>(bytes.size() / 2));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Two texts, each with two bytes a character, split at the first zero character.
    fuzz::Pieces pieces(data, size);
    const uint8_t split = pieces.Byte();
    const std::string_view rest = pieces.Rest();
    const size_t at = std::min<size_t>(rest.size(), size_t{split} * 2);
    const QString a = Utf16(rest.substr(0, at));
    const QString b = Utf16(rest.substr(at));

    const int ab = compare_versions(a, b);
    compare_versions(b, a);
    fuzz::Check(compare_versions(a, a) == 0, "a version differs from itself");
    if (!a.contains(u'.')) {
        fuzz::Check(ab == 0, "a first version without a dot did not count as equal");
    }
    return 0;
}
