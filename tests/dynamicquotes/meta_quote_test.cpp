// The dynamic-quote interpreter over a fake main window: placeholders, statements and commands
// with /bin/sh children, placeholder values that must stay data, the detached launch and the
// end of the program during a script.
#include "platform/program_file.h"
#include "tests/dynamicquotes/fake_script_host.h"
#include "tests/dynamicquotes/process_probe.h"
#include "tests/shell/options_fakes.h"
#include "tests/support/fifo_watch.h"
#include "tests/support/temp_folder.h"
#include "utility/zk_files.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTimer>

#include <filesystem>
#include <fstream>
#include <iterator>

#include <sys/stat.h>

namespace {

// A quote book at the path (which need not exist): only its path counts here.
std::unique_ptr<ConfigEntryBook> BookAt(const std::string& path)
{
    auto book = std::make_unique<ConfigEntryBook>();
    book->SetFullPath(path);
    return book;
}

// The program file placed in a folder for the scope, so that programs can lie beside it.
class ScopedProgramFolder
{
public:
    explicit ScopedProgramFolder(const std::string& folder) { vl::SetProgramFilePath(folder + "/Vistaloom"); }
    ~ScopedProgramFolder() { vl::SetProgramFilePath(""); }
    ScopedProgramFolder(const ScopedProgramFolder&) = delete;
    ScopedProgramFolder& operator=(const ScopedProgramFolder&) = delete;
};

std::string WriteProgram(vl::test::TempFolder& folder, const std::string& name, const std::string& script)
{
    const std::string path = folder.Write(name, "#!/bin/sh\n" + script + "\n");
    MakeExecutable(path);
    return path;
}

const std::string kCommandError = "SYNTAX ERROR PARSING $$$ special quote command: ";
const std::string kReplaceError =
    "SYNTAX ERROR PARSING $$$ args for replace command.  Should be 2 args passed and instead got: ";

} // namespace

TEST(MetaQuote, StatementsAndCommandsGiveTheirTexts)
{
    vl::test::TempFolder folder;
    const std::string grabbed = folder.Write("grab.txt", "one\r\ntwo\n");
    vl::test::ScopedEnv winDir{"WinDir", R"(c:\\w)"};
    vl::test::ScopedEnv systemRoot{"SystemRoot", std::nullopt};
    struct Case
    {
        std::string text;
        std::string result;
    };
    const Case cases[] = {
        {"$$$appcap echo hi;;;%lastappcap%", "hi"},
        {"$$$appcap echo hi", ""},
        {"$$$AppCap(echo hi);;;[%lastappcap%]", "[hi]"},
        // A line feed right after a line end is skipped; CR LF keeps the empty line.
        {R"($$$appcap sh -c "printf 'a\n\nb\n'";;;%lastappcap%)", "a\nb"},
        {R"($$$appcap sh -c "printf 'a\r\n\r\nb\r\n'";;;%lastappcap%)", "a\n\nb"},
        {"$$$appcap;;;x", kCommandError + "appcap(ERROR:missing commandline to execute)"},
        {"$$$appcap /no/such/program;;;[%lastappcap%]", "[]"},
        {"$$$noquote;;;Hello", "Hello"},
        {"Hello;;;$$$noquote", "Hello;;;$$$noquote"},
        {"$$$noquote;;;first;;;second", "second"},
        {"$$$noquote;;;Hello;;;$$$noquote", ""},
        {"$$$ appcap x", kCommandError + "(ERROR:Unknown command.)"},
        {"$$$foo;;;text", kCommandError + "foo(ERROR:Unknown command.)"},
        {"$$$replace(a);;;x", kReplaceError + "a)"},
        {"$$$replace a b c;;;x", kReplaceError + "a b c)"},
        {"$$$noquote;;;Hello world;;;$$$replace(o,0)", "Hell0 w0rld"},
        {R"($$$noquote;;;Hello;;;$$$replace("",x))", "Hello"},
        {"$$$noquote;;;a &lt;b&gt;<br/>c;;;$$$html2ascii", "a <b>\nc"},
        {"$$$grabfile", kCommandError + "grabfile(ERROR:missing file name to grab)"},
        {"$$$grabfile " + folder / "missing.txt" + ";;;x",
         kCommandError + "grabfile(ERROR:Failed to open file " + folder / "missing.txt" + ")"},
        {"$$$grabfile \"" + grabbed + "\";;;%lastappcap%", "one\r\ntwo\r\n"},
        {"$$$apprunasync", kCommandError + "apprunasync(ERROR:missing commandline to execute with apprunasync)"},
        {"$$$apprunasyncd", kCommandError + "apprunasyncd(ERROR:missing commandline to execute with apprunasync)"},
        {"$$$setimagedir", kCommandError + "setimagedir(ERROR:missing image directory)"},
        {"$$$createdir", kCommandError + "createdir(ERROR:missing directory)"},
        {"$$$createdir " + grabbed + "/sub",
         kCommandError + "createdir(ERROR:failed to create directory path '" + grabbed + "/sub'.)"},
        // The captured output is emptied when a script starts, and only text statements see it.
        {"$$$noquote;;;[%lastappcap%]", "[]"},
        {"$$$appcap echo %lastappcap%;;;%lastappcap%", "%lastappcap%"},
        // ";;;" inside double quotes does not split.
        {R"($$$appcap echo "x;;;y";;;%lastappcap%)", "x;;;y"},
        // Texts that are no script keep their separators; "$$" is too short to be one.
        {"$$", "$$"},
        {"$", "$"},
        {"", ""},
        {"%AppDir%x", "%AppDir%x"},
        {"%appdir%tool|%configdir%|%appdir%/tool",
         "/opt/vistaloom/tool|/home/user/.config/vistaloom/|/opt/vistaloom/tool"},
        {R"(a\\b)", R"(a\b)"},
        {"%WinDir%|%SystemRoot%|%APPDIR%",
         R"(c:\w||)" + ZK_GetProgramFolder().substr(0, ZK_GetProgramFolder().size() - 1)},
        {"%imagedir%|%quotefile%|%quotedir%|%monitorwidth%x%monitorheight%",
         "%imagedir%|%quotefile%|%quotedir%|%monitorwidth%x%monitorheight%"},
    };
    for (const Case& c : cases) {
        FakeHost host;
        host.captured = "left over";
        EXPECT_EQ(Process(host, c.text), c.result) << c.text;
    }
}

