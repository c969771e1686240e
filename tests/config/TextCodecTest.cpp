#include <gtest/gtest.h>

#include "platform/TextCodec.h"

namespace {

TEST(TextCodec, ConvertsBothWaysAndEmptyStaysEmpty) {
    EXPECT_TRUE(ansi_to_wide(nullptr).isEmpty());
    EXPECT_TRUE(ansi_to_wide("").isEmpty());
    EXPECT_EQ("", wide_to_ansi(QString()));
    const QString title = QString::fromUtf8("极光谷 Aurora");
    EXPECT_EQ(title, ansi_to_wide(wide_to_ansi(title).c_str()));
    EXPECT_EQ(title, ansi_to_wide(wide_to_ansi(title, CP_UTF8).c_str(), CP_UTF8));
    // The length comes from the text: a NUL ends it.
    EXPECT_EQ(u"ab", ansi_to_wide("ab\0cd"));
}

}  // namespace
