/*
 * Picks one serial text to stand for the machine. read_disk_serial collects the disks and
 * FindDiskSerial walks them twice, by drive serials and then by storage texts. Each candidate goes
 * through Accept, which trims it, checks it and fills the result. When no candidate passes, the
 * result array is left untouched.
 */
#include "stats/DiskSerial.h"

#include <algorithm>

#include "platform/DiskSerialTexts.h"

namespace stats {
namespace {

constexpr size_t kMaxDisks = 16;

// Value of one hexadecimal digit as the drive tools wrote them: lowercase only, else 0.
int HexDigitValue(char c) {
    // '0' is missing here because the final return gives it 0 anyway, like uppercase and other
    // characters.
    if (c >= '1' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    return 0;
}

// Characters past the end read as the terminator, which counts as 0.
int PairValue(std::string_view text, size_t pos) {
    const char high = pos < text.size() ? text[pos] : '\0';
    const char low = pos + 1 < text.size() ? text[pos + 1] : '\0';
    return HexDigitValue(high) * 16 + HexDigitValue(low);
}

bool Accept(std::string text, DiskSerial& out) {
    // clean_text leaves a text such as "--" as it is, so the check of the first character below is
    // what rejects it.
    clean_text(text);
    if (text.empty() || !IsLetterOrDigit(text.front())) {
        return false;
    }
    // Cleared only after the text has passed, so a rejected one changes nothing. A text of 49
    // bytes or more fills the array and leaves no terminating zero.
    out.fill(0);
    std::copy_n(text.begin(), std::min(text.size(), out.size()), out.begin());
    return true;
}

bool AcceptDriveSerial(const DiskDevice& disk, DiskSerial& out) {
    // any_of stops at the first accepted text; going on would let a later one overwrite it.
    return std::any_of(disk.driveSerials.begin(), disk.driveSerials.end(),
                       [&out](const std::string& text) { return Accept(text, out); });
}

bool AcceptStorageSerial(const DiskDevice& disk, DiskSerial& out) {
    if (!disk.descriptorSerialHex.empty() &&
        Accept(DecodeSwappedHex(disk.descriptorSerialHex), out)) {
        return true;
    }
    return std::any_of(disk.storageSerials.begin(), disk.storageSerials.end(),
                       [&out](const std::string& text) { return Accept(text, out); });
}

}  // namespace

bool IsLetterOrDigit(char byte) {
    // Where char is signed, bytes from 0x80 up are negative and would fail the Latin-1 comparisons
    // without this cast.
    const auto c = static_cast<unsigned char>(byte);
    if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) {
        return true;
    }
    // Latin-1 letters: ª µ º and the accented letters, without × and ÷.
    return c == 0xAA || c == 0xB5 || c == 0xBA || (c >= 0xC0 && c != 0xD7 && c != 0xF7);
}

std::string DecodeSwappedHex(std::string_view text) {
    std::string decoded;
    for (size_t group = 0; group < text.size(); group += 4) {
        // "3132" decodes 32 first, then 31, giving "21". In a last group of only two characters
        // the second pair reads as 0 and is dropped.
        for (const size_t pair : {group + 2, group}) {
            if (const int value = PairValue(text, pair); value > 0) {
                decoded.push_back(static_cast<char>(value));
            }
        }
    }
    return decoded;
}

bool FindDiskSerial(const std::vector<DiskDevice>& disks, DiskSerial& out) {
    const size_t count = std::min(disks.size(), kMaxDisks);
    for (size_t i = 0; i < count; ++i) {
        if (AcceptDriveSerial(disks[i], out)) {
            return true;
        }
    }
    // Starts only after every considered disk's drive serials have failed, so the second disk's
    // drive serial wins over the first disk's storage text.
    for (size_t i = 0; i < count; ++i) {
        if (AcceptStorageSerial(disks[i], out)) {
            return true;
        }
    }
    return false;
}

std::vector<DiskDevice> ReadDiskDevices(const std::filesystem::path& root) {
    std::vector<DiskDevice> disks;
    for (platform::DiskSerialTexts& texts : platform::ReadDiskSerialTexts(root)) {
        // The descriptor serial stays empty for these disks, so AcceptStorageSerial goes straight
        // to their storage texts.
        disks.push_back(DiskDevice{std::move(texts.drive), {}, std::move(texts.storage)});
    }
    return disks;
}

}  // namespace stats

void clean_text(std::string& text) {
    const auto first = std::find_if(text.begin(), text.end(), stats::IsLetterOrDigit);
    if (first == text.end()) {
        return;
    }
    // base() of the reverse match points one past the last letter or digit, the end the copy
    // needs: " AB-1. " becomes "AB-1".
    const auto last = std::find_if(text.rbegin(), text.rend(), stats::IsLetterOrDigit).base();
    text = std::string(first, last);
}

bool read_disk_serial(DiskSerial& out) {
    return stats::FindDiskSerial(stats::ReadDiskDevices(), out);
}
