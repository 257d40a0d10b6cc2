// The real program's start-up under Xvfb, seen through its diagnostic log: the boxes it shows, the
// commands of a later start and a session end during a box, and what start-up logs, each in the
// order in which they come. The expected orders are those of a start-up that reads everything on
// the main thread, one step after the other: reading the books and the image folders beside other
// work must not move a box or a line.
#include "tests/shell/program_runner.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <gtest/gtest.h>

#include <csignal>

namespace {

const QString kStandInLibrary = VL_DWL_STANDIN_DIR "/full/dwlGina3.dll";
// Sample media folder in the source tree. Every case except the settings-chosen one links it
// beside the program as VlmMedia. That case builds a VlmMedia folder of its own instead.
const QString kSampleMedia = VL_SOURCE_DIR "/VlmMedia";

// The settings file sits under the runner's home. Three kinds make a folder at this path so that
// it cannot be read. Two kinds write the file with chosen options.
QString SettingsPath(const ProgramRunner& runner)
{
    return runner.Home() + "/Documents/Quazelworks/Vistaloom/Vistaloom.ini";
}

bool WriteFile(const QString& path, const QByteArray& bytes)
{
    // Parent folders are made first, because cases write into folders such as own/books that do
    // not exist yet. If mkpath fails, the open below fails too.
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    // Succeeds only when the whole buffer is written. A short write returns false, which stops the
    // case at the ASSERT around each call.
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// The log lines whose order start-up keeps: boxes, commands of a later start, the session end and
// what start-up itself logs, up to the line that begins with `last` (to the end when empty). The timings keep their place, not
// their figures.
QStringList StartUpLines(const QString& log, const QString& last)
{
    // Static, so the pattern is compiled once for all cases. The ^ anchor means a prefix must open
    // the line, so text quoted inside another line is not kept.
    static const QRegularExpression kept(
        "^(Message: |Looking for a running copy|Second start: |Session ending|ShutDown|Timing: books [0-9]|"
        "Timing: folder scan [0-9]|Images found in |Relayout: |AdvanceScreen|Quote cell: |wl)");
    QStringList lines;
    // Splitting leaves an empty entry after the final newline, and the pattern never matches it.
    for (const QString& line : log.split('\n')) {
        if (!kept.match(line).hasMatch())
            continue;
        // Fields 0 to -3 drop the last two space-separated fields. For example, "Timing: books 42
        // ms" would become "Timing: books", which is the form the expected lists use.
        if (line.startsWith("Timing: "))
            lines << line.section(' ', 0, -3); // without the figure
        else if (line.startsWith("Quote cell: "))
            lines << "Quote cell: " + line.section("] ", 2); // without the random place
        else
            lines << line;
        // The stop line is checked after it is appended, so it stays in the result. Anything
        // logged later, such as the ShutDown caused by terminate, is left out.
        if (!last.isEmpty() && line.startsWith(last))
            break;
    }
    return lines;
}

// Presses a key in the window of this title, again only when the window is still there a while
// later (a key that comes before the window takes input is lost).
void PressUntilGone(const QString& title, const QString& key)
{
    // The window id is fixed before the loop, so success means this very window is gone, not
    // merely that no window with the title can be found.
    const qulonglong window = ProgramRunner::FindWindow(title);
    ASSERT_NE(window, 0u) << title.toStdString();
    // Makes up to ten presses. Each is followed by up to two seconds of polling every 50 ms, about
    // twenty seconds in all. If the window outlives them, the function returns without failing,
    // and the log comparison then shows it.
    for (int attempt = 0; attempt < 10; ++attempt) {
        ProgramRunner::Run("xdotool", {"key", "--window", QString::number(window), key});
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < 2000 && ProgramRunner::FindWindow(title, 1) == window)
            QThread::msleep(50);
        // Checked again, because the polling loop also ends when its two seconds run out.
        if (ProgramRunner::FindWindow(title, 1) != window)
            return;
    }
}

// Answers the box that follows `boxesBefore` boxes.
void AnswerBox(const ProgramRunner& runner, const QString& title, int boxesBefore)
{
    // Waits up to 100 × 50 ms = 5 s for the log to hold more than boxesBefore "Message: " lines.
    // With boxesBefore = 1, it waits for the second box's line. It presses even if the wait runs
    // out.
    for (int attempt = 0; attempt < 100 && runner.Log().count("Message: ") <= boxesBefore; ++attempt)
        QThread::msleep(50);
    PressUntilGone(title, "Return");
}

} // namespace

