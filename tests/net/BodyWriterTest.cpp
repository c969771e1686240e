#include "net/BodyWriter.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "ScratchFolder.h"

namespace {

namespace fs = std::filesystem;
constexpr size_t kBuffer = BodyWriter::kBufferSize;

std::string Bytes(size_t size, unsigned seed) {
    std::mt19937 generator(seed);
    std::string bytes(size, '\0');
    for (char& byte : bytes) {
        byte = static_cast<char>(generator());
    }
    return bytes;
}

// Pieces of every size the network hands over, written after what the file held: small ones that
// gather in the buffer, ones that overflow it, and ones larger than the buffer that go straight
// to the file, in every order. The file ends up holding exactly the pieces in order.
TEST(BodyWriter, KeepsThePiecesInOrderWhateverTheirSizes) {
    const std::vector<std::vector<size_t>> cases = {
        {1, 16384, 16384, 4096},
        {kBuffer - 1, 2, kBuffer},
        {100, kBuffer + 1, 7, 3 * kBuffer, kBuffer / 2, kBuffer / 2 + 1},
        {kBuffer, kBuffer, 9 * kBuffer + 5},  // past a write-back window
        // Far enough ahead of the disk that the writer has to wait for it.
        {3 * kBuffer + 1, 40 * kBuffer, kBuffer - 1, 7 * kBuffer},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(i);
        fixtures::ScratchFolder scratch;
        const fs::path path = scratch / "partial";
        fixtures::WriteFile(path, "held ");
        std::string expected = "held ";
        BodyWriter writer;
        ASSERT_FALSE(writer.Open(path));
        for (size_t size : cases[i]) {
            const std::string piece = Bytes(size, static_cast<unsigned>(size));
            ASSERT_FALSE(writer.Append(piece));
            expected += piece;
        }
        ASSERT_FALSE(writer.Close());
        EXPECT_TRUE(fixtures::ReadFile(path) == expected);
    }
}

// Only what reached the file counts as its size; Flush puts the buffer there.
TEST(BodyWriter, SizeCountsWhatReachedTheFile) {
    fixtures::ScratchFolder scratch;
    const fs::path path = scratch / "partial";
    BodyWriter writer;
    ASSERT_FALSE(writer.Open(path));
    ASSERT_FALSE(writer.Append("pending"));
    int64_t size = -1;
    ASSERT_FALSE(writer.Size(size));
    EXPECT_EQ(size, 0);

    ASSERT_FALSE(writer.Flush());
    ASSERT_FALSE(writer.Size(size));
    EXPECT_EQ(size, 7);
    ASSERT_FALSE(writer.Truncate());
    ASSERT_FALSE(writer.Append("afresh"));
    ASSERT_FALSE(writer.Close());
    EXPECT_EQ(fixtures::ReadFile(path), "afresh");
}

}  // namespace
