// The kit's disk back end without an engine: blocks written in any order through a torrent's
// files, hashes, reads back, what a missing file hashes as, and a write that cannot be made.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <libtorrent/file_storage.hpp>
#include <libtorrent/hasher.hpp>

#include "ScratchFolder.h"
#include "kit/disk/DiskStorage.h"

namespace {

constexpr int kBlock = 16 << 10;
constexpr int kPiece = 4 * kBlock;

// Three files whose ends fall inside pieces and blocks, so blocks and runs cross files.
lt::file_storage Layout() {
    lt::file_storage files;
    files.add_file("pack/a.bin", 3 * kBlock + 100);
    files.add_file("pack/b.bin", 5 * kBlock - 300);
    files.add_file("pack/c.bin", 2 * kPiece + 7);
    files.set_piece_length(kPiece);
    files.set_num_pieces(int((files.total_size() + kPiece - 1) / kPiece));
    return files;
}

std::string Payload(int64_t size) {
    std::mt19937 random(7);
    std::string bytes(size_t(size), '\0');
    std::generate(bytes.begin(), bytes.end(), [&] { return char(random()); });
    return bytes;
}

std::vector<lt::peer_request> Blocks(const lt::file_storage& files) {
    std::vector<lt::peer_request> blocks;
    for (int piece = 0; piece < files.num_pieces(); ++piece) {
        const int size = files.piece_size(lt::piece_index_t(piece));
        for (int start = 0; start < size; start += kBlock) {
            blocks.push_back({lt::piece_index_t(piece), start, std::min(kBlock, size - start)});
        }
    }
    return blocks;
}

// The block's bytes in a buffer of its own, as the engine hands them over, so that a write that
// read past the block would be caught by the sanitizers.
std::vector<char> Bytes(const std::string& payload, const lt::file_storage& files,
                        const lt::peer_request& block) {
    const int64_t at = int64_t(static_cast<int>(block.piece)) * files.piece_length() + block.start;
    return std::vector<char>(payload.data() + at, payload.data() + at + block.length);
}

lt::sha1_hash PieceHash(const std::string& payload, const lt::file_storage& files, int piece) {
    const int64_t at = int64_t(piece) * files.piece_length();
    return lt::hasher(payload.data() + at, files.piece_size(lt::piece_index_t(piece))).final();
}

enum class Order { InOrder, Reversed, Shuffled };

class KitDisk : public ::testing::TestWithParam<Order> {};

// Whatever the order the blocks come in, the pieces hash to the payload's hashes, the files hold
// the payload, and blocks read back as written.
TEST_P(KitDisk, BlocksInAnyOrderMakeThePayload) {
    fixtures::ScratchFolder scratch;
    const lt::file_storage files = Layout();
    const std::string payload = Payload(files.total_size());
    auto blocks = Blocks(files);
    if (GetParam() == Order::Reversed) {
        std::reverse(blocks.begin(), blocks.end());
    } else if (GetParam() == Order::Shuffled) {
        std::shuffle(blocks.begin(), blocks.end(), std::mt19937(3));
    }
    {
        kit::DiskStorage disk(files, scratch.path().string());
        for (const auto& block : blocks) {
            ASSERT_FALSE(disk.Write(block, Bytes(payload, files, block).data()))
                << int(block.piece);
        }
        for (int piece = 0; piece < files.num_pieces(); ++piece) {
            lt::sha1_hash hash;
            ASSERT_FALSE(disk.Hash(lt::piece_index_t(piece), hash));
            EXPECT_EQ(hash, PieceHash(payload, files, piece)) << piece;
        }
        const lt::peer_request last = Blocks(files).back();
        std::vector<char> read(size_t(last.length));
        ASSERT_FALSE(disk.Read(last, read.data()));
        EXPECT_EQ(std::string(read.begin(), read.end()),
                  payload.substr(payload.size() - size_t(last.length)));
        // Just written, so in the page cache: read without a disk thread, the same bytes.
        std::vector<char> cached(size_t(last.length));
        ASSERT_TRUE(disk.ReadCached(last, cached.data()));
        EXPECT_EQ(cached, read);
    }
    std::string joined;
    for (int i = 0; i < files.num_files(); ++i) {
        joined += fixtures::ReadFile(files.file_path(lt::file_index_t(i), scratch.path().string()));
    }
    EXPECT_EQ(joined, payload);
}

std::string OrderName(const ::testing::TestParamInfo<Order>& param) {
    switch (param.param) {
        case Order::InOrder:
            return "InOrder";
        case Order::Reversed:
            return "Reversed";
        case Order::Shuffled:
            return "Shuffled";
    }
    return "Unknown";
}

INSTANTIATE_TEST_SUITE_P(Orders, KitDisk,
                         ::testing::Values(Order::InOrder, Order::Reversed, Order::Shuffled),
                         OrderName);

// A check over files that are not there hashes zeros and fails no job: the pieces are simply
// not had. A block read for a peer from a missing file is an error, and never a cached read.
TEST(KitDiskMissing, MissingFilesHashAsZerosAndReadsFail) {
    fixtures::ScratchFolder scratch;
    const lt::file_storage files = Layout();
    kit::DiskStorage disk(files, scratch.path().string());
    lt::sha1_hash hash;
    ASSERT_FALSE(disk.Hash(lt::piece_index_t(0), hash));
    const std::string zeros(size_t(kPiece), '\0');
    EXPECT_EQ(hash, lt::hasher(zeros.data(), kPiece).final());
    std::vector<char> read(kBlock);
    EXPECT_TRUE(disk.Read({lt::piece_index_t(0), 0, kBlock}, read.data()));
    EXPECT_FALSE(disk.ReadCached({lt::piece_index_t(0), 0, kBlock}, read.data()));
}

// A block that cannot be written (its folder is a file) is reported by its write, and the piece
// never passes its hash.
TEST(KitDiskFailure, WriteThatCannotBeMadeIsReported) {
    fixtures::ScratchFolder scratch;
    fixtures::WriteFile(scratch / "pack", "a file where the folder should be");
    const lt::file_storage files = Layout();
    const std::string payload = Payload(files.total_size());
    kit::DiskStorage disk(files, scratch.path().string());
    for (const auto& block : Blocks(files)) {
        if (block.piece != lt::piece_index_t(0)) {
            break;
        }
        const lt::storage_error error = disk.Write(block, Bytes(payload, files, block).data());
        EXPECT_TRUE(error) << block.start;
        EXPECT_EQ(error.operation, lt::operation_t::file_open);
    }
    lt::sha1_hash hash;
    EXPECT_TRUE(disk.Hash(lt::piece_index_t(0), hash)) << "the piece must not pass";
}

}  // namespace

