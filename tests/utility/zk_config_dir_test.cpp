/*
 * Tests how ZK_GetConfigDirectory picks the settings folder from a control file beside the program
 * (ConfigDir.ini, else ConfigDir_Default.ini) and its PORTABLE and CONFIGDIR keys, placeholders
 * such as %APPDATA%, %APPDIR% and %EXEDIR%, and its fall-backs to the documents folder or the
 * program folder. The fixture points the program path into a temporary folder, pins HOME and
 * clears the XDG and APPDATA variables, so every expected folder is built from that one temporary
 * root. The file also tests the helpers the lookup leans on: key reading, the writability probe,
 * seeding a data file into the config folder and removing a VirtualStore copy.
 */
#include "utility/zk_config_dir.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/program_file.h"
#include "tests/support/temp_folder.h"
#include "utility/zk_files.h"

namespace {

using vl::test::ScopedEnv;
namespace fs = std::filesystem;

const std::string kAppName = "Vistaloom";
const std::string kSubPath = "Quazelworks/Vistaloom";

class ZkConfigDirTest : public ::testing::Test
{
protected:
    // The program path names a file inside exeFolder, so the control files written there are the
    // ones the lookup reads. The destructor clears it again so that no later test sees this
    // folder.
    ZkConfigDirTest() { vl::SetProgramFilePath(exeFolder + "Vistaloom"); }
    ~ZkConfigDirTest() override { vl::SetProgramFilePath(""); }

    // The first argument is always empty here, and create defaults to true, which the checks that
    // the chosen folder exists depend on.
    bool Resolve(std::string& dir, bool& portable, bool create = true)
    {
        return ZK_GetConfigDirectory("", dir, create, kAppName, kSubPath, portable);
    }

    // Members are initialised in declaration order, so root must stay first: every path below is
    // built from it. exeFolder ends in "/", which is why some expected folders below contain "//".
    vl::test::TempFolder root;
    std::string exeFolder = root.MakeFolder("program files/prog") + "/";
    std::string home = root.MakeFolder("home");
    std::string documentsDefault = home + "/Documents/" + kSubPath + "/";
    // HOME points at the temporary home and the other three variables are unset for the test's
    // lifetime, so %APPDATA% resolves to home + "/.config", as the cases show.
    ScopedEnv homeVariable{"HOME", home};
    ScopedEnv configHome{"XDG_CONFIG_HOME", std::nullopt};
    ScopedEnv dataHome{"XDG_DATA_HOME", std::nullopt};
    ScopedEnv appData{"APPDATA", std::nullopt};
};

TEST_F(ZkConfigDirTest, ControlFileForms)
{
    struct Case
    {
        std::string content;
        std::string dir;
        bool portable;
    };
    const std::string absolute = root / "elsewhere/cfg";
    // Only "false" in all lower or all upper case turns PORTABLE off; any other value, even empty,
    // "0" or "False", turns it on. A relative CONFIGDIR grows from the program folder; %APPDATA%
    // alone gets kSubPath appended. A quoted absolute value and a "//" network path fall back to
    // documents. In the long case, the "//" line and the lower-case key are ignored, spaces around
    // "=" and the value are trimmed, and the first CONFIGDIR wins over the later "/x".
    const Case cases[] = {
        {"", documentsDefault, false},
        {"PORTABLE\n", exeFolder, true},
        {"PORTABLE=false\n", documentsDefault, false},
        {"PORTABLE=FALSE\r\n", documentsDefault, false},
        {"PORTABLE=False\n", exeFolder, true},
        {"PORTABLE=0\n", exeFolder, true},
        {"PORTABLE=1\n", exeFolder, true},
        {"PORTABLE=\n", exeFolder, true},
        {"CONFIGDIR=.", exeFolder, false},
        {"CONFIGDIR=.\\cfg\r\n", exeFolder + "/cfg/", false},
        {"CONFIGDIR=./cfg\n", exeFolder + "/cfg/", false},
        {"CONFIGDIR=%APPDATA%\n", home + "/.config/" + kSubPath + "/", false},
        {"CONFIGDIR=%APPDATA%/Vistaloom\n", home + "/.config/Vistaloom/", false},
        {"CONFIGDIR=%APPDIR%/cfg\n", exeFolder + "cfg/", false},
        {"CONFIGDIR=%EXEDIR%\n", exeFolder, false},
        {"CONFIGDIR=\n", documentsDefault, false},
        {"PORTABLE\nCONFIGDIR=\n", exeFolder, true},
        {"CONFIGDIR=\"" + absolute + "\"\n", documentsDefault, false},
        {"CONFIGDIR=" + absolute + "\n", absolute + "/", false},
        {"CONFIGDIR=//server/share/cfg\n", documentsDefault, false},
        {"// CONFIGDIR=/nowhere\nconfigdir=/nowhere\nCONFIGDIR = " + absolute + " \nCONFIGDIR=/x\n", absolute + "/",
         false},
        {"CONFIGDIR=" + root / "josé" + "\n", root / "josé/", false},
    };
    // Each case overwrites the same control file; binary mode keeps the "\r\n" endings exactly as
    // written.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.content);
        std::ofstream(exeFolder + "ConfigDir.ini", std::ios::binary) << c.content;
        std::string dir;
        // Starting from the opposite of the expected flag proves Resolve set it rather than
        // leaving it alone.
        bool portable = !c.portable;
        EXPECT_TRUE(Resolve(dir, portable));
        EXPECT_EQ(dir, c.dir);
        EXPECT_EQ(portable, c.portable);
        EXPECT_TRUE(ZK_FolderExists(dir));
    }
}