TEST(MetaQuote, BookAndRegionPlaceholdersNeedABookAndARegion)
{
    FakeHost host;
    auto book = BookAt("/books/wise/sayings.txt");
    book->SetImageFolders("/pictures/wise");
    const ScriptRegionSize region{1920, 1080};
    EXPECT_EQ(Process(host, "%imagedir%|%quotefile%|%quotedir%|%monitorwidth%x%monitorheight%", book.get(), &region),
              "/pictures/wise|/books/wise/sayings.txt|/books/wise|1920x1080");
    EXPECT_EQ(Process(host, "%monitorwidth%|%quotedir%", nullptr, &region), "1920|%quotedir%");
    EXPECT_EQ(Process(host, "%monitorwidth%|%quotedir%", book.get()), "%monitorwidth%|/books/wise");
}

TEST(MetaQuote, CommandsBeforeAnErrorKeepTheirEffects)
{
    vl::test::TempFolder folder;
    FakeHost host;
    const std::string script =
        "$$$createdir " + folder / "a/b" + ";;;$$$refreshdefaultimages;;;$$$nosuch;;;$$$createdir " + folder / "c";
    EXPECT_EQ(Process(host, script), kCommandError + "nosuch(ERROR:Unknown command.)");
    EXPECT_TRUE(Exists(folder / "a/b"));
    EXPECT_EQ(host.imageListRebuilds, 1);
    EXPECT_FALSE(Exists(folder / "c"));
}

TEST(MetaQuote, SetImageDirHandsTheCallerTheScriptBook)
{
    vl::test::TempFolder folder;
    folder.Write("pics/a.png", "");
    folder.Write("pics/deeper/b.jpg", "");
    FakeHost host;
    auto callerBook = BookAt(folder / "books/x.txt");
    BookStore callerStore;
    BookStore* store = &callerStore;
    ConfigEntryBook* book = callerBook.get();
    std::string text = "$$$setimagedir \"" + folder / "pics" + "\";;;%quotedir%";
    MetaQuoteInterpreter(host).ProcessMetaQuote(text, store, book, nullptr);
    EXPECT_EQ(book, &host.scriptBook);
    EXPECT_EQ(store, &host.scriptBookStore);
    EXPECT_EQ(host.scriptBook.GetFullPath(), folder / "pics/dummyfile.txt");
    EXPECT_EQ(host.scriptBook.GetImageCount(), 2);
    // The placeholders were replaced before the script ran: the caller's book named the folder.
    EXPECT_EQ(text, folder / "books");
}

