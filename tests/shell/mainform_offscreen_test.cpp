// The main window without a real display: full screen over several monitors (offscreen screens
// file), the form-font rule and the program-name rules. The close paths with the real settings
// file are in mainform_startup_test.cpp.
#include "shell/mainform.h"
#include "tests/shell/program_runner.h"

#include <QApplication>
#include <QFont>
#include <gtest/gtest.h>

#include <csignal>

TEST(MainFormOffscreen, FullScreenSpansEveryMonitor)
{
    ProgramRunner runner;
    const QString screens = runner.Home() + "/screens.json";
    QFile file(screens);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(R"({"screens":[{"name":"A","x":0,"y":0,"width":1920,"height":1080,"logicalDpi":96},)"
               R"({"name":"B","x":1920,"y":0,"width":1280,"height":1024,"logicalDpi":96}]})");
    file.close();
    runner.Environment().insert("QT_QPA_PLATFORM", "offscreen:configfile=" + screens);
    QProcess* program = runner.Start({"/s"});
    ASSERT_TRUE(runner.WaitForLog("Relayout: 0,0 3200x1080")) << runner.Log().toStdString();
    kill(pid_t(program->processId()), SIGTERM);
    ASSERT_TRUE(ProgramRunner::Exited(program, 20000));

    // A window run keeps its own size.
    ProgramRunner windowed;
    windowed.Environment().insert("QT_QPA_PLATFORM", "offscreen:configfile=" + screens);
    program = windowed.Start({"/window"});
    ASSERT_TRUE(windowed.WaitForLog("Relayout: "));
    EXPECT_FALSE(windowed.Log().contains("3200x1080"));
    kill(pid_t(program->processId()), SIGTERM);
    ASSERT_TRUE(ProgramRunner::Exited(program, 20000));
}

TEST(MainFormOffscreen, ConfigureRunStartsAndEndsOnSignal)
{
    // The program file ssVistaloom.scr without arguments configures.
    LinkedProgram linked("ssVistaloom.scr", true);
    ProgramRunner runner(linked.Path("ssVistaloom.scr"));
    runner.Environment().insert("QT_QPA_PLATFORM", "offscreen");
    QProcess* program = runner.Start({});
    ASSERT_TRUE(runner.WaitForLog("Relayout: "));
    kill(pid_t(program->processId()), SIGTERM);
    ASSERT_TRUE(ProgramRunner::Exited(program, 20000));
}

namespace {

// A program folder with the media folder, for windows made in this process.
struct ProgramFolder
{
    QTemporaryDir dir;
    QString ProgramPath(const QString& name)
    {
        QDir().mkpath(dir.path() + "/VlmMedia/DefaultImages");
        return dir.path() + "/" + name;
    }
};

} // namespace

TEST(MainFormOffscreen, ProgramNameFollowsTheProgramFile)
{
    ProgramFolder folder;
    qputenv("HOME", folder.dir.path().toLocal8Bit());
    qputenv("XDG_DATA_HOME", (folder.dir.path() + "/data").toLocal8Bit());
    struct Case
    {
        const char* file;
        const char* name;
        const char* ext;
    };
    for (const Case& c : {Case{"ssVistaloom.scr", "Vistaloom", "scr"}, Case{"SSVistaloom.scr", "SSVistaloom", "scr"},
                          Case{"Vistaloom", "Vistaloom", ""}}) {
        TMainForm form(folder.ProgramPath(c.file), {});
        EXPECT_FALSE(form.closing);
        EXPECT_EQ(form.programName, c.name);
        EXPECT_EQ(form.programExt, c.ext);
        EXPECT_EQ(form.settingsFileName, QString(c.name) + ".ini");
        EXPECT_EQ(form.exeFolder, folder.dir.path() + "/");
        EXPECT_EQ(form.defaultImagesFolder, folder.dir.path() + "/VlmMedia/DefaultImages");
    }
}

TEST(MainFormOffscreen, FormFontFollowsThePixelDensity)
{
    struct Case
    {
        int dpi;
        int size;
        int expected;
    };
    for (const Case& c :
         {Case{96, 8, 8}, Case{120, 8, 7}, Case{144, 8, 6}, Case{40, 8, 8}, Case{-1, 8, 8}, Case{72, 9, 12}}) {
        QWidget form;
        QFont font("Tahoma");
        font.setPointSize(c.size);
        form.setFont(font);
        AdjustFormFontForDpi(&form, c.dpi);
        EXPECT_EQ(form.font().family(), "Microsoft Sans Serif");
        EXPECT_EQ(form.font().pointSize(), c.expected) << "dpi " << c.dpi;
    }
    // A form designed in pixels (the dialogs' 11 pixels are 8 points at 96 dpi) follows the rule
    // in points: at 144 dpi 6 points, which are 12 pixels there, not 11 pixels scaled down to 8.
    for (const Case& c : {Case{96, 11, -1}, Case{120, 11, 7}, Case{144, 11, 6}, Case{40, 11, -1}}) {
        QWidget form;
        QFont font("Tahoma");
        font.setPixelSize(c.size);
        form.setFont(font);
        AdjustFormFontForDpi(&form, c.dpi);
        EXPECT_EQ(form.font().pointSize(), c.expected) << "dpi " << c.dpi;
        if (c.expected < 0) {
            EXPECT_EQ(form.font().pixelSize(), 11) << "dpi " << c.dpi; // unchanged
        }
    }
}
