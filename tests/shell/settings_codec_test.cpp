#include <gtest/gtest.h>

#include "shell/settings_ini.h"

TEST(SettingsCodec, TextForms)
{
    EXPECT_EQ(EncodeText(""), "");
    EXPECT_EQ(EncodeText("\\Books"), "\"\\Books\"");
    EXPECT_EQ(EncodeText("a$b\r\n"), "text:\"a$$b$0D$0A\"");
    EXPECT_EQ(*DecodeText("text:\"a$$b$0D$0A\""), "a$b\r\n");
    EXPECT_EQ(*DecodeText("\"x\""), "x");
    EXPECT_EQ(*DecodeText(""), "");
}