TEST(MetaQuote, PlaceholderValuesNeverBecomeScriptSyntax)
{
    vl::test::TempFolder folder;
    // A program that must never run, and the one the scripts mean, in a folder whose name would
    // split into that other program's path if placeholders were replaced as plain text.
    const std::string pwned = folder / "PWNED";
    MakeExecutable(folder.Write("a", "#!/bin/sh\ntouch '" + pwned + "'\n"));
    MakeExecutable(folder.Write("a b/tool.sh", "#!/bin/sh\necho \"tool ran $#\"\n"));
    const std::string keep = folder.MakeFolder("keep");

    struct Case
    {
        std::string bookFolder;
        std::string text;
        std::string result;
    };
    const Case cases[] = {
        {folder / "a b", "$$$appcap %quotedir%/tool.sh;;;%lastappcap%", "tool ran 0"},
        {folder / "a b", "$$$appcap \"%quotedir%/tool.sh\" x;;;%lastappcap%", "tool ran 1"},
        {folder / "x; rm -rf " + keep, "$$$appcap echo %quotedir%;;;%lastappcap%", folder / "x; rm -rf " + keep},
        {folder / "x;;;$$$appcap " + folder / "a;;;y", "$$$noquote;;;%quotedir%",
         folder / "x;;;$$$appcap " + folder / "a;;;y"},
        {folder / "x;;;$$$appcap " + folder / "a;;;y", "$$$appcap echo %quotedir%;;;%lastappcap%",
         folder / "x;;;$$$appcap " + folder / "a;;;y"},
        {folder / "a b", "$$$noquote;;;[%quotefile%];;;$$$replace(%quotefile%,z)", "[z]"},
        // A value with a double quote cannot reach the runner unchanged: nothing runs.
        {folder / "a\" \"b", "$$$appcap %quotedir%/tool.sh;;;[%lastappcap%]", "[]"},
    };
    for (const Case& c : cases) {
        FakeHost host;
        auto book = BookAt(c.bookFolder + "/book.txt");
        EXPECT_EQ(Process(host, c.text, book.get()), c.result) << c.text;
    }
    EXPECT_FALSE(Exists(pwned));
    EXPECT_TRUE(Exists(keep));
}

TEST(MetaQuote, AsyncLaunchStartsTheProgramDirectlyAndLeavesNoZombie)
{
    vl::test::TempFolder folder;
    // The program path holds a blank and exists, so the file system finds where the program ends.
    const std::string tool = folder.Write("my tool.sh", "#!/bin/sh\necho \"$$ $#\" > \"$0.out\"\n");
    MakeExecutable(tool);
    FakeHost host;
    for (const auto& [arguments, count] : {std::pair{"", "0"}, std::pair{" a \"b c\"", "2"}}) {
        std::filesystem::remove(tool + ".out");
        EXPECT_EQ(Process(host, "$$$apprunasync " + tool + arguments + ";;;started"), "started");
        ASSERT_TRUE(probe::Eventually([&] { return ReadFile(tool + ".out").find('\n') != std::string::npos; }));
        const std::string out = ReadFile(tool + ".out");
        EXPECT_EQ(out.substr(out.find(' ') + 1), std::string(count) + "\n");
        const pid_t child = std::stoi(out);
        // Ended and collected: no longer our child, not left as a zombie (its pid may be another
        // process's by then).
        EXPECT_TRUE(probe::Eventually([&] {
            probe::ProcessStat stat;
            return !probe::ReadStat(child, stat) || stat.parent != getpid();
        }));
    }
    EXPECT_EQ(probe::ZombieChildren(), 0);
    EXPECT_EQ(host.childrenStarted, 0); // the runner is for "appcap" only

    // A program found in PATH with its words; the shown form starts it the same way.
    const std::string marker = folder / "by path";
    Process(host, "$$$apprunasyncd sh -c \"echo ok > '" + marker + "'\"");
    EXPECT_TRUE(probe::Eventually([&] { return ReadFile(marker) == "ok\n"; }));
}

