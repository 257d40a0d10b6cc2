/*
 * Checks how launch text has its percent words turned into paths. A fixture pins the program path,
 * HOME and the Windows-style variables so each expected path can be written from the temporary
 * home. Table words, program words, environment words and the single-word helpers are each tested
 * against those fixed values.
 */
#include "utility/zk_placeholders.h"

#include <gtest/gtest.h>

#include "platform/program_file.h"
#include "platform/special_folders.h"
#include "tests/support/temp_folder.h"

namespace {

using vl::test::ScopedEnv;

class ZkPlaceholdersTest : public ::testing::Test
{
protected:
    // `%APPDIR%` and `%APPDRIVE%` come from this path: its folder is /opt/Vistaloom and its root
    // is /. The destructor clears it so later tests do not inherit it.
    ZkPlaceholdersTest() { vl::SetProgramFilePath("/opt/Vistaloom/Vistaloom"); }
    ~ZkPlaceholdersTest() override { vl::SetProgramFilePath(""); }

    vl::test::TempFolder home;
    ScopedEnv homeVariable{"HOME", home.Path()};
    // With XDG_CONFIG_HOME, XDG_DATA_HOME and APPDATA unset, the config, data and application
    // words fall back to folders under the temporary HOME. WinDir is also unset, so it expands to
    // nothing.
    ScopedEnv configHome{"XDG_CONFIG_HOME", std::nullopt};
    ScopedEnv dataHome{"XDG_DATA_HOME", std::nullopt};
    ScopedEnv appData{"APPDATA", std::nullopt};
    ScopedEnv systemRoot{"SystemRoot", "/win"};
    ScopedEnv winDir{"WinDir", std::nullopt};
};

TEST_F(ZkPlaceholdersTest, TableWordsBecomeFolders)
{
    struct Case
    {
        std::string text;
        std::string expanded;
        bool replaced;
    };
    // Only the exact spelling or all capitals of a table word is matched, so `%mydocuments%`
    // stays. In the last two cases, a stray percent sign or an unknown word leaves even `%APPDIR%`
    // in place and gives false.
    const Case cases[] = {
        {"no words", "no words", false},
        {"%SystemRoot%\\x %WinDir%|", "/win\\x |", true},
        {"%MyDocuments%/a %MYDOCUMENTS%", home / "Documents/a " + home / "Documents", true},
        {"%MyPictures%|%MYPICTURES%", home / "Pictures|" + home / "Pictures", true},
        {"%APPDATA%/x", home / ".config/x", true},
        {"%COMMONAPPDATA%", home / ".local/share", true},
        {"%PROFILE%", home.Path(), true},
        {"%ProgramFiles%/App %ProgramFilesX86%", "/opt/App /opt", true},
        {"%StartMenu%", home / ".local/share/applications", true},
        {"[%Drives%][%Favorites%][%SystemDirectory%]", "[][][]", true},
        {"%mydocuments%", "%mydocuments%", false},
        {"%APPDIR%/x", "/opt/Vistaloom/x", true},
        {"%APPDRIVE%srv", "/srv", true},
        {"50% of %APPDIR%", "50% of %APPDIR%", false},
        {"%UNKNOWN% %APPDIR%", "%UNKNOWN% %APPDIR%", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::string text = c.text;
        EXPECT_EQ(ZK_LaunchFileReplaceEnvVars(text), c.replaced);
        EXPECT_EQ(text, c.expanded);
    }
}

// `%APPDIR%` is replaced in at most 26 passes, so 30 copies leave 4 untouched while the call still
// reports true. Empty text gives false.
TEST_F(ZkPlaceholdersTest, ProgramWordsStopAfterTwentySixPasses)
{
    std::string text;
    for (int i = 0; i < 30; ++i)
        text += "%APPDIR%";
    EXPECT_TRUE(ZK_LaunchFileReplace_Specials(text));
    std::string expected;
    for (int i = 0; i < 26; ++i)
        expected += "/opt/Vistaloom";
    for (int i = 0; i < 4; ++i)
        expected += "%APPDIR%";
    EXPECT_EQ(text, expected);

    std::string empty;
    EXPECT_FALSE(ZK_LaunchFileReplace_Specials(empty));
}

TEST_F(ZkPlaceholdersTest, EnvironmentWordsExpandBeforeTheTable)
{
    ScopedEnv variable("VL_TEST_FOLDER", "/data/set");
    ScopedEnv empty("VL_TEST_EMPTY", "");
    EXPECT_EQ(ZK_ExpandPlaceholders("plain"), "plain");
    EXPECT_EQ(ZK_ExpandPlaceholders("%VL_TEST_FOLDER%/x%VL_TEST_EMPTY%"), "/data/set/x");
    EXPECT_EQ(ZK_ExpandPlaceholders("50% of %VL_TEST_FOLDER%"), "50% of /data/set");
    // Unset names, doubled percents and a lone percent sign pass through unchanged rather than
    // being removed.
    EXPECT_EQ(ZK_ExpandPlaceholders("100%% %VL_UNSET_NAME% %"), "100%% %VL_UNSET_NAME% %");
    // APPDATA is unset by the fixture, so the table's fallback under HOME applies. Inside the
    // block, a set value wins.
    EXPECT_EQ(ZK_ExpandPlaceholders("%APPDATA%/Vistaloom"), home / ".config/Vistaloom");
    {
        ScopedEnv appDataSet("APPDATA", "/roaming");
        EXPECT_EQ(ZK_ExpandPlaceholders("%APPDATA%/Vistaloom"), "/roaming/Vistaloom");
    }
    // A long value: no fixed buffer cuts it.
    ScopedEnv longValue("VL_TEST_LONG", std::string(6000, 'y'));
    EXPECT_EQ(ZK_ExpandPlaceholders("%VL_TEST_LONG%%APPDIR%"), std::string(6000, 'y') + "/opt/Vistaloom");
}

TEST_F(ZkPlaceholdersTest, SpecialFolderHelpers)
{
    EXPECT_EQ(ZK_GetSpecialFolderPath(vl::csidl::kPersonal, "/x"), home / "Documents/x");
    // Drives maps to no folder, so only the suffix is returned.
    EXPECT_EQ(ZK_GetSpecialFolderPath(vl::csidl::kDrives, "/x"), "/x");

    std::string text = "a %Drives% b %Drives%";
    // The second folder is used when the first gives nothing, so both words become the home path.
    EXPECT_TRUE(ZK_ReplaceSpecialFolderPlaceholder(text, "%Drives%", vl::csidl::kDrives, vl::csidl::kProfile));
    EXPECT_EQ(text, "a " + home.Path() + " b " + home.Path());
    text = "none";
    EXPECT_FALSE(ZK_ReplaceSpecialFolderPlaceholder(text, "%Drives%", vl::csidl::kDrives, -1));

    text = "%SystemRoot%%SystemRoot%";
    EXPECT_TRUE(ZK_ReplaceEnvVarPlaceholder(text, "%SystemRoot%"));
    EXPECT_EQ(text, "/win/win");
    // `%%` names no variable and changes nothing, so the call gives false.
    EXPECT_FALSE(ZK_ReplaceEnvVarPlaceholder(text, "%%"));
}

} // namespace
