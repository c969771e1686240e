#include <gtest/gtest.h>

#include "config/Versions.h"

namespace {

int Sign(int value) {
    return (value > 0) - (value < 0);
}

TEST(CompareVersions, SignTellsWhichIsNewer) {
    const struct {
        const char16_t* a;
        const char16_t* b;
        int sign;
    } cases[] = {
        {u"1.0.0.40000", u"1.0.0.34308", 1},
        {u"1.0.0.34309", u"1.0.0.34308", 1},
        {u"1.0.0.34308", u"1.0.0.34308", 0},
        {u"1.0.0.9", u"1.0.0.34308", -1},
        {u"1.0.0.9999", u"1.0.0.34308", -1},
        {u"1.0.0.30000", u"1.0.0.34308", -1},
        {u"2.0.0.0", u"1.9.9.9", 1},
        {u"2", u"1.0.0.34308", 0},  // no dot in the first: always equal
        {u"", u"1.0.0.34308", 0},
        {u"1.2", u"1.2.3", 0},  // last part against the rest of b, read to its next dot
        {u"1.3", u"1.2.9", 1},
        {u" 1.+2", u"1.2", 0},    // blanks and sign as a decimal conversion reads them
        {u"1.x", u"1.0", 0},      // no digits read as 0
        {u"1.0.0.1", u"1.0", 1},  // parts of b past its end count as 0
        {u"1.0.0.0", u"1.0", 0},
        {u"1.0.1", u"1", 1},
        {u"1.0.0.99999999999", u"1.0.0.1", 1},  // saturates instead of overflowing
    };
    for (const auto& c : cases) {
        const QString a = QString::fromUtf16(c.a);
        const QString b = QString::fromUtf16(c.b);
        EXPECT_EQ(c.sign, Sign(compare_versions(a, b)))
            << a.toStdString() << " vs " << b.toStdString();
    }
}

}  // namespace