// A file the torrent marks executable (the package's installer) comes out runnable, also when it
// was already there without the bits; the others do not.
TEST(KitDiskModes, ExecutableFilesGetTheExecuteBits) {
    fixtures::ScratchFolder scratch;
    lt::file_storage files;
    files.add_file("pack/setup.exe", kBlock, lt::file_storage::flag_executable);
    files.add_file("pack/data.pak", kBlock);
    files.set_piece_length(kPiece);
    files.set_num_pieces(1);
    std::filesystem::create_directories(scratch / "pack");
    fixtures::WriteFile(scratch / "pack" / "setup.exe", "");
    ::chmod((scratch / "pack" / "setup.exe").c_str(), 0644);
    const std::string payload = Payload(files.total_size());
    {
        kit::DiskStorage disk(files, scratch.path().string());
        for (const auto& block : Blocks(files)) {
            ASSERT_FALSE(disk.Write(block, Bytes(payload, files, block).data()));
        }
        lt::sha1_hash hash;
        ASSERT_FALSE(disk.Hash(lt::piece_index_t(0), hash));
    }
    const auto mode = [&](const char* name) {
        struct stat info {};
        EXPECT_EQ(::stat((scratch / "pack" / name).c_str(), &info), 0) << name;
        return info.st_mode & 0777;
    };
    EXPECT_EQ(mode("setup.exe") & 0100, 0100u);
    EXPECT_EQ(mode("data.pak") & 0111, 0u);
}
