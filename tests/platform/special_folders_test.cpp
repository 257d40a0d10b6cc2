/*
 * Checks how csidl folder numbers map to folders on this system. Each test gets a temporary HOME
 * with a trailing slash and the XDG base variables unset. The tests check the defaults under HOME,
 * the XDG variables and user-dirs.dirs entries that override them, and that relative or empty XDG
 * values fall back to the defaults.
 */
#include "platform/special_folders.h"

#include <gtest/gtest.h>

#include "tests/support/temp_folder.h"

namespace {

using vl::test::ScopedEnv;

class SpecialFoldersTest : public ::testing::Test
{
protected:
    // Fields are built in declaration order, so the folder exists before HOME points at it, and
    // the variables are restored before the folder is destroyed.
    vl::test::TempFolder home;
    // The trailing slash checks that HomeFolder returns the path without it.
    ScopedEnv homeVariable{"HOME", home.Path() + "/"};
    ScopedEnv configHome{"XDG_CONFIG_HOME", std::nullopt};
    ScopedEnv dataHome{"XDG_DATA_HOME", std::nullopt};
    ScopedEnv cacheHome{"XDG_CACHE_HOME", std::nullopt};
};

TEST_F(SpecialFoldersTest, DefaultsUnderHomeWithoutXdgSettings)
{
    EXPECT_EQ(vl::HomeFolder(), home.Path());
    EXPECT_EQ(vl::SpecialFolderPath(vl::csidl::kPersonal), home / "Documents");
    EXPECT_EQ(vl::SpecialFolderPath(vl::csidl::kMyPictures), home / "Pictures");
    EXPECT_EQ(vl::SpecialFolderPath(vl::csidl::kAppData), home / ".config");
    EXPECT_EQ(vl::SpecialFolderPath(vl::csidl::kLocalAppData), home / ".local/share");
    // Common and local app data both map to the per-user data folder.
    EXPECT_EQ(vl::SpecialFolderPath(vl::csidl::kCommonAppData), home / ".local/share");
    EXPECT_EQ(vl::SpecialFolderPath(vl::csidl::kInternetCache), home / ".cache");
    EXPECT_EQ(vl::SpecialFolderPath(vl::csidl::kStartMenu), home / ".local/share/applications");
    EXPECT_EQ(vl::SpecialFolderPath(vl::csidl::kProfile), home.Path());
    EXPECT_EQ(vl::SpecialFolderPath(vl::csidl::kProgramFiles), "/opt");
    EXPECT_EQ(vl::SpecialFolderPath(vl::csidl::kProgramFilesX86), "/opt");
    // Numbers with no counterpart here give an empty path, including one outside the named set.
    for (int none : {vl::csidl::kSystem, vl::csidl::kFavorites, vl::csidl::kDrives, 0x7F})
        EXPECT_EQ(vl::SpecialFolderPath(none), "") << none;
}

TEST_F(SpecialFoldersTest, XdgVariablesAndUserDirsFileWin)
{
    ScopedEnv config("XDG_CONFIG_HOME", home / "cfg/");
    ScopedEnv data("XDG_DATA_HOME", home / "data");
    ScopedEnv cache("XDG_CACHE_HOME", home / "cache/");
    // The file is read from the XDG config folder. It mixes CRLF and LF line ends, has $HOME
    // expanded and a trailing slash dropped, and keeps a quoted absolute path with spaces and
    // non-ASCII text as it is.
    home.Write("cfg/user-dirs.dirs", "# written by xdg-user-dirs-update\r\n"
                                     "XDG_DESKTOP_DIR=\"$HOME/Desktop\"\r\n"
                                     "XDG_DOCUMENTS_DIR=\"$HOME/Dokumente/\"\r\n"
                                     "XDG_PICTURES_DIR=\"/srv/pictures of josé\"\n");
    EXPECT_EQ(vl::SpecialFolderPath(vl::csidl::kAppData), home / "cfg");
    // Once XDG_DATA_HOME is set, common app data follows it too.
    EXPECT_EQ(vl::SpecialFolderPath(vl::csidl::kCommonAppData), home / "data");
    EXPECT_EQ(vl::SpecialFolderPath(vl::csidl::kInternetCache), home / "cache");
    EXPECT_EQ(vl::SpecialFolderPath(vl::csidl::kPersonal), home / "Dokumente");
    EXPECT_EQ(vl::SpecialFolderPath(vl::csidl::kMyPictures), "/srv/pictures of josé");
}

TEST_F(SpecialFoldersTest, RelativeXdgValuesAreIgnored)
{
    ScopedEnv config("XDG_CONFIG_HOME", "relative/cfg");
    // An empty value is ignored in the same way as a relative one.
    ScopedEnv data("XDG_DATA_HOME", "");
    EXPECT_EQ(vl::SpecialFolderPath(vl::csidl::kAppData), home / ".config");
    EXPECT_EQ(vl::SpecialFolderPath(vl::csidl::kLocalAppData), home / ".local/share");
}

} // namespace
