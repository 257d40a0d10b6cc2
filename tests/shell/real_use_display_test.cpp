// The program as a person uses it, under Xvfb: started like the README's run command, in full
// screen and in a window, from a link beside a copy of the sample media, with a book whose only
// quote is a "$$$appcap" script and a six-second auto-advance (time enough to capture a screen on
// a busy machine). Three screens in a row are captured and checked (pictures where picture cells
// stand, the script's output as fitted text where the quote cell stands, no two screens alike), a
// key ends the run, the settings file is intact and nothing of the run is left running. The
// screenshots stay in the build folder (real_use_*.png) for a person to look at.
#include "shell/settings_ini.h"
#include "shell/settings_table.h"
#include "tests/shell/program_runner.h"

#include <QDirIterator>
#include <QImage>
#include <QRegularExpression>
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>

namespace {

const QString kScriptOutput = "Hello from a script";
const char* const kOptionsSection = "Options.rsPropSaver";

// The program installed as the README's run command finds it: a link to the built program with a
// copy of the sample media beside it, plus a folder with one book of one dynamic quote, and a
// settings file that holds only what a user changed: the auto-advance and the book folder.
class ShowInstall
{
public:
    ShowInstall() : runner(program.Path("Vistaloom"))
    {
        copied = CopyFolder(VL_SOURCE_DIR "/VlmMedia", program.Folder() + "/VlmMedia");
        const QByteArray book = "QzQuoteFile|Scripts|One dynamic quote||\r\n"
                                "$$$appcap echo " +
                                kScriptOutput.toUtf8() + ";;;%lastappcap%\r\n";
        const QByteArray settings = "[Options.rsPropSaver]\r\n"
                                    "acNumberEditAutoAdvanceSeconds.Value=6\r\n"
                                    "EditBookDir.Text=\"\\Scripts\"\r\n\r\n"
                                    "[Another.Program]\r\n"
                                    "Kept=\"as written\"\r\n\r\n";
        written =
            WriteFile(program.Folder() + "/VlmMedia/Scripts/Scripts.txt", book) && WriteFile(SettingsPath(), settings);
    }

    QString SettingsPath() const { return runner.Home() + "/Documents/Quazelworks/Vistaloom/Vistaloom.ini"; }