TEST(StartUpOrderDisplay, BoxesCommandsAndLinesComeInTheirOrder)
{
    // Each kind chooses the set-up done before start in the first switch and the interaction done
    // after start in the second.
    enum class Kind {
        Plain,
        UnreadableSettings,
        SettingsChooseBooksAndFolders,
        LibraryMissing,
        LaterStartDuringBox,
        SessionEndDuringBox,
        AwayAnswered,
        AwayCancelled
    };
    struct Case
    {
        const char* name;
        Kind kind;
        QStringList arguments;
        // Lines in the order StartUpLines returns them. %2 is replaced by the settings path.
        QStringList expected; // %1: the program folder
    };
    // Timing lines appear without their figures, as StartUpLines strips them.
    const QStringList afterBooks = {"Timing: books", "Timing: folder scan"};
    const QString images = "Images found in %1/VlmMedia/DefaultImages: ";
    // The /s cases relayout the full 1280x1024 screen. The /window cases expect 640x480 instead.
    const QStringList show = {"Relayout: 0,0 1280x1024", "AdvanceScreen"};
    const Case cases[] = {
        {"plain",
         Kind::Plain,
         {"/s"},
         QStringList{"Looking for a running copy"} + afterBooks + QStringList{images + "13"} + show},
        {"unreadable settings file",
         Kind::UnreadableSettings,
         {"/s"},
         QStringList{"Looking for a running copy", "Message: The settings file %2 could not be read (Is a "
                                                   "directory). The program runs on the default settings and does not "
                                                   "save them there."} +
             afterBooks + QStringList{images + "13"} + show},
        {"book folder, disabled book and image folders from the settings file",
         Kind::SettingsChooseBooksAndFolders,
         {"/s"},
         QStringList{"Looking for a running copy"} + afterBooks + QStringList{images + "2"} + show +
             QStringList{"Quote cell: The one enabled quote"}},
        {"key-locking library missing",
         Kind::LibraryMissing,
         {"/s"},
         QStringList{"Looking for a running copy", "Timing: books",
                     "Message: Could not load dwlgina3.dll library from '%1/dwlGina3.dll'.2",
                     "Message: Could not load dwlgina3.dll library", "Timing: folder scan", images + "13"} +
             show},
        {"later start during a box",
         Kind::LaterStartDuringBox,
         {"/s"},
         QStringList{"Looking for a running copy",
                     "Message: The settings file %2 could not be read (Is a "
                     "directory). The program runs on the default settings and does not "
                     "save them there.",
                     "Looking for a running copy", "Second start: /refresh"} +
             afterBooks + QStringList{images + "13"} + show},
        {"session end during a box",
         Kind::SessionEndDuringBox,
         {"/s"},
         {"Looking for a running copy",
          "Message: The settings file %2 could not be read (Is a directory). The program runs on the default "
          "settings and does not save them there.",
          "Session ending", "ShutDown"}},
        {"away dialog answered",
         Kind::AwayAnswered,
         {"/window", "/away"},
         QStringList{"Looking for a running copy"} + afterBooks + QStringList{images + "13"} +
             QStringList{"Relayout: 0,0 640x480", "AdvanceScreen"}},
        {"away dialog cancelled",
         Kind::AwayCancelled,
         {"/window", "/away"},
         {"Looking for a running copy", "ShutDown"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LinkedProgram program("Vistaloom");
        ProgramRunner runner(program.Path("Vistaloom"));
        // The settings case builds its own VlmMedia with chosen contents rather than the link, so
        // the files it writes stay out of the source tree.
        if (c.kind != Kind::SettingsChooseBooksAndFolders) {
            ASSERT_TRUE(QFile::link(kSampleMedia, program.Folder() + "/VlmMedia"));
        }
        // Points VL_DWL_LOG at the runner's log path, the log that runner.Log() and WaitForLog
        // read back.
        runner.Environment().insert("VL_DWL_LOG", runner.LogPath());
        switch (c.kind) {
        case Kind::UnreadableSettings:
        case Kind::LaterStartDuringBox:
        case Kind::SessionEndDuringBox:
            // Opening a directory as a file fails with "Is a directory", the reason named in the
            // expected box.
            QDir().mkpath(SettingsPath(runner)); // a folder where the file should be
            break;
        case Kind::SettingsChooseBooksAndFolders: {
            // Books elsewhere, one disabled; pictures only from two listed folders, one of them
            // ignored; the sample media's own pictures left out.
            const QString media = program.Folder() + "/VlmMedia";
            const QString own = program.Folder() + "/own";
            ASSERT_TRUE(WriteFile(media + "/Books/sample.txt", "A quote of the sample books\n"));
            // left_out.png must not be counted. The expected count of 2 is just a.png and b.png
            // from the listed folder.
            ASSERT_TRUE(WriteFile(media + "/DefaultImages/left_out.png", "x"));
            ASSERT_TRUE(WriteFile(own + "/books/enabled.txt", "The one enabled quote\n"));
            // Its first line names Shelved, which the settings list as disabled, so only
            // enabled.txt supplies the expected quote.
            ASSERT_TRUE(WriteFile(own + "/books/disabled.txt", "QzQuoteFile|Shelved||\nA shelved quote\n"));
            QDir().mkpath(own + "/pictures");
            for (const char* name : {"a.png", "b.png"})
                ASSERT_TRUE(QFile::copy(kSampleMedia + "/DefaultImages/waves_wide.png", own + "/pictures/" + name));
            // skipped is listed as an image folder but also matches the ignore pattern, so c.png
            // adds nothing to the count.
            ASSERT_TRUE(WriteFile(own + "/skipped/c.png", "x"));
            // Each entry of a Lines value ends in $0D$0A. Both own/pictures and own/skipped are
            // listed, so that the ignore pattern has something to drop.
            ASSERT_TRUE(
                WriteFile(SettingsPath(runner), "[Options.rsPropSaver]\r\n"
                                                "EditBookDir.Text=\"" +
                                                    (own + "/books").toUtf8() +
                                                    "\"\r\n"
                                                    "MemoDisabledBooks.Lines=text:\"Shelved$0D$0A\"\r\n"
                                                    "ComboBoxImageCellImageDir.ItemIndex=4\r\n"
                                                    "MemoAdditionalDefaultDirectories.Lines=text:\"" +
                                                    (own + "/pictures$0D$0A" + own + "/skipped$0D$0A").toUtf8() +
                                                    "\"\r\n"
                                                    "CheckGroupBoxIgnoreImagePatterns.Checked=\"True\"\r\n"
                                                    "MemoIgnoreImagePatterns.Lines=text:\"skipped$0D$0A\"\r\n"
                                                    "RadioGroupShowQuote.ItemIndex=0\r\n"
                                                    "acNumberEditImageItemsMin.Value=0\r\n"));
            break;
        }
        case Kind::LibraryMissing:
            // Turning the locks on makes start-up load the key-locking library from the program
            // folder, where there is none, which gives the two error boxes.
            ASSERT_TRUE(WriteFile(SettingsPath(runner), "[Options.rsPropSaver]\r\n"
                                                        "acCheckGroupBoxKiosLocks.Checked=\"True\"\r\n"));
            break;
        default:
            break;
        }

        QProcess* started = runner.Start(c.arguments);
        switch (c.kind) {
        case Kind::UnreadableSettings:
            // There is only one box here. It is answered once its Message line is logged.
            AnswerBox(runner, "Vista Loom", 0);
            break;
        case Kind::LibraryMissing:
            AnswerBox(runner, "dWinlock Error", 0);
            // The second box is answered only after a second Message line appears, so the first
            // Return cannot land on it.
            AnswerBox(runner, "dWinlock Error", 1);
            break;
        case Kind::LaterStartDuringBox: {
            // The later start is launched only while the box is up. It must exit within 20 s, and
            // the box is answered only after its command is logged.
            ASSERT_TRUE(runner.WaitForLog("Message: ")) << runner.Log().toStdString();
            QProcess* later = runner.Start({"/refresh"});
            ASSERT_TRUE(ProgramRunner::Exited(later, 20000));
            ASSERT_TRUE(runner.WaitForLog("Second start: /refresh")) << runner.Log().toStdString();
            AnswerBox(runner, "Vista Loom", 0);
            break;
        }
        case Kind::SessionEndDuringBox:
            ASSERT_TRUE(runner.WaitForLog("Message: ")) << runner.Log().toStdString();
            // The box window must exist when SIGTERM arrives, so the session end really comes
            // during the box.
            ASSERT_NE(ProgramRunner::FindWindow("Vista Loom"), 0u);
            kill(pid_t(started->processId()), SIGTERM);
            break;
        case Kind::AwayAnswered: {
            const qulonglong dialog = ProgramRunner::FindWindow("Set Quick Away Message");
            ASSERT_NE(dialog, 0u) << runner.Log().toStdString();
            // Half a second for the dialog to take input. Focus is then synced before typing,
            // since keys sent earlier can be lost.
            QThread::msleep(500);
            const QString id = QString::number(dialog);
            ProgramRunner::Run("xdotool", {"windowfocus", "--sync", id});
            ProgramRunner::Run("xdotool", {"type", "--window", id, "Back soon"});
            PressUntilGone("Set Quick Away Message", "Return");
            break;
        }
        case Kind::AwayCancelled:
            PressUntilGone("Set Quick Away Message", "Escape");
            break;
        default:
            break;
        }
        // Two kinds end by themselves. The others keep running and are stopped with terminate once
        // their final expected line is logged.
        const bool ends = c.kind == Kind::SessionEndDuringBox || c.kind == Kind::AwayCancelled;
        if (ends) {
            ASSERT_TRUE(ProgramRunner::Exited(started, 20000)) << runner.Log().toStdString();
        } else {
            ASSERT_TRUE(
                runner.WaitForLog(c.kind == Kind::SettingsChooseBooksAndFolders ? "Quote cell: " : "AdvanceScreen"))
                << runner.Log().toStdString();
            started->terminate();
            ASSERT_TRUE(ProgramRunner::Exited(started, 20000));
        }
        // Exit code 0 is expected in every case, whether the program ended by itself, by kill's
        // SIGTERM, or by terminate.
        EXPECT_EQ(started->exitCode(), 0);

        QStringList expected;
        for (const QString& line : c.expected)
            expected << QString(line).replace("%1", program.Folder()).replace("%2", SettingsPath(runner));
        // Ending cases compare the whole log. The others stop at the first two words of the final
        // expected line, "AdvanceScreen" or "Quote cell:".
        const QString last = ends ? QString() : c.expected.last().section(' ', 0, 1);
        const QStringList seen = StartUpLines(runner.Log(), last);
        EXPECT_EQ(seen.join('\n').toStdString(), expected.join('\n').toStdString()) << runner.Log().toStdString();
    }
}
