// The two readers of the downloader-information file over any text.
#include "FuzzSupport.h"
#include "net/InformationFile.h"

namespace {

void CheckItem(std::string_view text, std::string_view key) {
    const InfoItem item = read_info_item(text, key);
    if (item.outcome == InfoItemOutcome::Found) {
        fuzz::Check(text.find(item.value) != std::string_view::npos,
                    "an item's value is not a piece of the text");
        fuzz::Check(item.value.find(';') == std::string::npos, "an item's value holds its ';'");
    } else {
        fuzz::Check(item.value.empty(), "an item that was not found has a value");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Pieces pieces(data, size);
    const std::string_view key = pieces.Next('\n');
    const std::string_view text = pieces.Rest();
    CheckItem(text, "DownLoaderVersion");
    CheckItem(text, "DownLoaderUrl");
    CheckItem(text, key);

    DownloadFileList files;
    fill_file_list(text, files);
    fuzz::Check(files.file_count >= 1 && files.file_count <= 7, "file count outside 1 to 7");
    for (size_t k = files.file_count; k < kFileTableEntries; ++k) {
        fuzz::Check(files.cur_urls[k].isEmpty() && files.torrent_urls[k].isEmpty(),
                    "an entry beyond the count was filled");
    }
    return 0;
}
