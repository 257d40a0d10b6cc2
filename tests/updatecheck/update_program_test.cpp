// "/update" on the real program: the updater tool beside it is started with the check's command
// line, and without the tool the program's own check asks the web.
#include <gtest/gtest.h>

#include <QElapsedTimer>

#include <signal.h>
#include <sys/stat.h>

#include "tests/shell/program_runner.h"
#include "tests/updatecheck/update_fakes.h"

namespace {

// Polls the condition every 20 ms and returns false once more than 20 seconds have passed, so a
// tool that never starts fails the test instead of hanging it.
bool WaitFor(const std::function<bool()>& condition)
{
    QElapsedTimer clock;
    clock.start();
    while (!condition()) {
        if (clock.elapsed() > 20000)
            return false;
        QThread::msleep(20);
    }
    return true;
}

// Overwrites any existing file. The executable flag sets mode 0755 so a shell script can stand as
// the tool. A failed ASSERT_TRUE here returns only from this helper, not from the calling test.
void Write(const QString& path, const QByteArray& content, bool executable = false)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(content);
    file.close();
    if (executable)
        chmod(path.toLocal8Bit().constData(), 0755);
}

TEST(UpdateSwitch, StartsTheUpdaterToolBesideTheProgram)
{
    LinkedProgram linked("Vistaloom", true);
    const QString tool = linked.Path("RiDezodira.exe");
    // The script writes its working folder and then each argument on its own line to a temporary
    // file, then renames that file to ".record", so the wait below never sees a half-written
    // record.
    Write(tool,
          "#!/bin/sh\n{ pwd; for a in \"$@\"; do printf '%s\\n' \"$a\"; done; } > \"$0.tmp\" && mv \"$0.tmp\" "
          "\"$0.record\"\n",
          true);
    ProgramRunner runner(linked.Path("Vistaloom"));
    QProcess* program = runner.Start({"/update"});
    ASSERT_TRUE(WaitFor([&] { return QFile::exists(tool + ".record"); }));
    QFile record(tool + ".record");
    ASSERT_TRUE(record.open(QIODevice::ReadOnly));
    // The expected working folder is the program's folder. The switches are "-show" from the
    // check, followed by the tool's own three switches, ending with the same folder as the scan
    // folder.
    EXPECT_EQ(QString::fromUtf8(record.readAll()),
              linked.Folder() + "\n-show\n-check\n-closexits\n-scandir=" + linked.Folder() + "\n");
    // The program stays up after handing over to the tool, so the test ends it with SIGTERM and
    // expects it to exit within 10 seconds.
    kill(pid_t(program->processId()), SIGTERM);
    EXPECT_TRUE(ProgramRunner::Exited(program, 10000));
}

TEST(UpdateSwitch, WithoutTheToolTheOwnCheckAsksTheWeb)
{
    vl::test::WebSite site;
    site.Page("/app/version.txt", "<Program_Version>2.7</Program_Version>\n");
    site.Page("/app/whatsnew.txt", "@v2.7\nnew\n");
    LinkedProgram linked("Vistaloom", true);
    Write(linked.Path("Vistaloom.qzupdate"),
          QByteArray::fromStdString("<WebPage>https://vistaloom.example/</WebPage>\n<VersionFileRemote>" +
                                    site.Url("/app/version.txt") + "</VersionFileRemote>\n<Version>2.6</Version>\n"));
    ProgramRunner runner(linked.Path("Vistaloom"));
    QProcess* program = runner.Start({"/update"});
    // Two requests mean the version file was read, 2.7 was found newer than the installed 2.6, and
    // the what's-new text was then fetched from the same web folder.
    ASSERT_TRUE(WaitFor([&] { return site.Paths().size() == 2; }));
    EXPECT_EQ(site.Paths(), (std::vector<std::string>{"/app/version.txt", "/app/whatsnew.txt"}));
    // The result dialog is up now, waiting for the user; the runner ends the program.
    EXPECT_EQ(program->state(), QProcess::Running);
}

} // namespace
