/*
 * Tests the std::string path and file helpers: splitting and normalising path text without
 * touching the disk, matching folder lists, which paths are checked on disk, reading file heads
 * without blocking on special files, splitting a launch string through a caller's existence test,
 * copying, deleting and creating folders, the program folder, and registry reads served from the
 * file named by VISTALOOM_REGISTRY_FILE.
 */
#include "utility/zk_files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <vector>

#include "platform/program_file.h"
#include "tests/support/fifo_watch.h"
#include "tests/support/temp_folder.h"

namespace {

using vl::test::ScopedEnv;
using vl::test::TempFolder;

TEST(ZkPathTexts, SplitAndNormalise)
{
    struct Case
    {
        const char* path;
        const char* fileName;
        const char* parent;
        const char* normalised;
        const char* withSeparator;
        const char* stripped;
    };
    // Backslash counts as a separator when splitting, but only ZK_NormalizeFolderPath turns it
    // into "/". The file name keeps a final separator. A path with no parent returns itself as
    // parent, e.g. "file" gives "file". "/" survives stripping unchanged.
    const Case cases[] = {
        {"/a/b", "b", "/a", "/a/b", "/a/b/", "/a/b"},
        {"/a/b/", "b/", "/a", "/a/b", "/a/b/", "/a/b"},
        {"/a", "a", "/a", "/a", "/a/", "/a"},
        {"/", "/", "/", "/", "/", "/"},
        {"file", "file", "file", "file", "file/", "file"},
        {"", "", "", "", "", ""},
        {"C:\\x\\", "x\\", "C:", "C:/x", "C:\\x/", "C:\\x"},
        {"/x\\y/", "y/", "/x", "/x/y", "/x\\y/", "/x\\y"},
        {"http://host/page", "page", "http://host", "http://host/page", "http://host/page/", "http://host/page"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(ZK_ExtractFileName(c.path), c.fileName);
        EXPECT_EQ(ZK_ExtractParentPath(c.path), c.parent);
        std::string text = c.path;
        ZK_NormalizeFolderPath(text);
        EXPECT_EQ(text, c.normalised);
        text = c.path;
        ZK_EnsureTrailingBackslash(text);
        EXPECT_EQ(text, c.withSeparator);
        text = c.path;
        ZK_StripTrailingSlash(text);
        EXPECT_EQ(text, c.stripped);
    }
}

TEST(ZkPathTexts, EndingsAndLists)
{
    EXPECT_TRUE(ZK_PathEndsWith("/Pics/Junk", "/junk"));
    EXPECT_FALSE(ZK_PathEndsWith("/junk", "/junk"));
    EXPECT_FALSE(ZK_PathEndsWith("/Pics/Junk", "/JUNK"));
    // Entries are separated by "|" and trimmed of spaces. Final separators and backslashes don't
    // affect a match, but case does, and a sub folder of a listed folder does not count.
    EXPECT_TRUE(ZK_IsPathInList("/Pics/", "/other|  /Pics  "));
    EXPECT_TRUE(ZK_IsPathInList("\\Pics", "/x|/Pics/"));
    EXPECT_FALSE(ZK_IsPathInList("/Pics", "/pics")); // two folders on Linux
    EXPECT_FALSE(ZK_IsPathInList("/Pics/sub", "/Pics"));
    EXPECT_FALSE(ZK_IsPathInList("", "|"));
}

TEST(ZkFileTests, AbsolutePathsAskTheFileSystemOthersAreTakenAsPresent)
{
    TempFolder folder;
    const std::string file = folder.Write("present.txt", "x");
    struct Case
    {
        std::string path;
        bool unc;
        bool skip;
        bool fileExists;
        bool folderExists;
    };
    // Relative, drive-letter and network paths are not checked on disk: they count as existing
    // files but never as folders. "/\\server" starts with one slash and a backslash, so it is
    // absolute, checked, and absent.
    const Case cases[] = {
        {file, false, false, true, false},
        {folder.Path(), false, false, false, true},
        {folder.Path() + "/", false, false, false, true},
        {folder / "missing.txt", false, false, false, false},
        {"", false, false, false, false},
        {"readme.txt", false, true, true, false},
        {"C:\\Windows", false, true, true, false},
        {"/\\server", false, false, false, false},
        {"\\/server", false, true, true, false},
        {"//server/share", true, true, true, false},
        {"\\\\server\\share", true, true, true, false},
        {"//" + folder.Path(), true, true, true, false}, // a network path never counts as a folder
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(ZK_IsUncPath(c.path), c.unc);
        EXPECT_EQ(ZK_ShouldSkipFileCheck(c.path), c.skip);
        EXPECT_EQ(ZK_FileExists(c.path), c.fileExists);
        EXPECT_EQ(ZK_FolderExists(c.path), c.folderExists);
    }
}

TEST(ZkReadFileHead, ReadsRegularFilesOnlyAndNeverWaits)
{
    TempFolder folder;
    vl::test::FifoWatch fifo(folder / "fifo");
    std::string bytes = "stale";
    // A FIFO, a device, a folder, a missing path and an empty path are each refused, and the
    // output is emptied each time.
    for (const std::string& path :
         {fifo.Path(), std::string("/dev/zero"), folder.Path(), folder / "missing", std::string()}) {
        EXPECT_FALSE(ZK_ReadFileHead(path, 1000, bytes)) << path;
        EXPECT_EQ(bytes, "") << path;
        EXPECT_LT(ZK_OpenRegularFile(path), 0) << path;
    }
    EXPECT_FALSE(fifo.Finish()) << "the FIFO was waited on";

    // The file name holds a non-UTF-8 byte. A cap of 150000 returns exactly that many bytes; npos
    // returns all 200003.
    const std::string file = folder.Write("caf\xE9.txt", std::string(200000, 'x') + "end");
    EXPECT_TRUE(ZK_ReadFileHead(file, 150000, bytes));
    EXPECT_EQ(bytes, std::string(150000, 'x'));
    EXPECT_TRUE(ZK_ReadFileHead(file, std::string::npos, bytes));
    EXPECT_EQ(bytes.size(), 200003u);
    EXPECT_TRUE(ZK_ReadFileHead(folder.Write("empty", ""), 10, bytes));
    EXPECT_EQ(bytes, "");

    std::string lines;
    // With a cap of 4 bytes, only "caf\xE9" is read, and it gets CRLF. Unlike the QString version,
    // the byte is kept undecoded.
    EXPECT_TRUE(ZK_LoadTextFileLines(lines, folder.Write("lines", "caf\xE9\r\nb\n"), 4));
    EXPECT_EQ(lines, "caf\xE9\r\n");
    EXPECT_EQ(ZK_LoadFileHead(folder.Write("head", "caf\xE9\xC3\xA9\n\t")), "caf\xE9\xC3\xA9");
}

// A file is read at the size it has: a screen build reads a thousand folder scripts of a few bytes,
// and each cost a zero-filled 64 KiB block (an mmap and munmap) when files were read in fixed pieces.
TEST(ZkReadFileHead, SmallFilesAreReadAtTheirSize)
{
    TempFolder folder;
    // 70000 bytes is past 64 KiB. A capacity within 64 bytes of the size shows each buffer was
    // sized to its file.
    for (const std::size_t size : {std::size_t(0), std::size_t(11), std::size_t(5000), std::size_t(70000)}) {
        const std::string file = folder.Write("f" + std::to_string(size), std::string(size, 's'));
        std::string bytes;
        EXPECT_TRUE(ZK_ReadFileHead(file, std::string::npos, bytes));
        EXPECT_EQ(bytes, std::string(size, 's'));
        EXPECT_LE(bytes.capacity(), size + 64) << size;
        EXPECT_LE(ZK_LoadFileHead(file).capacity(), size + 64) << size;
    }
}

TEST(ZkSplitLaunchString, AsksWhoeverTellsFilesAboutEachPrefix)
{
    std::vector<std::string> asked;
    std::string program, arguments;
    // Prefixes are asked about from the whole line down, one word shorter each time. The first
    // true answer is the program, and what follows it is the arguments. If none answers true, the
    // whole line is the program.
    ZK_SplitLaunchString("run my tool -x", program, arguments, [&](const std::string& prefix) {
        asked.push_back(prefix);
        return prefix == "run my";
    });
    EXPECT_EQ(asked, (std::vector<std::string>{"run my tool -x", "run my tool", "run my"}));
    EXPECT_EQ(program, "run my");
    EXPECT_EQ(arguments, "tool -x");
    ZK_SplitLaunchString("a b", program, arguments, [](const std::string&) { return false; });
    EXPECT_EQ(program, "a b");
    EXPECT_EQ(arguments, "");
}

TEST(ZkFileOperations, CopyReplacesDeleteRemovesFilesOnly)
{
    TempFolder folder;
    const std::string source = folder.Write("a.txt", "new");
    const std::string target = folder.Write("b.txt", "old");
    // Copying replaces an existing target. A missing source and a copy onto itself fail.
    EXPECT_TRUE(ZK_CopyFile(source, target));
    std::ifstream copied(target);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(copied), {}), "new");
    EXPECT_FALSE(ZK_CopyFile(folder / "missing", folder / "c.txt"));
    EXPECT_FALSE(ZK_CopyFile(source, source));

