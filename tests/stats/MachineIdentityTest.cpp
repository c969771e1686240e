/*
 * Checks how a machine's identifier is built from network adapters, disk serials, the processor
 * word and firmware text. The early tests feed literal values to each selection step, while
 * SystemTreeTest lays out a small directory tree and reads the same kinds of data from it.
 * DigestOf then hashes whatever the sources yield, in a fixed order, and FormatIdentifier prints
 * the digest as 32 uppercase digits. The expected digests are literal strings, so a change to the
 * order, padding or trimming of the hashed bytes shows up as a different identifier.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "ScratchFolder.h"
#include "platform/FirmwareTexts.h"
#include "stats/BiosText.h"
#include "stats/DiskSerial.h"
#include "stats/MacAddress.h"
#include "stats/MachineIdentity.h"

namespace {

using stats::AdapterLists;
using stats::DiskDevice;

constexpr MacAddress kOrdinary{0x00, 0x11, 0x22, 0x33, 0x44, 0x55};
constexpr MacAddress kOtherOrdinary{0x08, 0x00, 0x27, 0xAA, 0xBB, 0xCC};
constexpr MacAddress kVmwareHost{0x00, 0x50, 0x56, 0xC0, 0x00, 0x08};
constexpr MacAddress kZero{};
constexpr MacAddress kOnes{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

// The length is bounded by the array because a serial of 49 or more characters fills it completely
// and leaves no terminating zero.
std::string SerialText(const DiskSerial& serial) {
    return std::string(reinterpret_cast<const char*>(serial.data()),
                       strnlen(reinterpret_cast<const char*>(serial.data()), serial.size()));
}

// Higher is better: 0 is an ordinary address and -3 marks the two values that FindBestMacAddress
// refuses outright. A rating of -2 is poor but still usable.
TEST(MacAddressTest, RatingTable) {
    const struct {
        MacAddress address;
        int rating;
    } cases[] = {
        {kOrdinary, 0},
        {{0x00, 0xFF, 0x12, 0x34, 0x56, 0x78}, -1},
        {kVmwareHost, -2},
        {{'D', 'E', 'S', 'T', 0x00, 0x01}, -2},
        {{0x20, 0x41, 0x10, 'R', 'A', 'S'}, -2},
        {{0x00, 0x50, 0x56, 0xC0, 0x01, 0x08}, 0},  // only the first five bytes mark it
        {kZero, -3},
        {kOnes, -3},
    };
    for (const auto& c : cases) {
        // The bytes are cast so that they print as numbers, not characters. Two rows both print as
        // 0:80 and are told apart by their expected ratings, -2 and 0.
        EXPECT_EQ(stats::RateMacAddress(c.address), c.rating)
            << static_cast<int>(c.address[0]) << ":" << static_cast<int>(c.address[1]);
    }
}

TEST(MacAddressTest, BestAddressAcrossLists) {
    MacAddress out{};
    // A virtual host-only adapter still counts when nothing better exists...
    ASSERT_TRUE(stats::FindBestMacAddress({{kVmwareHost}, {}}, out));
    EXPECT_EQ(out, kVmwareHost);
    // ...and an ordinary address later in the list replaces it.
    ASSERT_TRUE(stats::FindBestMacAddress({{kVmwareHost, kOrdinary, kOtherOrdinary}, {}}, out));
    // Both ordinary addresses rate 0, so the earlier one wins even within a single list.
    EXPECT_EQ(out, kOrdinary);
    // The second list is walked only when the first found nothing ordinary.
    ASSERT_TRUE(stats::FindBestMacAddress({{kOrdinary}, {kOtherOrdinary}}, out));
    EXPECT_EQ(out, kOrdinary);
    // The first list's best is only -2, so the search goes on and the 0 in the second list
    // replaces it.
    ASSERT_TRUE(stats::FindBestMacAddress({{kVmwareHost}, {kOtherOrdinary}}, out));
    EXPECT_EQ(out, kOtherOrdinary);
    // Equal ratings keep the first.
    const MacAddress dest{'D', 'E', 'S', 'T', 0x00, 0x02};
    // Both addresses rate -2. The second list is walked, but an equal rating does not displace
    // what the first list gave.
    ASSERT_TRUE(stats::FindBestMacAddress({{kVmwareHost}, {dest}}, out));
    EXPECT_EQ(out, kVmwareHost);
}

TEST(MacAddressTest, OnlyZeroAndOnesAddressesGiveNothing) {
    MacAddress out = kOrdinary;
    // Only the return value is checked after a failure; what is left in the output argument is not
    // part of the expectation.
    EXPECT_FALSE(stats::FindBestMacAddress({{kZero, kOnes}, {kOnes, kZero}}, out));
    EXPECT_FALSE(stats::FindBestMacAddress({}, out));
}

// Trimming works from both ends up to the first letter or digit, so punctuation inside the text
// survives, as the hyphen in "WD-ABC123" does.
TEST(DiskSerialTest, CleanText) {
    // The literal with the multiplication sign is split in two because a hexadecimal escape
    // swallows every hexadecimal digit after it, and the 7 would otherwise become part of the
    // escape.
    const struct {
        std::string text;
        std::string cleaned;
    } cases[] = {
        {"   WD-ABC123  ", "WD-ABC123"},
        {"--S3Z2NB0K..", "S3Z2NB0K"},
        {"ABC", "ABC"},
        {"    ", "    "},  // nothing to keep: unchanged
        {"", ""},
        {" \xC9t\xE9 ", "\xC9t\xE9"},  // Latin-1 letters count
        {"\xD7"
         "7\xF7",
         "7"},  // the multiplication and division signs do not
    };
    for (const auto& c : cases) {
        // The text is edited in place, so each row works on a copy of the constant table entry.
        std::string text = c.text;
        clean_text(text);
        EXPECT_EQ(text, c.cleaned) << "[" << c.text << "]";
    }
}

// Four digits make one group of two characters, with the second pair coming out first. "57444443"
// splits into 57 44 and 44 43, which give "DW" and "CD".
TEST(DiskSerialTest, SwappedPairsDecoding) {
    const struct {
        std::string hex;
        std::string decoded;
    } cases[] = {
        {"57444443", "DWCD"},  // "5744" gives 'D' then 'W'
        {"2020574420202020", "  DW    "},
        {"00574400", "WD"},   // zero values are dropped
        {"5A4B", "@P"},       // uppercase digits count as 0: 0x40, 0x50
        {"4142434", "BA@C"},  // a short last group reads its missing digit as 0
        {"", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(stats::DecodeSwappedHex(c.hex), c.decoded) << c.hex;
    }
}

TEST(DiskSerialTest, CleanedSerialIsZeroPaddedTo49Bytes) {
    DiskSerial serial;
    // Filling with a nonzero byte first makes any position the search leaves unwritten visible in
    // the whole-array comparison below.
    serial.fill(0xEE);
    ASSERT_TRUE(stats::FindDiskSerial({DiskDevice{{"   WD-ABC123   "}, {}, {}}}, serial));
    DiskSerial expected{};
    std::memcpy(expected.data(), "WD-ABC123", 9);
    EXPECT_EQ(serial, expected);

    // Sixty characters exceed the 49 available: the text is cut, not refused, and no terminator
    // remains.
    const std::string longText(60, 'X');
    ASSERT_TRUE(stats::FindDiskSerial({DiskDevice{{longText}, {}, {}}}, serial));
    EXPECT_EQ(std::string(serial.begin(), serial.end()), longText.substr(0, 49));
}

TEST(DiskSerialTest, MethodsAndDevicesInOrder) {
    // Each DiskDevice below lists the drive's own serials, then the descriptor's hexadecimal
    // serial, then the storage texts.
    DiskSerial serial{};
    // Blank serials are rejected and the next device is asked.
    ASSERT_TRUE(stats::FindDiskSerial({DiskDevice{{"      "}, {}, {}}, DiskDevice{{"B2"}, {}, {}}},
                                      serial));
    EXPECT_EQ(SerialText(serial), "B2");
    // Every disk's own serial comes before any disk's storage texts.
    ASSERT_TRUE(stats::FindDiskSerial(
        {DiskDevice{{}, {}, {"storage-1"}}, DiskDevice{{"drive-2"}, {}, {}}}, serial));
    // The second disk wins although the first has a usable storage text, so the search makes one
    // pass over all disks per method instead of trying every method on one disk.
    EXPECT_EQ(SerialText(serial), "drive-2");
    // Within the storage texts the descriptor's hexadecimal serial is decoded and tried first.
    ASSERT_TRUE(stats::FindDiskSerial({DiskDevice{{"   "}, "20204443", {"media"}}}, serial));
    // "20204443" decodes to two spaces followed by "CD", and trimming then removes the spaces.
    EXPECT_EQ(SerialText(serial), "CD");
    // "2020" decodes to two spaces. Trimming leaves such a text unchanged, so the search has to
    // reject it separately before moving on to "media".
    ASSERT_TRUE(stats::FindDiskSerial({DiskDevice{{}, "2020", {"media"}}}, serial));
    EXPECT_EQ(SerialText(serial), "media");
    // At most sixteen disks are asked.
    std::vector<DiskDevice> disks(16, DiskDevice{{"--"}, {}, {}});
    // This seventeenth disk is the only one with a usable serial, so a successful search would
    // mean the limit had been passed.
    disks.push_back(DiskDevice{{"late"}, {}, {}});
    EXPECT_FALSE(stats::FindDiskSerial(disks, serial));
}

// Starts each test with a zero-filled firmware image into which texts are placed at the offsets
// where FindBiosText looks.
class BiosImageTest : public ::testing::Test {
  protected:
    // No terminator is written; the zeros already in the image end the text. A shorter text put
    // over a longer one therefore keeps the old tail, and offset plus length must stay inside the
    // image.
    void Put(size_t offset, const std::string& text) {
        std::memcpy(image_.data() + offset, text.data(), text.size());
    }
    bool Find() { return stats::FindBiosText(image_, text_, length_); }
    // Meaningful only after Find has returned true, since the length comes from that call and not
    // from a terminator.
    std::string Found() const { return std::string(text_.begin(), text_.begin() + length_); }

    std::string image_ = std::string(stats::kBiosImageSize, '\0');
    BiosText text_{};
    size_t length_ = 0;
};

// Both texts are acceptable in their places, so the result shows priority and not merely validity.
TEST_F(BiosImageTest, DateComesFirst) {
    Put(0xF478, "12-3456-ABC");
    Put(0xEC71, "03/14/2018");
    ASSERT_TRUE(Find());
    EXPECT_EQ(Found(), "03/14/2018");
}

TEST_F(BiosImageTest, EachCandidateNeedsItsSeparators) {
    Put(0xEC71, "03-14-2018");  // wrong separator for a date
    Put(0xF478, "AB-CDEF-GH");  // "-" at 2 and 7
    ASSERT_TRUE(Find());
    EXPECT_EQ(Found(), "AB-CDEF-GH");

    // One character shorter than the text it overwrites, so the image now reads "AB-CDEFGHH".
    // Position 7 holds a "G" instead of the second hyphen, and the candidate fails.
    Put(0xF478, "AB-CDEFGH");
    Put(0x6577, "1234567.890");     // too short for a "." at 11
    Put(0x7196, "Version.123.45");  // "." at 7 and 11
    // As well formed as the text at 0x7196, so the result shows that 0x7196 is tried before
    // 0x7550.
    Put(0x7550, "Another.123.45");
    ASSERT_TRUE(Find());
    EXPECT_EQ(Found(), "Version.123.45");
}

TEST_F(BiosImageTest, RejectsUnprintableAndOverlongTexts) {
    // The separators are right, so only the control byte at position 8 can cause the rejection.
    // The literal is split to keep the "8" out of the escape.
    Put(0xEC71,
        "03/14/20\x01"
        "8");
    Put(0xF478, "AB-CDEF-" + std::string(130, 'x'));  // no terminator within 128 bytes
    EXPECT_FALSE(Find());

    // These 72 characters end within 128 bytes, so the text is accepted and then cut to 49: the
    // 12-character prefix and 37 of the "y" characters.
    Put(0x7550, "Another.123." + std::string(60, 'y'));
    ASSERT_TRUE(Find());
    EXPECT_EQ(length_, 49u);
    EXPECT_EQ(Found(), ("Another.123." + std::string(60, 'y')).substr(0, 49));
}

TEST_F(BiosImageTest, EmptyOrShortImageGivesNothing) {
    EXPECT_FALSE(Find());
    EXPECT_FALSE(stats::FindBiosText("", text_, length_));
    // This image is only 0xEC7F bytes long, and its date starts four bytes after the offset where
    // a date is looked for.
    EXPECT_FALSE(stats::FindBiosText(std::string(0xEC75, '\0') + "03/14/2018", text_, length_));
}

// The other sources stay unset, so DigestOf has to skip them. The word is captured by value
// because the function outlives this call's parameter.
stats::IdentitySources OnlyProcessorWord(uint32_t word) {
    stats::IdentitySources sources;
    sources.processorWord = [word] { return word; };
    return sources;
}

// The word is hashed in little-endian byte order, and each four-byte group of the digest is
// printed reversed: f6532621 becomes 212653F6.
TEST(MachineIdentityTest, FeatureWordAloneIsWordWiseMd5OfItsBytes) {
    // MD5 of 78 56 34 12 is f6532621685700b88aecbf202dc8f9d2.
    EXPECT_EQ(stats::FormatIdentifier(stats::DigestOf(OnlyProcessorWord(0x12345678))),
              "212653F6B800576820BFEC8AD2F9C82D");
    // Failing sources change nothing.
    stats::IdentitySources failing = OnlyProcessorWord(0x12345678);
    // Each of these sources answers but offers nothing usable. The digest must stay the same, so a
    // failed source adds no bytes, not even padding.
    failing.adapters = [] { return AdapterLists{{kZero}, {kOnes}}; };
    failing.disks = [] { return std::vector<DiskDevice>{DiskDevice{{"  "}, {}, {}}}; };
    failing.biosImage = [] { return std::string(); };
    EXPECT_EQ(stats::FormatIdentifier(stats::DigestOf(failing)),
              "212653F6B800576820BFEC8AD2F9C82D");
}

TEST(MachineIdentityTest, DigestTakesTheSourcesInOrderAndSize) {
    stats::IdentitySources sources = OnlyProcessorWord(0x12345678);
    // The ordinary address is the one hashed, although the virtual adapter is listed first.
    sources.adapters = [] { return AdapterLists{{kVmwareHost, kOrdinary}, {}}; };
    sources.disks = [] { return std::vector<DiskDevice>{DiskDevice{{" WD-ABC123 "}, {}, {}}}; };
    sources.biosImage = [] {
        std::string image(stats::kBiosImageSize, '\0');
        // Ten characters replace ten, so the image keeps its required size.
        image.replace(0xEC71, 10, "03/14/2018");
        return image;
    };
    // MD5 of 001122334455, "WD-ABC123" zero-padded to 49, 78563412, "03/14/2018".
    EXPECT_EQ(stats::FormatIdentifier(stats::DigestOf(sources)),
              "54A1FCFEAA53AD76915BE0322B35A495");
}

// Unlike a source with nothing to offer, a throwing one also stops those after it: the processor
// word would have been available but comes later, so it is not hashed either.
TEST(MachineIdentityTest, ASourceThatThrowsEndsTheCollection) {
    stats::IdentitySources sources = OnlyProcessorWord(0x12345678);
    sources.adapters = []() -> AdapterLists { throw std::runtime_error("adapter table"); };
    // Nothing was added before the fault: the digest of no input at all.
    EXPECT_EQ(stats::FormatIdentifier(stats::DigestOf(sources)),
              "D98C1DD404B2008F980980E97E42F8EC");  // MD5 of "": d41d8cd98f00b204e9800998ecf8427e
}

// What another run of the program on this machine would compute.
std::string IdentifierOfAnotherProcess() {
    int pipe[2];
    if (::pipe(pipe) != 0) {
        return {};
    }
    const pid_t child = ::fork();
    // The child leaves through _exit so that it neither returns into the test runner nor flushes
    // output buffers copied from the parent.
    if (child == 0) {
        const std::string identifier = machine_identifier();
        [[maybe_unused]] const ssize_t written =
            ::write(pipe[1], identifier.data(), identifier.size());
        ::_exit(0);
    }
    ::close(pipe[1]);
    std::string identifier;
    char chunk[64];
    // Reading ends at end of file, which arrives only because the parent closed its own write end
    // above; with it open, this loop would block after the child had gone.
    for (ssize_t got; (got = ::read(pipe[0], chunk, sizeof chunk)) > 0;) {
        identifier.append(chunk, static_cast<size_t>(got));
    }
    ::close(pipe[0]);
    ::waitpid(child, nullptr, 0);
    // Empty if the pipe failed or the child wrote nothing, which then fails the caller's
    // comparison with a 32-digit identifier.
    return identifier;
}

TEST(MachineIdentityTest, SameMachineSameIdentifierInEveryRun) {
    const std::string identifier = machine_identifier();
    EXPECT_TRUE(std::regex_match(identifier, std::regex("[0-9A-F]{32}"))) << identifier;
    EXPECT_EQ(IdentifierOfAnotherProcess(), identifier);
}

// A small system root laid out the way the kernel and udev lay theirs out.
class SystemTreeTest : public ::testing::Test {
  protected:
    void Write(const std::string& relative, const std::string& bytes) {
        const auto path = root_ / relative;
        std::filesystem::create_directories(path.parent_path());
        fixtures::WriteFile(path, bytes);
    }
    // The device directory is what sets hardware apart from a virtual interface, and assignType
    // tells a random address from a lasting one.
    void Interface(const std::string& name, int index, int type, const std::string& address,
                   bool device, int assignType = 0) {
        const std::string base = "sys/class/net/" + name + "/";
        Write(base + "ifindex", std::to_string(index) + "\n");
        Write(base + "type", std::to_string(type) + "\n");
        Write(base + "address", address + "\n");
        Write(base + "addr_assign_type", std::to_string(assignType) + "\n");
        if (device) {
            std::filesystem::create_directories(root_ / (base + "device"));
        }
    }

    fixtures::ScratchFolder scratch_;
    // Initialised from scratch_, so it must stay declared after it.
    std::filesystem::path root_ = scratch_.path();
};

// The interfaces are created out of index order to show that the lists are sorted. ib0 has a
// device but is not of type 1, and br0 is of type 1 but has no device, so both land among the
// others.
TEST_F(SystemTreeTest, AdaptersHardwareEthernetFirstInIndexOrder) {
    Interface("lo", 1, 772, "00:00:00:00:00:00", false);
    Interface("ifb0", 2, 1, "ee:5b:c2:33:be:69", false, 1);  // random: changes every boot
    Interface("eth1", 5, 1, "08:00:27:aa:bb:cc", true);
    Interface("eth0", 4, 1, "00:11:22:33:44:55", true);
    Interface("br0", 3, 1, "02:42:ac:11:00:01", false, 3);
    Interface("ib0", 6, 32, "80:00:02:08:fe:80:00:00:00:00:00:00:00:02:c9:03:00:0a:0b:0c", true);
    Interface("sit0", 7, 776, "00:00:00:00", false);  // too short for a MAC address

    const AdapterLists lists = stats::ReadAdapterLists(root_);
    EXPECT_EQ(lists.ethernet, (std::vector<MacAddress>{kOrdinary, kOtherOrdinary}));
    const MacAddress bridge{0x02, 0x42, 0xAC, 0x11, 0x00, 0x01};
    // The first six of the interface's twenty address bytes.
    const MacAddress infiniband{0x80, 0x00, 0x02, 0x08, 0xFE, 0x80};
    // The loopback's zero address is still listed here; refusing it is left to FindBestMacAddress.
    EXPECT_EQ(lists.others, (std::vector<MacAddress>{kZero, bridge, infiniband}));
}

TEST_F(SystemTreeTest, DisksFromSysfsAndUdev) {
    Write("sys/block/sdb/dev", "8:16\n");
    Write("sys/block/sdb/device/wwid", "t10.ATA     Disk Two      SERIAL2\n");
    Write("sys/block/sda/dev", "8:0\n");
    // The length is passed explicitly because the four header bytes contain zeros, which would end
    // an ordinary string. The last header byte, 8, is the length of the padded serial after it.
    Write("sys/block/sda/device/vpd_pg80", std::string("\x00\x80\x00\x08  SER1  ", 12));
    // The udev record is found through the numbers in the disk's dev file, here 8:0.
    Write("run/udev/data/b8:0", "S:disk/by-id/ata-x\nE:ID_SERIAL_SHORT=UDEV-SERIAL-1\nG:systemd\n");
    Write("sys/block/sr0/dev", "11:0\n");
    Write("sys/block/sr0/device/type", "5\n");  // an optical drive
    Write("sys/block/sr0/device/serial", "OPTICAL\n");
    Write("sys/block/loop0/dev", "7:0\n");  // no device behind it
    Write("sys/block/vda/dev", "254:0\n");
    Write("sys/block/vda/serial", "virtio-serial\n");
    // An empty device directory is enough to count as a real disk; loop0 has none and is left out.
    std::filesystem::create_directories(root_ / "sys/block/vda/device");
    Write("sys/block/nvme0n1/dev", "259:0\n");
    Write("sys/block/nvme0n1/device/serial", "S4EWNX0R123456      \n");

    const auto disks = stats::ReadDiskDevices(root_);
    // The expected order follows the device numbers 8:0, 8:16, 254:0 and 259:0, not the names,
    // which would put nvme0n1 first.
    ASSERT_EQ(disks.size(), 4u);  // sda, sdb, vda, nvme0n1
    EXPECT_EQ(disks[0].driveSerials, (std::vector<std::string>{"UDEV-SERIAL-1", "  SER1  "}));
    EXPECT_TRUE(disks[1].driveSerials.empty());
    EXPECT_EQ(disks[1].storageSerials,
              (std::vector<std::string>{"t10.ATA     Disk Two      SERIAL2"}));
    EXPECT_EQ(disks[2].driveSerials, (std::vector<std::string>{"virtio-serial"}));
    // Reading drops the newline but keeps the padding; trimming happens later, in FindDiskSerial.
    EXPECT_EQ(disks[3].driveSerials, (std::vector<std::string>{"S4EWNX0R123456      "}));

    DiskSerial serial{};
    ASSERT_TRUE(stats::FindDiskSerial(disks, serial));
    EXPECT_EQ(SerialText(serial), "UDEV-SERIAL-1");
}

TEST_F(SystemTreeTest, FirmwareImageFromDmiTexts) {
    // Reads the tree afresh on every call, so files written later in the test take effect.
    const auto image = [this] { return stats::BiosImageFrom(platform::ReadFirmwareTexts(root_)); };
    EXPECT_TRUE(image().empty());

    Write("sys/class/dmi/id/bios_version", "AB-CDEF-GH\n");
    Write("sys/class/dmi/id/bios_date", "03/14/2018\n");
    ASSERT_EQ(image().size(), stats::kBiosImageSize);
    BiosText text{};
    size_t length = 0;
    ASSERT_TRUE(stats::FindBiosText(image(), text, length));
    EXPECT_EQ(std::string(text.begin(), text.begin() + length), "03/14/2018");

    // Without slashes in the expected places this is no longer accepted as a date, and the version
    // text is taken next.
    Write("sys/class/dmi/id/bios_date", "2018-03-14\n");
    ASSERT_TRUE(stats::FindBiosText(image(), text, length));
    EXPECT_EQ(std::string(text.begin(), text.begin() + length), "AB-CDEF-GH");
}

}  // namespace