TEST(MetaQuote, AProgramNamedWithoutAFolderIsFoundBesideTheProgramFirst)
{
    vl::test::TempFolder folder;
    ScopedProgramFolder beside(folder.Path());
    WriteProgram(folder, "vl-beside", "echo \"beside $#\"; echo \"$#\" > \"$0.$1\"");
    WriteProgram(folder, "echo", "printf 'ours\\n'"); // found before the one on PATH
    FakeHost host;
    EXPECT_EQ(Process(host, "$$$appcap vl-beside x;;;%lastappcap%"), "beside 1");
    EXPECT_EQ(Process(host, "$$$appcap echo hi;;;%lastappcap%"), "ours");
    EXPECT_EQ(Process(host, "$$$appcap sh -c \"echo path\";;;%lastappcap%"), "path");
    for (const std::string command : {"apprunasync", "apprunasyncd"}) {
        Process(host, "$$$" + command + " vl-beside " + command);
        EXPECT_TRUE(probe::Eventually([&] { return ReadFile(folder / "vl-beside." + command) == "1\n"; })) << command;
    }
}

TEST(MetaQuote, AnAsyncProgramFromAPlaceholderMayHoldABlank)
{
    vl::test::TempFolder folder;
    WriteProgram(folder, "my tool.sh", "echo \"$#:$1\" > \"$0.out\"");
    FakeHost host;
    host.programFolder = folder.Path() + "/";
    EXPECT_EQ(Process(host, "$$$apprunasync %appdir%my tool.sh arg1;;;started"), "started");
    EXPECT_TRUE(probe::Eventually([&] { return ReadFile(folder / "my tool.sh.out") == "1:arg1\n"; }));
}

TEST(MetaQuote, FileNamesThatAreNoUtf8StayAsTheyAre)
{
    // A folder named in Latin-1, and a book in it whose folder a placeholder names.
    vl::test::TempFolder folder;
    const std::string cafe = folder / "caf\xE9";
    WriteProgram(folder, "caf\xE9/tool.sh", "echo \"ran $#\"; touch \"$0.ran\"");
    folder.Write("caf\xE9/grab.txt", "grabbed\n");
    auto book = BookAt(cafe + "/book.txt");
    FakeHost host;
    EXPECT_EQ(Process(host, "$$$appcap " + cafe + "/tool.sh;;;%lastappcap%"), "ran 0");
    EXPECT_EQ(Process(host, "$$$appcap \"%quotedir%/tool.sh\" a;;;%lastappcap%", book.get()), "ran 1");
    EXPECT_EQ(Process(host, "$$$grabfile " + cafe + "/grab.txt;;;%lastappcap%"), "grabbed\r\n");
    Process(host, "$$$apprunasync %quotedir%/tool.sh", book.get());
    EXPECT_TRUE(probe::Eventually([&] { return Exists(cafe + "/tool.sh.ran"); }));
    // A document there goes to the desktop under its own bytes.
    RecordingLauncher launcher;
    Process(host, "$$$apprunasync %quotedir%/grab.txt", book.get());
    ASSERT_EQ(launcher.launched.size(), 1);
    EXPECT_EQ(QUrl(launcher.launched[0]).toEncoded().toStdString(),
              "file://" + QByteArray::fromStdString(cafe + "/grab.txt").toPercentEncoding("/").toStdString());
}

TEST(MetaQuote, GrabFileReadsRegularFilesOnlyAndNoMoreThanACellShows)
{
    vl::test::TempFolder folder;
    vl::test::FifoWatch fifo(folder / "fifo");
    FakeHost host;
    for (const std::string& path : {fifo.Path(), std::string("/dev/zero"), folder.Path()}) {
        EXPECT_EQ(Process(host, "$$$grabfile " + path + ";;;x"),
                  kCommandError + "grabfile(ERROR:Failed to open file " + path + ")");
    }
    EXPECT_FALSE(fifo.Finish()) << "the FIFO was waited on";

    const std::string big = folder.Write("big.txt", std::string(kScriptTextLimit + 100000, 'x'));
    EXPECT_EQ(Process(host, "$$$grabfile " + big + ";;;%lastappcap%"), std::string(kScriptTextLimit, 'x'));
}

