// The kiosk locks over the tests' stand-in key-locking library: the calls and their order, the
// early stop, the release, where the library is looked for, and the failure boxes.
#include "platform/program_file.h"
#include "shell/kiosk.h"
#include "shell/program_ending.h"
#include "tests/support/recording_message_boxes.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

namespace {

const std::string kStandIn = VL_DWL_STANDIN_DIR "/full/dwlGina3.dll";
const std::string kStandInWithoutDisableKey = VL_DWL_STANDIN_DIR "/partial/dwlGina3.dll";

// The calls that locking the taskbar and the keys makes, with the two flags as the library gets them.
std::string LockCalls(int taskbar, int keys)
{
    const std::string t = std::to_string(taskbar), k = std::to_string(keys);
    return "wlIsItemDisabled 5\nwlDisableItem 5 " + t + "\nwlDisableItem 3 " + t + "\nwlDisableKey 0 0 8 " + k +
           "\nwlDisableKey 0 115 1 " + k + "\nwlDisableKey 0 9 1 " + k + "\nwlIsDwlInstalled\n";
}

// A program folder of its own, the stand-in's call log, and the boxes shown.
class KioskTest : public ::testing::Test
{
protected:
    KioskTest() { vl::SetProgramFilePath(program / "Vistaloom"); }
    ~KioskTest() override { vl::SetProgramFilePath(""); }

    // A copy of its own, so that every test loads a library with a fresh state.
    static void Place(const std::string& library, const std::string& destination)
    {
        std::filesystem::create_directories(std::filesystem::path(destination).parent_path());
        std::filesystem::copy_file(library, destination);
    }
    std::string TakeCalls()
    {
        std::ifstream in(logFile);
        std::string calls((std::istreambuf_iterator<char>(in)), {});
        std::filesystem::remove(logFile);
        return calls;
    }
    std::vector<std::string> BoxTexts() const
    {
        std::vector<std::string> texts;
        for (const vl::MessageRequest& request : boxes.requests) {
            EXPECT_EQ(request.title, "dWinlock Error");
            EXPECT_EQ(request.kind, vl::MessageKind::Error);
            texts.push_back(request.text);
        }
        return texts;
    }

