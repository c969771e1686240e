#include <gtest/gtest.h>

#include <string>

#include "config/IniReader.h"

namespace {

struct IniCase {
    const char* name;
    std::string text;
    const char* section;
    const char* key;
    size_t capacity;
    int found;
    std::string value;
};

void PrintTo(const IniCase& c, std::ostream* os) {
    *os << c.name;
}

class IniReaderCases : public ::testing::TestWithParam<IniCase> {};

TEST_P(IniReaderCases, ReadsAsTheLooseRulesSay) {
    const IniCase& c = GetParam();
    std::string out(c.capacity + 4, 'X');  // bytes past capacity must stay untouched
    EXPECT_EQ(c.found, ReadIniValue(c.section, c.key, out.data(), c.capacity, "dflt", c.text));
    EXPECT_EQ(c.value, std::string(out.c_str()));
    EXPECT_EQ(std::string(4, 'X'), out.substr(c.capacity));
}

const std::string kCrlf = "[General]\r\nProductName=Zed\r\nTitle=Aurora Vale\r\n";

INSTANTIATE_TEST_SUITE_P(
    Table, IniReaderCases,
    ::testing::Values(
        IniCase{"Plain", kCrlf, "General", "ProductName", 128, 1, "Zed"},
        IniCase{"ValueKeepsBlanksAndQuotes", "[General]\r\nTitle= \"A B\" \r\n", "General", "Title",
                128, 1, " \"A B\" "},
        IniCase{"EmptyText", "", "General", "ProductName", 128, 0, "dflt"},
        IniCase{"NoGeneralHeader", "ProductName=Zed\r\n", "General", "ProductName", 128, 0, "dflt"},
        IniCase{"OtherSectionOnly", "[Other]\r\nProductName=Zed\r\n", "General", "ProductName", 128,
                0, "dflt"},
        IniCase{"HeaderPrefixAnswers", "[Gen]\r\nProductName=Zed\r\n", "General", "ProductName",
                128, 1, "Zed"},
        IniCase{"EmptyHeaderAnswersAny", "[]\r\nProductName=Zed\r\n", "General", "ProductName", 128,
                1, "Zed"},
        IniCase{"LongerHeaderDoesNot", "[GeneralX]\r\nProductName=Zed\r\n", "General",
                "ProductName", 128, 0, "dflt"},
        IniCase{"LaterMatchingSectionSearched",
                "[General]\r\nA=1\r\n[Other]\r\nProductName=No\r\n[Gen]\r\nProductName=Yes\r\n",
                "General", "ProductName", 128, 1, "Yes"},
        IniCase{"FirstMatchWins", "[General]\r\nProductName=One\r\n[General]\r\nProductName=Two",
                "General", "ProductName", 128, 1, "One"},
        IniCase{"KeyPrefixAnswers", "[General]\r\nProduct=Short\r\nProductName=Long\r\n", "General",
                "ProductName", 128, 1, "Short"},
        IniCase{"BlankBeforeEqualsIsPartOfKey", "[General]\r\nProductName =Zed\r\n", "General",
                "ProductName", 128, 0, "dflt"},
        IniCase{"CommentSkipped", "[General]\r\n;ProductName=No\r\nProductName=Yes\r\n", "General",
                "ProductName", 128, 1, "Yes"},
        IniCase{"LineStartingWithEqualsMatchesNothing", "[General]\r\n=x\r\nK=v\r\n", "General",
                "K", 128, 1, "v"},
        IniCase{"LineWithoutEqualsMatchesNothing", "[General]\r\nProductName\r\n", "General",
                "ProductName", 128, 0, "dflt"},
        IniCase{"LfOnlyAndBlankLines", "[General]\n\n\nProductName=Zed\n", "General", "ProductName",
                128, 1, "Zed"},
        IniCase{"CrOnlyLines", "[General]\rA=1\rProductName=Zed\r", "General", "ProductName", 128,
                1, "Zed"},
        IniCase{"ValueAtEndOfText", "[General]\r\nProductName=Zed", "General", "ProductName", 128,
                1, "Zed"},
        IniCase{"HeaderNotAtLineStartIsNoHeader", "x[General]\r\nProductName=Zed\r\n", "General",
                "ProductName", 128, 0, "dflt"},
        IniCase{"SectionEndsAtNextHeader", "[General]\r\nA=1\r\n[Other]\r\nProductName=Zed\r\n",
                "General", "ProductName", 128, 0, "dflt"},
        IniCase{"HeaderWithoutCloseRunsToEnd", "[General", "General", "ProductName", 128, 0,
                "dflt"},
        IniCase{"ValueCutToCapacity", "[General]\r\nK=abcdefghij\r\n", "General", "K", 5, 1,
                "abcd"},
        IniCase{"DefaultCutToCapacity", "[General]\r\n", "General", "K", 3, 0, "df"}),
    [](const ::testing::TestParamInfo<IniCase>& param) { return param.param.name; });

TEST(IniReader, ZeroCapacityWritesNothing) {
    char out = 'X';
    EXPECT_EQ(0, ReadIniValue("General", "K", &out, 0, "dflt", "[General]\r\nK=v\r\n"));
    EXPECT_EQ('X', out);
}

}  // namespace
