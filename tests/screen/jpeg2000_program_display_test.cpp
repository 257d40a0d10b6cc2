// The real program under Xvfb, in full screen over JPEG 2000 pictures that keep OpenJPEG busy for
// seconds: the decodes run in decoder processes, children of the program, while the program's own
// memory stays small; Esc ends the program as fast as it does over small pictures, and its decoder
// processes with it, none left behind and none a zombie.
#include "tests/dynamicquotes/process_probe.h"
#include "tests/shell/program_runner.h"
#include "tests/support/resident_memory.h"

#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <sys/prctl.h>
#include <sys/wait.h>

namespace {

// A screen of 6 to 12 pictures, no quotes and no texts.
const QByteArray kPicturesOnly = "[Options.rsPropSaver]\r\n"
                                 "RadioGroupShowQuote.ItemIndex=2\r\n"
                                 "acCheckGroupBoxDateMessages.Checked=\"False\"\r\n"
                                 "acNumberEditImageItemsMin.Value=6\r\n"
                                 "acNumberEditImageItemsMax.Value=12\r\n";

bool WriteSettings(const ProgramRunner& runner)
{
    const QString path = runner.Home() + "/Documents/Quazelworks/Vistaloom/Vistaloom.ini";
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(kPicturesOnly) == kPicturesOnly.size();
}

std::string BigEndian(std::uint64_t value, int bytes)
{
    std::string out;
    for (int i = bytes - 1; i >= 0; --i)
        out += char((value >> (8 * i)) & 0xFF);
    return out;
}

// 64 x 64 in 4,800 components, 5,000 quality layers and no data: OpenJPEG visits 144 million
// packets, for seconds, in some 400 MB.
QByteArray SlowJpeg2000()
{
    std::string siz = BigEndian(0, 2) + BigEndian(64, 4) + BigEndian(64, 4) + BigEndian(0, 8) + BigEndian(64, 4) +
                      BigEndian(64, 4) + BigEndian(0, 8) + BigEndian(4800, 2);
    for (int c = 0; c < 4800; ++c)
        siz += std::string("\x07\x01\x01", 3);
    const std::string header = std::string("\xFF\x4F\xFF\x51", 4) + BigEndian(siz.size() + 2, 2) + siz +
                               std::string("\xFF\x52\x00\x12\x01\x00", 6) + BigEndian(5000, 2) +
                               std::string("\x00\x05\x04\x04\x00\x01\x77\x77\x77\x77\x77\x77", 12) +
                               std::string("\xFF\x5C\x00\x13", 4) + std::string(17, '\x40') +
                               std::string("\xFF\x90\x00\x0A\x00\x00\x00\x00\x00\x4E\x00\x01\xFF\x93", 14);
    return QByteArray::fromStdString(header + std::string(64, '\0') + "\xFF\xD9");
}

// Processor time of a process in seconds, 0 when it is gone.
double ProcessorSeconds(pid_t pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const std::size_t end = text.rfind(')');
    if (end == std::string::npos)
        return 0;
    std::istringstream fields(text.substr(end + 2));
    std::string field;
    double ticks = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i)
        if (i == 14 || i == 15)
            ticks += std::stod(field);
    return ticks / double(sysconf(_SC_CLK_TCK));
}

// The program's JPEG 2000 decoder processes: its children started with the decoder's argument.
std::vector<pid_t> DecoderProcesses(pid_t program)
{
    std::vector<pid_t> found;
    probe::ForEachProcess([&](pid_t pid, const probe::ProcessStat& stat) {
        if (stat.parent != program)
            return;
        QFile file(QString("/proc/%1/cmdline").arg(pid));
        if (file.open(QIODevice::ReadOnly) && file.readAll().contains("--vistaloom-jpeg2000-decoder"))
            found.push_back(pid);
    });
    return found;
}