    vl::test::TempFolder program;
    vl::test::TempFolder other;
    std::string logFile = other / "calls.log";
    vl::test::ScopedEnv log{"VL_DWL_LOG", logFile};
    vl::test::RecordingMessageBoxes boxes;
    DwlLibrary library;
    KioskLocks locks{library};
};

TEST_F(KioskTest, LocksGoToTheLibraryInOrderAndReleaseUndoesThemOnce)
{
    Place(kStandIn, program / "dwlGina3.dll");
    struct Case
    {
        bool taskbar, keys, cad;
    };
    for (const Case& c : {Case{true, true, false}, Case{false, true, false}, Case{true, false, true}}) {
        locks.Setup(QString::fromStdString(other.Path()));
        locks.ApplyLocks(c.taskbar, c.keys, c.cad);
        // The Ctrl+Alt+Del flag reaches nothing.
        EXPECT_EQ(TakeCalls(), LockCalls(c.taskbar, c.keys)) << c.taskbar << c.keys;
        locks.Release();
        locks.Release();
        EXPECT_EQ(TakeCalls(), "wlRestoreAll\n");
    }
    EXPECT_TRUE(boxes.requests.empty());
}

TEST_F(KioskTest, AnAlreadyHiddenTaskbarStopsTheLocksEarly)
{
    Place(kStandIn, program / "dwlGina3.dll");
    locks.Setup(QString::fromStdString(program.Path()));
    locks.ApplyLocks(true, true, false);
    EXPECT_EQ(TakeCalls(), LockCalls(1, 1));
    // Item 5 now reads as disabled: with the taskbar option on nothing further is set...
    locks.ApplyLocks(true, true, false);
    EXPECT_EQ(TakeCalls(), "wlIsItemDisabled 5\n");
    // ...and with it off the locks go on.
    locks.ApplyLocks(false, true, false);
    EXPECT_EQ(TakeCalls(), LockCalls(0, 1));
}

TEST_F(KioskTest, ReleasingLocksNeverEngagedCallsNothing)
{
    // Not even a load: no library anywhere would mean boxes.
    locks.Release();
    EXPECT_TRUE(boxes.requests.empty());
    Place(kStandIn, program / "dwlGina3.dll");
    locks.Release();
    EXPECT_EQ(TakeCalls(), "");
}

TEST_F(KioskTest, TheRememberedFolderIsSearchedSecond)
{
    Place(kStandIn, other / "lib/dwlGina3.dll");
    locks.Setup(QString::fromStdString(other / "lib"));
    locks.ApplyLocks(true, true, false);
    EXPECT_EQ(TakeCalls(), LockCalls(1, 1));
    EXPECT_TRUE(boxes.requests.empty());
}

TEST_F(KioskTest, AMissingLibraryShowsTheTwoBoxesOncePerRun)
{
    struct Case
    {
        std::string remembered;
        std::string lastPathTried;
    };
    for (const Case& c : {Case{"", program / "dwlGina3.dll"}, Case{other / "lib", other / "lib/dwlGina3.dll"},
                          Case{other / "lib/", other / "lib/dwlGina3.dll"}}) {
        DwlLibrary run;
        KioskLocks runLocks(run);
        boxes.requests.clear();
        runLocks.Setup(QString::fromStdString(c.remembered));
        runLocks.ApplyLocks(true, true, false);
        runLocks.ApplyLocks(true, true, false);
        runLocks.Release();
        EXPECT_EQ(run.DwlIsItemDisabled(5), 0); // tried again, silently
        EXPECT_EQ(BoxTexts(),
                  (std::vector<std::string>{"Could not load dwlgina3.dll library from '" + c.lastPathTried + "'.2",
                                            "Could not load dwlgina3.dll library"}));
    }
    EXPECT_EQ(TakeCalls(), "");
}

TEST_F(KioskTest, AFileThatIsNoLibraryIsReportedWithItsErrorCode)
{
    std::ofstream(program / "dwlGina3.dll") << "not a library";
    EXPECT_EQ(library.DwlInit(), 0);
    ASSERT_EQ(boxes.requests.size(), 2u);
    EXPECT_EQ(boxes.requests[0].text, "Could not load dwlgina3.dll library from '" + program / "dwlGina3.dll" + "'.8");
}

TEST_F(KioskTest, AMissingEntryIsNamedOnceAndNeverCalled)
{
    Place(kStandInWithoutDisableKey, program / "dwlGina3.dll");
    locks.Setup(QString::fromStdString(program.Path()));
    locks.ApplyLocks(true, true, false);
    locks.ApplyLocks(false, false, false);
    EXPECT_EQ(BoxTexts(), (std::vector<std::string>{"Could find method wlDisableKey"}));
    EXPECT_EQ(TakeCalls(), "wlIsItemDisabled 5\nwlDisableItem 5 1\nwlDisableItem 3 1\nwlIsDwlInstalled\n"
                           "wlIsItemDisabled 5\nwlDisableItem 5 0\nwlDisableItem 3 0\nwlIsDwlInstalled\n");
}

TEST_F(KioskTest, AnEndingWhileALoadBoxIsUpLoadsShowsAndLocksNothingFurther)
{
    // The session ends while the load's box is up: the shut-down's release runs in the box's loop.
    struct Case
    {
        const char* name;
        std::string library; // empty: none
        std::string box;
    };
    const Case cases[] = {
        {"library missing", "", "Could not load dwlgina3.dll library from '" + program / "dwlGina3.dll" + "'.2"},
        {"entry missing", kStandInWithoutDisableKey, "Could find method wlDisableKey"},
    };
    for (const Case& c : cases) {
        std::filesystem::remove(program / "dwlGina3.dll");
        if (!c.library.empty())
            Place(c.library, program / "dwlGina3.dll");
        ProgramEnding ending;
        DwlLibrary run;
        KioskLocks runLocks(run);
        boxes.requests.clear();
        boxes.whileShown = [&] {
            boxes.whileShown = nullptr;
            ProgramEnding::Begin();
            runLocks.Release();
        };
        runLocks.Setup(QString::fromStdString(program.Path()));
        runLocks.ApplyLocks(true, true, false);
        runLocks.ApplyLocks(true, true, false);
        runLocks.Release();
        EXPECT_EQ(BoxTexts(), std::vector<std::string>{c.box}) << c.name;
        // Nothing was locked, so nothing needs restoring.
        EXPECT_EQ(TakeCalls(), "") << c.name;
    }
}

// The system's library path is read when a process starts, so this case runs in a copy of this
// test program started with the stand-in's folder on it.
TEST_F(KioskTest, ALibraryOnlyOnTheSystemPathWorksAfterTheFirstBox)
{
    if (std::getenv("VL_KIOSK_BY_NAME_CHILD") != nullptr) {
        locks.Setup(QString::fromStdString(other.Path()));
        locks.ApplyLocks(true, false, false);
        EXPECT_EQ(TakeCalls(), LockCalls(1, 0));
        EXPECT_EQ(BoxTexts(), (std::vector<std::string>{"Could not load dwlgina3.dll library from '" +
                                                        other / "dwlGina3.dll" + "'.2"}));
        return;
    }
    Place(kStandIn, other / "system/dwlgina3.dll");
    vl::test::ScopedEnv path{"LD_LIBRARY_PATH", other / "system"};
    vl::test::ScopedEnv child{"VL_KIOSK_BY_NAME_CHILD", "1"};
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    std::string filter = "--gtest_filter=KioskTest.ALibraryOnlyOnTheSystemPathWorksAfterTheFirstBox";
    char* arguments[] = {const_cast<char*>(self.c_str()), filter.data(), nullptr};
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, self.c_str(), nullptr, nullptr, arguments, environ), 0);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

} // namespace