TEST_F(ZkConfigDirTest, ControlFileChoiceAndMissingFiles)
{
    std::string dir;
    bool portable = true;
    EXPECT_TRUE(Resolve(dir, portable)); // neither file: the documents folder
    EXPECT_EQ(dir, documentsDefault);
    EXPECT_FALSE(portable);

    // With no ConfigDir.ini, the default file is read instead.
    std::ofstream(exeFolder + "ConfigDir_Default.ini") << "PORTABLE\n";
    EXPECT_TRUE(Resolve(dir, portable));
    EXPECT_EQ(dir, exeFolder);
    EXPECT_TRUE(portable);

    std::ofstream(exeFolder + "ConfigDir.ini") << "CONFIGDIR=%APPDATA%\n";
    EXPECT_TRUE(Resolve(dir, portable)); // ConfigDir.ini first, the default file is not read
    EXPECT_EQ(dir, home + "/.config/" + kSubPath + "/");
    EXPECT_FALSE(portable);
}

TEST_F(ZkConfigDirTest, FolderWordThatAlreadyNamesTheProgramGetsNoSubPath)
{
    // The folder's own name already contains the program's name, so kSubPath is not appended to
    // it.
    ScopedEnv config("XDG_CONFIG_HOME", root / "Vistaloom-settings");
    std::ofstream(exeFolder + "ConfigDir.ini") << "CONFIGDIR=%APPDATA%\n";
    std::string dir;
    bool portable = false;
    EXPECT_TRUE(Resolve(dir, portable));
    EXPECT_EQ(dir, root / "Vistaloom-settings/");
}

TEST_F(ZkConfigDirTest, UnwritableOrUncreatedFolderFallsBackToDocuments)
{
    std::string dir;
    bool portable = false;
    // /proc cannot be written, so the lookup falls back to documents.
    std::ofstream(exeFolder + "ConfigDir.ini") << "CONFIGDIR=/proc\n";
    EXPECT_FALSE(Resolve(dir, portable)); // the documents folder is not created by the fallback
    EXPECT_EQ(dir, documentsDefault);
    // Once the documents folder exists, the same fall-back reports success.
    fs::create_directories(documentsDefault);
    EXPECT_TRUE(Resolve(dir, portable));
    EXPECT_EQ(dir, documentsDefault);

    std::ofstream(exeFolder + "ConfigDir.ini") << "CONFIGDIR=" << root / "not/made"
                                               << "\n";
    // With create false, the missing folder is not made, so the lookup falls back to documents,
    // which now exists.
    EXPECT_TRUE(Resolve(dir, portable, false));
    EXPECT_EQ(dir, documentsDefault);
    EXPECT_FALSE(ZK_FolderExists(root / "not"));
}