// Whether `pid`, an orphan that came to this process (a subreaper), has ended and been reaped here
// (or by anyone else) within `limitMs`.
bool EndedWithin(pid_t pid, int limitMs)
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < limitMs) {
        const pid_t reaped = waitpid(pid, nullptr, WNOHANG);
        if (reaped == pid || (reaped < 0 && errno == ECHILD && !QFileInfo::exists(QString("/proc/%1").arg(pid))))
            return true;
        QThread::msleep(10);
    }
    return false;
}

struct Ending
{
    qint64 escToGoneMs = -1;
    std::vector<pid_t> decoders; // those that were busy when Esc came
};

// The program in full screen over `pictures`, ended with Esc once its pictures decode (for JPEG
// 2000, once a decoder process has worked for a second).
Ending EndWithEsc(const QByteArray& picture, const char* extension, bool jpeg2000)
{
    Ending ending;
    LinkedProgram program("Vistaloom", true);
    ProgramRunner runner(program.Path("Vistaloom"));
    EXPECT_TRUE(WriteSettings(runner));
    for (int i = 0; i < 12; ++i) {
        QFile file(program.Folder() + QString("/VlmMedia/DefaultImages/picture_%1%2").arg(i).arg(extension));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly) && file.write(picture) == picture.size());
    }
    QProcess* shown = runner.Start({"/s"});
    const pid_t pid = pid_t(shown->processId());
    EXPECT_TRUE(runner.WaitForLog("Image cell:", 60000)) << runner.Log().toStdString();
    if (jpeg2000) {
        // A decoder process has worked for a second and holds 150 MB; the program grew by far
        // less meanwhile.
        const long programAtStart = vl::test::StatusKib("VmRSS:", pid);
        QElapsedTimer waited;
        waited.start();
        while (waited.elapsed() < 60000 && ending.decoders.empty()) {
            for (const pid_t decoder : DecoderProcesses(pid))
                if (ProcessorSeconds(decoder) > 1.0 && vl::test::StatusKib("VmRSS:", decoder) > 150 << 10)
                    ending.decoders.push_back(decoder);
            QThread::msleep(20);
        }
        EXPECT_FALSE(ending.decoders.empty()) << "no decoder process worked a second and held 150 MB";
        EXPECT_LT(vl::test::StatusKib("VmRSS:", pid) - programAtStart, 64 << 10);
    } else {
        QThread::msleep(500);
    }
    QElapsedTimer clock;
    clock.start();
    ProgramRunner::Run("xdotool", {"key", "Escape"});
    EXPECT_TRUE(ProgramRunner::Exited(shown, 30000));
    ending.escToGoneMs = clock.elapsed();
    EXPECT_EQ(shown->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(shown->exitCode(), 0);
    return ending;
}

} // namespace

TEST(Jpeg2000Program, EscEndsItsDecoderProcessesAndTheProgramAsFastAsOverSmallPictures)
{
    // The program's orphans come here, so that their end is seen whatever reaps orphans here.
    prctl(PR_SET_CHILD_SUBREAPER, 1);
    QImage small(64, 48, QImage::Format_RGB32);
    small.fill(qRgb(40, 120, 200));
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    ASSERT_TRUE(buffer.open(QIODevice::WriteOnly) && small.save(&buffer, "jpeg"));
    const Ending smallPictures = EndWithEsc(jpeg, ".jpg", false);
    const Ending jpeg2000 = EndWithEsc(SlowJpeg2000(), ".jpg2000", true);
    ASSERT_GE(smallPictures.escToGoneMs, 0);
    ASSERT_GE(jpeg2000.escToGoneMs, 0);
    // As fast, give or take what a loaded machine adds.
    EXPECT_LT(jpeg2000.escToGoneMs, smallPictures.escToGoneMs + 1500)
        << jpeg2000.escToGoneMs << " ms against " << smallPictures.escToGoneMs << " ms";
    // Each decoder process ended with the program: none left running, none a zombie.
    for (const pid_t decoder : jpeg2000.decoders)
        EXPECT_TRUE(EndedWithin(decoder, 2000)) << decoder;
}