    // A second delete of the same file fails, and a folder is never deleted.
    EXPECT_TRUE(ZK_DeleteFile(target));
    EXPECT_FALSE(ZK_DeleteFile(target));
    EXPECT_TRUE(ZK_UnlinkFile(source));
    folder.MakeFolder("sub");
    EXPECT_FALSE(ZK_DeleteFile(folder / "sub"));
}

TEST(ZkCreateDirectoryPath, CreatesEachMissingFolderInTurn)
{
    TempFolder folder;
    folder.MakeFolder("a");
    // Doubled and final slashes are accepted, and folders already present are skipped.
    EXPECT_TRUE(ZK_CreateDirectoryPath(folder / "a/b//c/"));
    EXPECT_TRUE(ZK_FolderExists(folder / "a/b/c"));
    EXPECT_TRUE(ZK_CreateDirectoryPath(folder / "a/b/c")); // all present

    // A long path: no fixed buffer limits it.
    std::string deep = folder.Path();
    for (int i = 0; i < 40; ++i)
        deep += "/folder_with_a_rather_long_name_" + std::to_string(i);
    EXPECT_GT(deep.size(), 1200u);
    EXPECT_TRUE(ZK_CreateDirectoryPath(deep));
    EXPECT_TRUE(ZK_FolderExists(deep));

    folder.Write("file", "");
    // Nothing can be made beneath a file, and a "//" network path is refused rather than created
    // from the root.
    EXPECT_FALSE(ZK_CreateDirectoryPath(folder / "file/sub"));
    EXPECT_FALSE(ZK_CreateDirectoryPath("//server/share/x")); // never created as "/server"
    EXPECT_FALSE(ZK_FolderExists("/server"));
}