TEST_F(ZkConfigDirTest, QuotesAndBackslashesInTheFolderValue)
{
    // The program runs in its own folder, where a relative folder would be made.
    const fs::path previous = fs::current_path();
    // The current folder is the program folder, so a value taken as a relative name would create a
    // folder there, where the final scan looks.
    fs::current_path(exeFolder);
    fs::create_directories(documentsDefault); // the fall-back does not make it
    struct Case
    {
        std::string content;
        std::string dir;
    };
    // A quoted value is rejected and falls back to documents. Backslashes in the other two values
    // become separators, one folder per part.
    const Case cases[] = {
        {"CONFIGDIR=\"My Settings\"\n", documentsDefault},
        {"CONFIGDIR=%APPDATA%\\Mine\n", home + "/.config/Mine/"},
        {"CONFIGDIR=.\\cfg\\sub\n", exeFolder + "/cfg/sub/"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.content);
        std::ofstream(exeFolder + "ConfigDir.ini", std::ios::binary) << c.content;
        std::string dir;
        bool portable = false;
        EXPECT_TRUE(Resolve(dir, portable));
        EXPECT_EQ(dir, c.dir);
        EXPECT_TRUE(ZK_FolderExists(dir));
    }
    // The current folder is restored before the scan, so a failed expectation above cannot leave
    // the process in the program folder.
    fs::current_path(previous);
    // No folder took a quote or a backslash into its name.
    for (const std::string& folder : {exeFolder, home, home + "/.config"})
        for (const auto& entry : fs::directory_iterator(folder)) {
            const std::string name = entry.path().filename().string();
            EXPECT_EQ(name.find_first_of("\"\\"), std::string::npos) << name;
        }
}

TEST_F(ZkConfigDirTest, PortableFolderIsTheFallBackForAFolderThatCannotBeMade)
{
    // Beneath a plain file no folder can be made, not even by root.
    const std::string file = root.Write("plain.txt", "x");
    // CONFIGDIR cannot be made beneath a file, so PORTABLE decides the result: the program folder,
    // with portable set.
    std::ofstream(exeFolder + "ConfigDir.ini") << "PORTABLE\nCONFIGDIR=" << file << "/cfg\n";
    std::string dir;
    bool portable = false;
    EXPECT_TRUE(Resolve(dir, portable));
    EXPECT_TRUE(portable);
    EXPECT_EQ(dir, exeFolder);
}

TEST(ZkReadKeyValueFromFile, LinesOfTheControlFile)
{
    vl::test::TempFolder folder;
    const std::string longValue(5000, 'v');
    const std::string file = folder.Write("ConfigDir.ini", "a\n"
                                                           "//KEY=commented\n"
                                                           "QUOTED = \"x=y\" \r\n"
                                                           "BARE\n"
                                                           "LONG=" +
                                                               longValue +
                                                               "\n"
                                                               "KEY=first\n"
                                                               "KEY=second\n"
                                                               "ACCENT=josé\t \n"
                                                               "LAST=no line end");
    struct Case
    {
        const char* key;
        bool found;
        std::string value;
    };
    // Keys match case-sensitively, and the first line for a key wins. Trailing spaces, tabs and CR
    // are trimmed, while quotes and inner "=" are kept. A lone key reads as an empty value, and a
    // final line without an end is still read. The lone line "a" is not found.
    const Case cases[] = {
        {"KEY", true, "first"},    {"QUOTED", true, "\"x=y\""}, {"BARE", true, ""},
        {"LONG", true, longValue}, {"ACCENT", true, "josé"},    {"LAST", true, "no line end"},
        {"a", false, ""},          {"key", false, ""},          {"MISSING", false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        // On every miss, the stale value must come back emptied.
        std::string value = "stale";
        EXPECT_EQ(ZK_ReadKeyValueFromFile(file, c.key, value), c.found);
        EXPECT_EQ(value, c.value);
    }
    std::string value = "stale";
    EXPECT_FALSE(ZK_ReadKeyValueFromFile(folder / "missing.ini", "KEY", value));
    EXPECT_EQ(value, "");
}

TEST(ZkIsFolderWritable, ProbesWithAFreshFileAndLeavesNothing)
{
    vl::test::TempFolder folder;
    vl::test::TempFolder outside;
    // A link planted under the old fixed probe name must not be followed.
    fs::create_symlink(outside / "victim", folder / "testing_configdir_writability.dat");
    // The probe accepts the folder with or without a final separator.
    EXPECT_TRUE(ZK_IsFolderWritable(folder.Path()));
    EXPECT_TRUE(ZK_IsFolderWritable(folder.Path() + "/"));
    // The link's target was never created, so the probe did not write through the planted link.
    EXPECT_FALSE(fs::exists(outside / "victim"));
    int entries = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(folder.Path()))
        ++entries;
    // Only the planted link remains, so each probe removed its own file.
    EXPECT_EQ(entries, 1);

    // A missing folder, an unwritable one and an empty path all report false.
    EXPECT_FALSE(ZK_IsFolderWritable(folder / "missing"));
    EXPECT_FALSE(ZK_IsFolderWritable("/proc"));
    EXPECT_FALSE(ZK_IsFolderWritable(""));
}