    LinkedProgram program{"Vistaloom"};
    ProgramRunner runner;
    bool copied = false;
    bool written = false;

private:
    static bool CopyFolder(const QString& from, const QString& to)
    {
        QDirIterator files(from, QDir::Files, QDirIterator::Subdirectories);
        bool all = true;
        while (files.hasNext()) {
            const QString file = files.next();
            const QString target = to + file.mid(from.size());
            all = QDir().mkpath(QFileInfo(target).path()) && QFile::copy(file, target) && all;
        }
        return all;
    }
    static bool WriteFile(const QString& path, const QByteArray& bytes)
    {
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
    }
};

struct Cell
{
    QString kind; // "Quote" or "Image"
    QRect rect;   // in the window
    QString content;
};

struct Screen
{
    int number = 0;
    std::vector<Cell> cells;
    QImage shot; // the window's area of the screen
};

// The cells the log names for the nth revealed screen (1 is the first).
std::vector<Cell> CellsOfScreen(const QString& log, int number)
{
    static const QRegularExpression cellLine("^(Quote|Image) cell: \\[(\\d+),(\\d+)\\] \\[(\\d+)x(\\d+)\\] (.*)$");
    std::vector<Cell> cells;
    int screen = 1;
    for (const QString& line : log.split('\n')) {
        if (line.startsWith("Total Frames Drawn on Current Screen: ")) {
            if (++screen > number)
                break;
            cells.clear();
        }
        const QRegularExpressionMatch match = cellLine.match(line);
        if (match.hasMatch())
            cells.push_back({match.captured(1),
                             QRect(match.captured(2).toInt(), match.captured(3).toInt(), match.captured(4).toInt(),
                                   match.captured(5).toInt()),
                             match.captured(6)});
    }
    return cells;
}

QImage CaptureRoot(const QString& path)
{
    QFile::remove(path);
    if (QProcess::execute("import", {"-window", "root", path}) != 0)
        return {};
    return QImage(path).convertToFormat(QImage::Format_RGB32);
}

// A capture that a second one repeats: the repaints after the reveal have reached the screen.
QImage SteadyCapture(const QString& path)
{
    QImage last = CaptureRoot(path);
    for (int tries = 0; tries < 5; ++tries) {
        QImage next = CaptureRoot(path);
        if (!next.isNull() && next == last)
            return next;
        last = next;
    }
    return {};
}

bool NearBlack(QRgb pixel)
{
    return qRed(pixel) < 8 && qGreen(pixel) < 8 && qBlue(pixel) < 8;
}

double NearBlackShare(const QImage& image, const QRect& rect)
{
    long black = 0;
    for (int y = rect.top(); y <= rect.bottom(); ++y)
        for (int x = rect.left(); x <= rect.right(); ++x)
            black += NearBlack(image.pixel(x, y));
    return double(black) / double(rect.width() * rect.height());
}

int DistinctColours(const QImage& image)
{
    std::set<QRgb> colours;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            colours.insert(image.pixel(x, y));
    return int(colours.size());
}

double ChangedShare(const QImage& a, const QImage& b)
{
    long changed = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            changed += a.pixel(x, y) != b.pixel(x, y);
    return double(changed) / double(a.width() * a.height());
}

// What the quote cell's pixels say: how many are text (anything but the window's black), the
// share of the text in the colour family that is most common among them, and whether any text pixel
// lies within 3 pixels of the cell's edge (text cut by the cell).
struct QuotePixels
{
    long ink = 0;
    double inkShare = 0;
    double oneColourShare = 0;
    bool inkAtEdge = false;
};

// The families of the enabled quote fonts' default colours with their smoothed edges: white
// (greys), green (32768) and red (255).
enum class Family { Grey, Green, Red, Other };

Family FamilyOf(QRgb pixel)
{
    const int r = qRed(pixel), g = qGreen(pixel), b = qBlue(pixel);
    if (std::max({r, g, b}) - std::min({r, g, b}) < 24)
        return Family::Grey;
    if (g > r + 40 && g > b + 40 && r < 40 && b < 40)
        return Family::Green;
    if (r > g + 40 && r > b + 40 && g < 40 && b < 40)
        return Family::Red;
    return Family::Other;
}

QuotePixels ReadQuotePixels(const QImage& image, const QRect& rect)
{
    QuotePixels result;
    std::map<Family, long> families;
    for (int y = rect.top(); y <= rect.bottom(); ++y)
        for (int x = rect.left(); x <= rect.right(); ++x) {
            const QRgb pixel = image.pixel(x, y);
            if (std::max({qRed(pixel), qGreen(pixel), qBlue(pixel)}) < 40)
                continue;
            ++result.ink;
            ++families[FamilyOf(pixel)];
            const int edge = std::min({x - rect.left(), rect.right() - x, y - rect.top(), rect.bottom() - y});
            result.inkAtEdge = result.inkAtEdge || edge < 3;
        }
    result.inkShare = double(result.ink) / double(rect.width() * rect.height());
    for (const auto& [family, count] : families)
        if (family != Family::Other)
            result.oneColourShare = std::max(result.oneColourShare, double(count) / double(result.ink));
    return result;
}

QByteArray ReadAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Processes that carry this run's environment: the program and every child it started.
QStringList ProcessesOfRun(const ProgramRunner& runner)
{
    const QByteArray mark = "VISTALOOM_DEBUG_LOG=" + runner.LogPath().toUtf8();
    QStringList found;
    for (const QString& pid : QDir("/proc").entryList(QDir::Dirs)) {
        if (pid.toInt() <= 0)
            continue;
        QFile environ("/proc/" + pid + "/environ");
        if (environ.open(QIODevice::ReadOnly) && environ.readAll().split('\0').contains(mark)) {
            QFile command("/proc/" + pid + "/cmdline");
            command.open(QIODevice::ReadOnly);
            found << pid + " " + QString::fromUtf8(command.readAll()).replace('\0', ' ');
        }
    }
    return found;
}

// The window's rectangle on the root window, from xdotool's "x,y wxh".
QRect WindowRect(qulonglong window)
{
    static const QRegularExpression form("^(\\d+),(\\d+) (\\d+)x(\\d+)$");
    const QRegularExpressionMatch match = form.match(ProgramRunner::Geometry(window));
    if (!match.hasMatch())
        return {};
    return QRect(match.captured(1).toInt(), match.captured(2).toInt(), match.captured(3).toInt(),
                 match.captured(4).toInt());
}

// Waits for each revealed screen and captures it while it stands, until three are captured; a
// screen whose capture overlapped the next advance is passed over.
std::vector<Screen> CaptureThreeScreens(const ProgramRunner& runner, const QRect& window, const QString& name)
{
    std::vector<Screen> screens;
    for (int number = 1; screens.size() < 3 && number <= 8; ++number) {
        const QString drawn = "Total Frames Drawn on Current Screen: ";
        QElapsedTimer clock;
        clock.start();
        while (runner.Log().count(drawn) < number && clock.elapsed() < 30000)
            QThread::msleep(50);
        if (runner.Log().count(drawn) != number)
            continue; // not shown in time, or already replaced
        const QImage shot =
            SteadyCapture(QString(VL_BINARY_DIR "/real_use_%1_%2.png").arg(name).arg(screens.size() + 1));
        const QString log = runner.Log();
        if (shot.isNull() || log.count("AdvanceScreen") != number)
            continue;
        screens.push_back({number, CellsOfScreen(log, number), shot.copy(window)});
    }
    return screens;
}

void ExpectScreenShowsItsCells(const Screen& screen, const QRect& window)
{
    SCOPED_TRACE("screen " + std::to_string(screen.number));
    const QRect area(QPoint(0, 0), window.size());
    // Not blank: smoothed text and pictures, not the window's black alone. (A screen of one quote
    // and the sample's flat pictures, such as the checkers, shows a few hundred colours only.)
    EXPECT_LT(NearBlackShare(screen.shot, area), 0.9);
    EXPECT_GT(DistinctColours(screen.shot), 100);

    int quotes = 0, images = 0;
    for (size_t i = 0; i < screen.cells.size(); ++i) {
        const Cell& cell = screen.cells[i];
        SCOPED_TRACE((cell.kind + " cell " + cell.content).toStdString());
        EXPECT_TRUE(area.contains(cell.rect));
        for (size_t j = 0; j < i; ++j)
            EXPECT_FALSE(cell.rect.intersects(screen.cells[j].rect)) << "overlaps " << j;
        if (cell.kind == "Quote") {
            ++quotes;
            // The quote cell shows what the script's program printed, as text: strokes in one
            // quote font's colour on the window's black, none cut at the cell's edge. (A cell
            // narrower than 300 pixels draws it at the smallest size, 7 points.)
            EXPECT_EQ(cell.content, kScriptOutput);
            const QuotePixels pixels = ReadQuotePixels(screen.shot, cell.rect);
            EXPECT_GT(pixels.ink, 150);
            EXPECT_LT(pixels.inkShare, 0.5);
            EXPECT_GT(pixels.oneColourShare, 0.9);
            EXPECT_FALSE(pixels.inkAtEdge);
        } else {
            ++images;
            // A picture, not a black cell: only the 1-pixel margin and dark parts of a picture.
            EXPECT_LT(NearBlackShare(screen.shot, cell.rect), 0.5);
        }
    }
    EXPECT_EQ(quotes, 1);
    EXPECT_GE(images, 1);
}

// The settings file after the run: it still reads, keeps the values the user wrote, and holds
// what the first start saved: every setting of the table, the first-use mark cleared, and a
// section of another program untouched.
void ExpectSettingsIntact(const QString& path)
{
    SettingsIni ini;
    std::string error;
    ASSERT_TRUE(LoadSettingsFile(path.toStdString(), ini, &error)) << error;
    auto value = [&](const std::string& key) -> std::string {
        const std::string* raw = ini.Find(kOptionsSection, key);
        return raw ? *raw : "(missing)";
    };
    EXPECT_EQ(value("acNumberEditAutoAdvanceSeconds.Value"), "6");
    EXPECT_EQ(value("EditBookDir.Text"), "\"\\Scripts\"");
    EXPECT_EQ(value("CheckBoxFirstUse.Checked"), "\"False\"");
    const std::string* kept = ini.Find("Another.Program", "Kept");
    EXPECT_EQ(kept ? *kept : "(missing)", "\"as written\"");
    std::set<std::string> known{"FormPlacement"};
    for (const SettingSpec& setting : SettingsTable())
        for (const std::string& key : setting.Keys()) {
            known.insert(key);
            EXPECT_NE(value(key), "(missing)") << key;
        }
    for (const SettingsIni::Section& section : ini.Sections()) {
        if (section.name != kOptionsSection)
            continue;
        for (const SettingsIni::Entry& entry : section.entries)
            EXPECT_TRUE(known.count(entry.key)) << "unknown key " << entry.key;
    }
}

void RunTheShow(const QString& mode, const QString& endingKey, const QString& name)
{
    ShowInstall install;
    ASSERT_TRUE(install.copied && install.written);
    ProgramRunner& runner = install.runner;
    QProcess* program = runner.Start({mode});
    const qulonglong window = ProgramRunner::FindWindow();
    ASSERT_NE(window, 0u) << runner.Log().toStdString();
    const QRect area = WindowRect(window);
    if (mode == "/s") {
        EXPECT_EQ(area, QRect(0, 0, 1280, 1024));
    } else {
        EXPECT_LT(area.width() * area.height(), 1280 * 1024);
    }

    const std::vector<Screen> screens = CaptureThreeScreens(runner, area, name);
    ASSERT_EQ(screens.size(), 3u) << runner.Log().toStdString();
    for (const Screen& screen : screens)
        ExpectScreenShowsItsCells(screen, area);
    for (size_t i = 0; i < screens.size(); ++i)
        for (size_t j = 0; j < i; ++j)
            EXPECT_GT(ChangedShare(screens[i].shot, screens[j].shot), 0.2) << "screens " << j << " and " << i;

    // The first start saved the settings at once; nothing changed them since.
    const QByteArray savedAtStart = ReadAll(install.SettingsPath());
    // The scan for what is left running sees the run while it lasts.
    const QRegularExpression programEntry("^" + QString::number(program->processId()) + " ");
    EXPECT_EQ(ProcessesOfRun(runner).filter(programEntry).size(), 1);
    ProgramRunner::Run("xdotool", {"key", "--window", QString::number(window), endingKey});
    ASSERT_TRUE(ProgramRunner::Exited(program, 10000));
    EXPECT_EQ(program->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program->exitCode(), 0);
    const QString log = runner.Log();
    EXPECT_TRUE(log.contains("ShutDown"));
    // No message box, no cell that failed to load.
    EXPECT_FALSE(log.contains("Message: ")) << log.toStdString();
    EXPECT_FALSE(log.contains("failed to load")) << log.toStdString();
    ExpectSettingsIntact(install.SettingsPath());
    EXPECT_EQ(ReadAll(install.SettingsPath()), savedAtStart);
    EXPECT_EQ(ProcessesOfRun(runner), QStringList());
}

} // namespace

TEST(RealUse, FullScreenShowsThreeScreensWithTheScriptsOutputAndEndsOnAKey)
{
    RunTheShow("/s", "space", "fullscreen");
}

TEST(RealUse, WindowShowsThreeScreensWithTheScriptsOutputAndEndsOnEsc)
{
    RunTheShow("/window", "Escape", "window");
}
