/*
 * Moves a number between a dialog control's text and an integer field, parsing strictly so that a
 * bad entry leaves the field alone and its id is remembered.
 */
#include "skin/DataExchange.h"

#include <limits>

#include "skin/Dialog.h"

namespace skin {
namespace {

bool IsBlank(QChar c) {
    return c == u' ' || c == u'\t';
}

}  // namespace

std::optional<int32_t> ParseDialogInteger(const QString& text) {
    qsizetype i = 0;
    const qsizetype end = text.size();
    while (i < end && IsBlank(text[i])) {
        ++i;
    }
    bool negative = false;
    if (i < end && (text[i] == u'-' || text[i] == u'+')) {
        negative = text[i] == u'-';
        ++i;
    }
    const qsizetype digitsStart = i;
    int64_t magnitude = 0;
    // The limit is one above the largest int32 so that "-2147483648" gets through; "2147483648"
    // passes the loop too and is refused by the final range check. Testing after each digit also
    // keeps a long entry from overflowing the 64-bit sum.
    constexpr int64_t kLimit = int64_t{std::numeric_limits<int32_t>::max()} + 1;
    while (i < end && text[i] >= u'0' && text[i] <= u'9') {
        magnitude = magnitude * 10 + (text[i].unicode() - u'0');
        if (magnitude > kLimit) {
            return std::nullopt;
        }
        ++i;
    }
    if (i == digitsStart) {
        return std::nullopt;
    }
    while (i < end && IsBlank(text[i])) {
        ++i;
    }
    if (i != end) {
        return std::nullopt;
    }
    const int64_t value = negative ? -magnitude : magnitude;
    if (value > std::numeric_limits<int32_t>::max()) {
        return std::nullopt;
    }
    return static_cast<int32_t>(value);
}

void DataExchange::Int(int id, int32_t& field) {
    if (!saveAndValidate_) {
        dialog_.SetDlgItemText(id, QString::number(field));
        return;
    }
    if (const auto value = ParseDialogInteger(dialog_.GetDlgItemText(id))) {
        field = *value;
    } else if (!failedId_) {
        // A later failure does not replace the first id.
        failedId_ = id;
    }
}

}  // namespace skin