TEST_F(ZkConfigDirTest, DataFileSeedsTheConfigFolderOnce)
{
    const std::string configDir = root / "cfg/sub";
    // With no source file, the call succeeds but creates nothing, not even the target folder.
    EXPECT_TRUE(ZK_CopyDataFileToConfigDir("", "Vistaloom.ini", configDir, true)); // no source
    EXPECT_FALSE(ZK_FolderExists(configDir));

    std::ofstream(exeFolder + "Vistaloom.ini") << "seed";
    // The same call fails while the last argument is false and succeeds once it is true; the
    // copied content is checked next.
    EXPECT_FALSE(ZK_CopyDataFileToConfigDir("", "Vistaloom.ini", configDir, false));
    EXPECT_TRUE(ZK_CopyDataFileToConfigDir("", "Vistaloom.ini", configDir, true));
    std::ifstream copied(configDir + "/Vistaloom.ini");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(copied), {}), "seed");

    // An existing target is never overwritten, and a target folder with a final separator works
    // the same.
    std::ofstream(configDir + "/Vistaloom.ini") << "user settings";
    EXPECT_TRUE(ZK_CopyDataFileToConfigDir(exeFolder, "Vistaloom.ini", configDir + "/", true));
    std::ifstream kept(configDir + "/Vistaloom.ini");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "user settings");

    // Copying a file onto itself, with source and target the same folder, still counts as done.
    EXPECT_TRUE(ZK_CopyDataFileToConfigDir(exeFolder, "Vistaloom.ini", exeFolder, true));
}

TEST_F(ZkConfigDirTest, SeedCopyCutShortLeavesNothingBehind)
{
    const std::string configDir = root.MakeFolder("cfg") + "/";
    std::ofstream(exeFolder + "Vistaloom.ini") << std::string(256 * 1024, 's');
    // The disk fills up halfway through the copy: a file size limit in a child process of its own
    // fails the writes past 64 KiB as a full disk does.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // SIGXFSZ is ignored so that writes past the limit fail with an error instead of killing
        // the child. The child's exit status then carries the result: 0 means the copy reported
        // failure.
        signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{64 * 1024, 64 * 1024};
        setrlimit(RLIMIT_FSIZE, &limit);
        _exit(ZK_CopyDataFileToConfigDir(exeFolder, "Vistaloom.ini", configDir, true) ? 1 : 0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the failed copy was reported as done";
    // No cut-short settings, and no temporary file: the next start tries again and succeeds.
    EXPECT_TRUE(fs::is_empty(configDir));
    EXPECT_TRUE(ZK_CopyDataFileToConfigDir(exeFolder, "Vistaloom.ini", configDir, true));
    EXPECT_EQ(fs::file_size(configDir + "Vistaloom.ini"), 256u * 1024u);
}

TEST_F(ZkConfigDirTest, VirtualStoreCopyIsOnlyLookedForUnderProgramFiles)
{
    // ZK_OSIsVistaOrLater reports true on this platform.
    EXPECT_TRUE(ZK_OSIsVistaOrLater());
    // A path under the program folder has no VirtualStore copy, so nothing is removed.
    EXPECT_FALSE(ZK_RemoveVirtualStoreCopy(exeFolder + "Vistaloom.ini"));
    EXPECT_FALSE(ZK_RemoveVirtualStoreCopy("/opt/Vistaloom/Vistaloom.ini")); // nothing there
    const std::string copy = home + "/AppData/Local/VirtualStore/Program Files/Vistaloom/Vistaloom.ini";
    fs::create_directories(fs::path(copy).parent_path());
    std::ofstream(copy) << "stale";
    // The /opt program path maps to the VirtualStore path under HOME built above. The call returns
    // true only when it found a copy there and removed it.
    EXPECT_TRUE(ZK_RemoveVirtualStoreCopy("/opt/Vistaloom/Vistaloom.ini"));
    EXPECT_FALSE(fs::exists(copy));
}

} // namespace