TEST(MetaQuote, GrabFileCutsAUtf8TextBeforeACharacterAndAWindows1252TextAtItsLimit)
{
    vl::test::TempFolder folder;
    FakeHost host;
    // Two e-acutes and an emoji across the limit of 252,000 bytes: the emoji is left out whole,
    // and the text still reads as UTF-8.
    const std::string utf8 = folder.Write("utf8.txt", std::string(251994, 'a') + "\xC3\xA9\xC3\xA9\xF0\x9F\x98\x80");
    Process(host, "$$$grabfile " + utf8);
    EXPECT_EQ(host.captured, QString(251994, u'a') + QString::fromUtf8("\xC3\xA9\xC3\xA9\r\n"));
    // Windows-1252, with an e-acute (a UTF-8 lead byte) last before the limit: every byte stays a
    // character.
    const std::string cp1252 = folder.Write("cp1252.txt", std::string(251999, 'a') + "\xE9t\xE9");
    Process(host, "$$$grabfile " + cp1252);
    EXPECT_EQ(host.captured, QString(251999, u'a') + QChar(0xE9));
}

TEST(MetaQuote, NoStatementMakesTheTextOutgrowWhatACellShows)
{
    vl::test::TempFolder folder;
    FakeHost host;
    // Each replace makes the text ten times longer.
    std::string script = "$$$noquote;;;" + std::string(180, 'a');
    for (int i = 0; i < 4; ++i)
        script += ";;;$$$replace(a,aaaaaaaaaa)";
    EXPECT_EQ(Process(host, script), std::string(kScriptTextLimit, 'a'));

    // The captured output many times over in one text statement.
    const std::string grabbed = folder.Write("line.txt", std::string(10000, 'g'));
    std::string statement;
    for (int i = 0; i < 100; ++i)
        statement += "%lastappcap%";
    const std::string text = Process(host, "$$$grabfile " + grabbed + ";;;" + statement);
    EXPECT_EQ(text.size(), kScriptTextLimit);
    EXPECT_EQ(text.substr(0, 10003), std::string(10000, 'g') + "\r\ng");

    // A program that writes more than a cell can show.
    const std::string output =
        Process(host, R"($$$appcap sh -c "head -c 1000000 /dev/zero | tr '\0' x";;;%lastappcap%)");
    EXPECT_LE(output.size(), kScriptTextLimit);
    EXPECT_GE(output.size(), 63000u);
    EXPECT_EQ(output.substr(0, 1999), std::string(1999, 'x'));
}

TEST(MetaQuote, AsyncLaunchOpensDocumentsAndWebPagesThroughTheDesktop)
{
    vl::test::TempFolder folder;
    const std::string document = folder.Write("notes.txt", "text");
    RecordingLauncher launcher;
    FakeHost host;
    Process(host, "$$$apprunasync " + document);
    Process(host, "$$$apprunasync https://example.org/page");
    Process(host, "$$$apprunasync " + folder.Path());
    ASSERT_EQ(launcher.launched.size(), 3);
    EXPECT_EQ(launcher.launched[0].toStdString(), "file://" + document);
    EXPECT_EQ(launcher.launched[1], "https://example.org/page");
    EXPECT_EQ(launcher.launched[2].toStdString(), "file://" + folder.Path());
}

TEST(MetaQuote, NothingRunsOnceTheProgramIsClosing)
{
    vl::test::TempFolder folder;
    FakeHost host;
    host.closing = true;
    EXPECT_EQ(Process(host, "$$$appcap echo hi;;;$$$createdir " + folder / "made" + ";;;%lastappcap%"), "");
    EXPECT_EQ(host.childrenStarted, 0);
    EXPECT_FALSE(Exists(folder / "made"));
    // A text that is no script is still only a text.
    EXPECT_EQ(Process(host, "%appdir%"), "/opt/vistaloom/");
}

TEST(MetaQuote, TheEndOfTheProgramDuringACaptureEndsTheScript)
{
    vl::test::TempFolder folder;
    FakeHost host;
    // Fired by the event loop that waits for the child: the program ends, and its shut-down stops
    // the child, which would otherwise never end.
    QTimer::singleShot(0, [&] {
        host.closing = true;
        host.runner.Stop();
    });
    // Text set before the capture is not shown either: the script did not end.
    const std::string text =
        "$$$noquote;;;set before;;;$$$appcap sleep 1000;;;$$$createdir " + folder / "after" + ";;;shown";
    EXPECT_EQ(Process(host, text), "");
    EXPECT_TRUE(host.closing);
    EXPECT_FALSE(host.runner.IsRunning());
    EXPECT_FALSE(Exists(folder / "after"));
}
