// The two readers of the downloader-information file over any text.
#include "FuzzSupport.h"
#include "net/InformationFile.h"
#include "platform/TextCodec.h"

namespace {

// An empty value passes as Found too, since every text contains the empty string; with any other
// outcome the value has to be empty.
void CheckItem(const QString& text, const QString& key) {
    const InfoItem item = read_info_item(text, key);
    if (item.outcome == InfoItemOutcome::Found) {
        fuzz::Check(text.contains(item.value), "an item's value is not a piece of the text");
        fuzz::Check(!item.value.contains(u';'), "an item's value holds its ';'");
    } else {
        fuzz::Check(item.value.isEmpty(), "an item that was not found has a value");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Pieces pieces(data, size);
    // Going through c_str() ends both key and text at their first zero byte.
    const QString key = ansi_to_wide(std::string(pieces.Next('\n')).c_str());
    const QString text = ansi_to_wide(std::string(pieces.Rest()).c_str());
    // Two fixed keys are tried besides the input's own, so the text alone can lead to a found
    // item.
    CheckItem(text, QStringLiteral("DownLoaderVersion"));
    CheckItem(text, QStringLiteral("DownLoaderUrl"));
    CheckItem(text, key);

    DownloadFileList files;
    FillFileList(text, files);
    fuzz::Check(files.file_count >= 1 && files.file_count <= 7, "file count outside 1 to 7");
    // With a count of 3, for instance, entries from index 3 up must have both addresses empty.
    for (size_t k = files.file_count; k < kFileTableEntries; ++k) {
        fuzz::Check(files.cur_urls[k].isEmpty() && files.torrent_urls[k].isEmpty(),
                    "an entry beyond the count was filled");
    }
    return 0;
}
