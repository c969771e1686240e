#include "Versions.h"

#include <algorithm>
#include <climits>
#include <cstdint>

namespace {

bool IsBlank(QChar c) {
    return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'\v' || c == u'\f';
}

// Reads like a decimal text-to-integer conversion: blanks, a sign, digits up to the first
// non-digit; no digits give 0. Saturates instead of overflowing.
int64_t ToInteger(QStringView text) {
    qsizetype i = 0;
    while (i < text.size() && IsBlank(text[i])) {
        ++i;
    }
    bool negative = false;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) {
        negative = text[i] == u'-';
        ++i;
    }
    int64_t value = 0;
    for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i) {
        value = std::min<int64_t>(value * 10 + (text[i].unicode() - u'0'), INT_MAX + int64_t{1});
    }
    value = negative ? -value : value;
    return std::clamp<int64_t>(value, INT_MIN, INT_MAX);
}

// Walks one version text part by part.
class PartReader {
  public:
    explicit PartReader(const QString& text) : text_(text) {}

    // The next part up to a "."; once no "." is left, the rest; after the end, nothing.
    QStringView Next() {
        if (exhausted_) {
            return {};
        }
        const qsizetype dot = text_.indexOf(u'.', pos_);
        if (dot < 0) {
            exhausted_ = true;
            return QStringView(text_).mid(pos_);
        }
        const QStringView part = QStringView(text_).mid(pos_, dot - pos_);
        pos_ = dot + 1;
        return part;
    }

    QStringView Rest() const { return exhausted_ ? QStringView() : QStringView(text_).mid(pos_); }
    bool HasDotAhead() const { return !exhausted_ && text_.indexOf(u'.', pos_) >= 0; }

  private:
    const QString& text_;
    qsizetype pos_ = 0;
    bool exhausted_ = false;
};

int Sign(int64_t difference) {
    return static_cast<int>(std::clamp<int64_t>(difference, INT_MIN, INT_MAX));
}

}  // namespace

int compare_versions(const QString& a, const QString& b) {
    if (!a.contains(u'.')) {
        return 0;
    }
    PartReader left(a);
    PartReader right(b);
    do {
        const int64_t difference = ToInteger(left.Next()) - ToInteger(right.Next());
        if (difference != 0) {
            return Sign(difference);
        }
    } while (left.HasDotAhead());
    return Sign(ToInteger(left.Rest()) - ToInteger(right.Rest()));
}
