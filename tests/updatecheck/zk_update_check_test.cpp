// The way into the update check: the updater tool's lookup and start, the fall-back to the own
// check, and the redirect file through which the tool finds the program.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>

#include "tests/support/recording_message_boxes.h"
#include "tests/support/temp_folder.h"
#include "tests/updatecheck/update_fakes.h"
#include "updatecheck/curl_downloader.h"
#include "updatecheck/tool_starter.h"
#include "updatecheck/zk_update_check.h"
#include "utility/zk_files.h"

namespace {

// Reads the whole file in binary. A file that cannot be opened gives an empty string.
std::string ReadBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Waits for a state that another process or thread brings about.
template <typename Condition>
bool Eventually(Condition condition)
{
    // Polls every 5 ms for up to 10 seconds.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

class UpdaterTool : public ::testing::Test
{
protected:
    // A stand-in for the tool: writes its working folder and arguments, one a line, beside itself.
    std::string InstallTool(const std::string& relative)
    {
        // The rename from ".tmp" to ".record" means a poller never sees a half-written record.
        const std::string path = root.Write(relative, "#!/bin/sh\n"
                                                      "{ pwd; for a in \"$@\"; do printf '%s\\n' \"$a\"; done; } "
                                                      "> \"$0.tmp\" && mv \"$0.tmp\" \"$0.record\"\n");
        chmod(path.c_str(), 0755);
        return path;
    }
    void RegisterInstallFolder(const std::string& folder)
    {
        // Writes an ini-form registry file with the install folder under the tool's uninstall key.
        // VISTALOOM_REGISTRY_FILE points the lookup at this file.
        root.Write("registry.ini",
                   "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\RaDirarov_is1]\n"
                   "InstallLocation=" +
                       folder + "\n");
    }
    bool Check(const std::string& folder, const std::string& options, const std::string& hint = "")
    {
        // The empty caption and the false flag leave the choice between tool and own check to the
        // lookup. Compare the forced call near the end of WithoutTheToolTheOwnCheckRunsQuietly.
        return ZK_CheckForUpdates(seams, "Vistaloom", folder, hint, options, "", false);
    }

    vl::test::TempFolder root;
    vl::test::ScopedEnv registry{"VISTALOOM_REGISTRY_FILE", root / "registry.ini"};
    vl::test::ScopedEnv cacheHome{"XDG_CACHE_HOME", root / "cache"};
    const std::string program = root.MakeFolder("program");
    const std::string install = root.MakeFolder("RaDirarov");
    vl::update::CurlDownloader downloader;
    vl::test::RecordingToolStarter starter;
    vl::test::RecordingResultDialog dialog;
    // The seams route downloads, tool starts and result dialogs to these members, so starts and
    // dialogs are recorded instead of run or shown.
    vl::update::UpdateCheckSeams seams{downloader, starter, dialog};
    vl::test::RecordingMessageBoxes boxes;
};

TEST_F(UpdaterTool, RegisteredCopyComesFirstThenTheProgramFolderForEachName)
{
    struct Case
    {
        std::vector<std::string> tools;
        std::string installLocation;
        std::string started;
    };
    const std::string registered = install + "/";
    // For each name, RiDezodira.exe before radirarov.exe, the registered folder is tried before
    // the program folder. An InstallLocation without its final slash does not lead to the
    // registered copy, and a program folder passed with its slash gives a double slash before the
    // name.
    for (const Case& c : {
             Case{{"RaDirarov/RiDezodira.exe", "program/RiDezodira.exe"}, registered, install + "/RiDezodira.exe"},
             Case{{"RaDirarov/RiDezodira.exe", "program/RiDezodira.exe"}, install, program + "//RiDezodira.exe"},
             Case{{"RaDirarov/radirarov.exe", "program/RiDezodira.exe"}, registered, program + "//RiDezodira.exe"},
             Case{{"RaDirarov/radirarov.exe", "program/radirarov.exe"}, registered, install + "/radirarov.exe"},
             Case{{"program/radirarov.exe"}, "", program + "//radirarov.exe"},
         }) {
        std::filesystem::remove_all(program);
        std::filesystem::remove_all(install);
        for (const std::string& tool : c.tools)
            InstallTool(tool);
        RegisterInstallFolder(c.installLocation);
        starter.starts.clear();
        EXPECT_TRUE(Check(program + "/", "-show"));
        ASSERT_EQ(starter.starts.size(), 1u);
        EXPECT_EQ(starter.starts[0].program, c.started) << c.installLocation;
        // The working folder is the program folder without its final slash.
        EXPECT_EQ(starter.starts[0].workingFolder, program);
    }
    EXPECT_TRUE(dialog.shown.empty());
}

TEST_F(UpdaterTool, CommandLineHoldsTheOptionsThenTheToolsOwnSwitches)
{
    InstallTool("program/RiDezodira.exe");
    const std::string hinted = InstallTool("elsewhere/RiDezodira.exe");
    Check(program, "");
    Check(program + "/", "-show -x");
    Check(program, "-show", hinted);             // the hint is the tool
    Check(program, "-show", root / "elsewhere"); // the hint is its folder
    ASSERT_EQ(starter.starts.size(), 4u);
    // With empty options, only the tool's three switches remain, and -scandir names the folder
    // without its slash.
    EXPECT_EQ(starter.starts[0].arguments, (std::vector<std::string>{"-check", "-closexits", "-scandir=" + program}));
    EXPECT_EQ(starter.starts[1].arguments,
              (std::vector<std::string>{"-show", "-x", "-check", "-closexits", "-scandir=" + program}));
    EXPECT_EQ(starter.starts[0].program, program + "/RiDezodira.exe");
    EXPECT_EQ(starter.starts[2].program, hinted);
    EXPECT_EQ(starter.starts[3].program, hinted);
}

TEST_F(UpdaterTool, EmptyOrDotFolderScansTheProgramsOwnFolder)
{
    const std::string own = ZK_GetProgramFolder();
    EXPECT_FALSE(Check("", "-show")); // no tool and no descriptor there: nothing happens
    // Relative tool paths count as there without looking.
    EXPECT_TRUE(Check(".", "-show"));
    EXPECT_TRUE(Check("..", "-show"));
    ASSERT_EQ(starter.starts.size(), 2u);
    EXPECT_EQ(starter.starts[0].program, "./RiDezodira.exe");
    EXPECT_EQ(starter.starts[0].workingFolder, own);
    EXPECT_EQ(starter.starts[0].arguments.back(), "-scandir=" + own);
    EXPECT_EQ(starter.starts[1].program, "../RiDezodira.exe");
    // own ends with a slash, so searching back from the character before it finds the slash before
    // the last folder, and cutting there gives the parent.
    EXPECT_EQ(starter.starts[1].workingFolder, own.substr(0, own.rfind('/', own.size() - 2)));
    EXPECT_TRUE(dialog.shown.empty() && boxes.requests.empty());
}

TEST_F(UpdaterTool, WithoutTheToolTheOwnCheckRunsQuietly)
{
    vl::test::WebSite site;
    root.Write("program/Vistaloom.qzupdate", "<WebPage>https://v.example/</WebPage>\n<VersionFileRemote>" +
                                                 site.Url("/v.txt") + "</VersionFileRemote>\n<Version>2.6</Version>\n");
    site.Page("/v.txt", "<Program_Version>2.6</Program_Version>\n");
    // An equal version makes the own check return false after one request, and it shows no dialog
    // and no message box.
    EXPECT_FALSE(Check(program + "/", "-show"));
    EXPECT_EQ(site.Paths(), (std::vector<std::string>{"/v.txt"}));
    EXPECT_TRUE(dialog.shown.empty());
    EXPECT_TRUE(boxes.requests.empty());

    // The tool is ignored when the own check is forced; a caption of "a" names the program.
    InstallTool("program/RiDezodira.exe");
    site.Page("/v.txt", "<Program_Version>2.7</Program_Version>\n");
    // The forced own check ignores the installed tool and finds 2.7, newer than 2.6, so the dialog
    // is shown.
    EXPECT_FALSE(ZK_CheckForUpdates(seams, "Vistaloom", program, "", "-show", "a", true));
    EXPECT_TRUE(starter.starts.empty());
    ASSERT_EQ(dialog.shown.size(), 1u);
    EXPECT_EQ(dialog.shown[0].caption, "Update Check for: Vistaloom");
}

TEST_F(UpdaterTool, RealStartRunsTheToolDirectlyInTheProgramFolderAndReapsIt)
{
    const std::string tool = InstallTool("program/RiDezodira.exe");
    vl::update::SpawnToolStarter spawner;
    const vl::update::UpdateCheckSeams real{downloader, spawner, dialog};
    // SpawnToolStarter really runs the script in place of the recording starter.
    EXPECT_TRUE(ZK_CheckForUpdates(real, "Vistaloom", program + "/", "", "-show", "", false));
    ASSERT_TRUE(Eventually([&] { return std::filesystem::exists(tool + ".record"); }));
    EXPECT_EQ(ReadBytes(tool + ".record"), program + "\n-show\n-check\n-closexits\n-scandir=" + program + "\n");
    // Nobody waits for the tool, yet it leaves no zombie behind.
    const pid_t pid = spawner.LastStarted();
    ASSERT_GT(pid, 0);
    // A zombie still answers signal 0, so ESRCH shows that the process was also reaped.
    EXPECT_TRUE(Eventually([&] { return kill(pid, 0) != 0 && errno == ESRCH; }));

    // A tool that cannot run still counts as handed over.
    chmod(tool.c_str(), 0644);
    // The tool file is no longer executable, yet the call returns true and falls back to no own
    // check.
    EXPECT_TRUE(ZK_CheckForUpdates(real, "Vistaloom", program, "", "-show", "", false));
    EXPECT_TRUE(dialog.shown.empty());
}

TEST(UpdaterRedirectFile, HoldsTheProgramFolderWithoutItsFinalSlashAndIsRewritten)
{
    vl::test::TempFolder data;
    vl::test::ScopedEnv dataHome("XDG_DATA_HOME", data.Path());
    const std::string file = data / "Quazelworks/RaDirarov/RedirectFiles/Vistaloom.qzupdateredirect";
    // The longer folder is written first, so the shorter content that follows proves that no
    // leftover bytes remain.
    ASSERT_TRUE(ZK_WriteUpdaterRedirectFile("Vistaloom", "/opt/a much longer folder/"));
    ASSERT_TRUE(ZK_WriteUpdaterRedirectFile("Vistaloom", "/opt/Vistaloom/"));
    EXPECT_EQ(ReadBytes(file), "/opt/Vistaloom");
    // A start that finds it as it should be writes nothing (a rewrite renames a new file in).
    struct stat before
    {};
    ASSERT_EQ(stat(file.c_str(), &before), 0);
    ASSERT_TRUE(ZK_WriteUpdaterRedirectFile("Vistaloom", "/opt/Vistaloom"));
    struct stat after
    {};
    ASSERT_EQ(stat(file.c_str(), &after), 0);
    // An unchanged inode shows that the file was not replaced.
    EXPECT_EQ(after.st_ino, before.st_ino);
}

TEST(UpdaterRedirectFile, AFailedRewriteKeepsTheFileWhole)
{
    vl::test::TempFolder data;
    vl::test::ScopedEnv dataHome("XDG_DATA_HOME", data.Path());
    const std::string file = data / "Quazelworks/RaDirarov/RedirectFiles/Vistaloom.qzupdateredirect";
    ASSERT_TRUE(ZK_WriteUpdaterRedirectFile("Vistaloom", "/opt/Vistaloom/"));
    // A child whose writes fail past 8 bytes, as on a full disk.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{8, 8};
        setrlimit(RLIMIT_FSIZE, &limit);
        _exit(ZK_WriteUpdaterRedirectFile("Vistaloom", "/opt/another folder/") ? 1 : 0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(ReadBytes(file), "/opt/Vistaloom");
    // Exactly one entry remains, so no temporary file is left beside the kept one.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(data / "Quazelworks/RaDirarov/RedirectFiles"),
                            std::filesystem::directory_iterator()),
              1);
}

TEST(UpdaterRedirectFile, FailsWhenTheFolderCannotBeMade)
{
    vl::test::TempFolder data;
    // A plain file sits where the data folder tree has to start, so the folder cannot be made.
    data.Write("Quazelworks", "a file where the folder should be");
    vl::test::ScopedEnv dataHome("XDG_DATA_HOME", data.Path());
    EXPECT_FALSE(ZK_WriteUpdaterRedirectFile("Vistaloom", "/opt/Vistaloom/"));
}

} // namespace