TEST(ZkCreateDirectoryPath, RelativePathsGrowFromTheCurrentFolder)
{
    TempFolder folder;
    const auto previous = std::filesystem::current_path();
    std::filesystem::current_path(folder.Path());
    // The relative path grows from the current folder. The folder is restored before checking, so
    // a failure cannot leave the process elsewhere.
    EXPECT_TRUE(ZK_CreateDirectoryPath("./x/y"));
    std::filesystem::current_path(previous);
    EXPECT_TRUE(ZK_FolderExists(folder / "x/y"));
}

TEST(ZkProgramFolder, IsTheProgramFilesFolderWithAFinalSeparator)
{
    // The program folder is the program file's parent with a final "/". A sub folder name gets its
    // own "/", and a program at the root gives "/".
    vl::SetProgramFilePath("/opt/Vistaloom/ssVistaloom.scr");
    EXPECT_EQ(ZK_GetProgramFolder(), "/opt/Vistaloom/");
    EXPECT_EQ(ZK_GetProgramFolder("VlmMedia"), "/opt/Vistaloom/VlmMedia/");
    vl::SetProgramFilePath("/prog");
    EXPECT_EQ(ZK_GetProgramFolder(), "/");

    TempFolder folder;
    vl::SetProgramFilePath(folder / "Vistaloom");
    const auto previous = std::filesystem::current_path();
    ZK_SetCurrentDirToProgramFolder();
    EXPECT_TRUE(std::filesystem::equivalent(std::filesystem::current_path(), folder.Path()));
    std::filesystem::current_path(previous);
    vl::SetProgramFilePath("");
}

TEST(ZkRegReadString, ReadsTheMachineKeyFromTheKeyFile)
{
    TempFolder folder;
    // The key file is INI text: the section names the full HKEY_LOCAL_MACHINE key path, and a key
    // not present reads as "".
    ScopedEnv file("VISTALOOM_REGISTRY_FILE",
                   folder.Write("registry.ini",
                                "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\"
                                "Vistaloom_is1]\nInstallLocation=/opt/Vistaloom/\n"));
    EXPECT_EQ(
        ZK_RegReadString("SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Vistaloom_is1", "InstallLocation"),
        "/opt/Vistaloom/");
    EXPECT_EQ(ZK_RegReadString("SOFTWARE\\Nothing", "InstallLocation"), "");
}

} // namespace
