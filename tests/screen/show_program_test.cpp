// The real program on two offscreen monitors (two_screens.json) lays out and reveals a screen of
// cells from the sample media.
#include "tests/shell/program_runner.h"

#include <gtest/gtest.h>

#include <QRegularExpression>

#include <csignal>

TEST(ShowProgram, FullScreenRevealsCellsOnBothMonitors)
{
    ProgramRunner runner;
    runner.Environment().insert("QT_QPA_PLATFORM",
                                "offscreen:configfile=" VL_SOURCE_DIR "/tests/screen/two_screens.json");
    QProcess* program = runner.Start({"/s"});
    ASSERT_TRUE(runner.WaitForLog("Total Frames Drawn on Current Screen: ", 20000)) << runner.Log().toStdString();
    const QString log = runner.Log();
    const QRegularExpressionMatch drawn = QRegularExpression("Total Frames Drawn on Current Screen: (\\d+)").match(log);
    ASSERT_TRUE(drawn.hasMatch());
    // The sample book gives the quote cell; five pictures fill the rest.
    EXPECT_GE(drawn.captured(1).toInt(), 2) << log.toStdString();
    EXPECT_TRUE(log.contains("Relayout: 0,0 3200x1080")) << log.toStdString();
    kill(pid_t(program->processId()), SIGTERM);
    ASSERT_TRUE(ProgramRunner::Exited(program, 20000));
}
