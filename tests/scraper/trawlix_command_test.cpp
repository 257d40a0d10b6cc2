// The program from its command line: usage, options, address forms, file input as text, the
// output file, the messages on their streams and the exit codes.

#include "tests/scraper/trawlix_process.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

namespace {

using trawlix_test::ProcessResult;
using trawlix_test::RunTrawlix;
using trawlix_test::TempFolder;

// Every run checked in this file, including ones that print a match, ends with this status: a -1
// from the program seen as an 8-bit exit status.
constexpr int kExitCode = 255; // -1
// It is printed on stdout, not stderr, so tests compare it with run.out.
const std::string kNoMatch = "Error Could not match expression\n";

// It is compared byte for byte, leading newline included, so any change to the help text must be
// made here too. It goes to stdout while stderr stays empty.
const std::string kUsage = "\nScrapes stuff from Web Pages\n\n"
                           "trawlix -u<URL> -e<SearchExpr> [-b<BufIndex>] [-o<outputFile>] [-l<logFile>]\n"
                           "\t[-f<formatString>] [-a<Username:Password>] [-i] [-v] [-p] [-m]\n\n"
                           "  -u URL, may include GET parameters, protocol is 'http://' by default,\n"
                           "     if it is passed as 'file://' will match against the specified file.\n"
                           "  -e Regular Expression to be matched with received data.\n"
                           "  -b Index of RegEx buffer to be returned (defaults to 1).\n"
                           "  -g Perform greedy search (default is non-greedy).\n"
                           "  -i Search ignoring case.\n"
                           "  -o Output to specified file rather than stdout.\n"
                           "  -v Verbose mode, outputs progress messages.\n"
                           "  -p Print Buffers, prints all of the matched RegEx Buffers.\n"
                           "  -l Log received HTML to specified log file.\n"
                           "  -f Format output as specified by a format string.\n"
                           "  -a Specify Username and Password for HTTP Authentication,\n"
                           "     Username and Password must be separated by : (a colon)\n"
                           "  -m Search for multiple matches, the result of each match\n"
                           "     is output on a separate line.\n\n"
                           "Trawlix v1.1\n";

class TrawlixCommand : public ::testing::Test
{
protected:
    TempFolder folder;
    std::string FileUrl(const std::string& name, const std::string& content)
    {
        return "file://" + folder.Write(name, content);
    }
};

TEST_F(TrawlixCommand, UsageWithoutAddressOrExpression)
{
    // These are no arguments, an address only, an expression only, a blank address and flags only.
    // A blank address counts as missing and gives the usage text, not an address error.
    const std::vector<std::vector<std::string>> commandLines = {
        {}, {"-u", "a.b.c/x"}, {"-e", "x"}, {"-u", " ", "-e", "x"}, {"-m", "-g"}};
    for (const auto& arguments : commandLines) {
        const ProcessResult run = RunTrawlix(arguments);
        EXPECT_EQ(run.out, kUsage);
        EXPECT_EQ(run.err, "");
        EXPECT_EQ(run.exitCode, kExitCode);
    }
}

TEST_F(TrawlixCommand, InvalidAddresses)
{
    // These are a host with one dot, dots only in the path, a scheme other than http or file, and
    // no dot at all. The message keeps a space before its newline.
    for (const std::string address : {"a.b/x", "http://a.b/c.d.e", "ftp://a.b.c/x", "nodots"}) {
        const ProcessResult run = RunTrawlix({"-u", address, "-e", "x"});
        EXPECT_EQ(run.err, "Error invalid URL \n") << address;
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.exitCode, kExitCode);
    }
}

TEST_F(TrawlixCommand, FileInputGreedyNonGreedyAndBuffers)
{
    // The search is non-greedy by default and buffer 1 is printed, so "(\d+)" on "ab12345cd" gives
    // "1". With -g it gives "12345".
    const std::string url = FileUrl("page.txt", "ab12345cd");
    EXPECT_EQ(RunTrawlix({"-u", url, "-e", "(\\d+)"}).out, "1\n");
    EXPECT_EQ(RunTrawlix({"-g", "-u", url, "-e", "(\\d+)"}).out, "12345\n");
    // "file://" in any case.
    const std::string upper = "FILE://" + url.substr(7);
    // With -p and -g, "(\d)(\d+)" prints Buffer0 "12345", Buffer1 "1" and Buffer2 "2345", then the
    // match as buffer 1.
    const ProcessResult run = RunTrawlix({"-p", "-g", "-u", upper, "-e", "(\\d)(\\d+)"});
    EXPECT_EQ(run.out, "\nBuffer0: \n12345\n\nBuffer1: \n1\n\nBuffer2: \n2345\n\nMatch:\n1\n");
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.exitCode, kExitCode);
}

TEST_F(TrawlixCommand, BufferIndexAndFormatOnTheCommandLine)
{
    const std::string url = FileUrl("tags.html", "<i>a</i> <i>b</i> <i>c</i>");
    struct Case
    {
        std::vector<std::string> options;
        std::string out;
    };
    // " 0" and "text" both select the whole match. -2 reaches Boost's suffix index, so the output
    // is the text after the first non-greedy match "<i>a</i>". In the -f case, \$n and \t in the
    // format become group n and a tab. "-mgb0" packs three options into one argument.
    const Case cases[] = {
        {{"-m"}, "a\nb\nc\n"},
        {{"-m", "-b", " 0"}, "<i>a</i>\n<i>b</i>\n<i>c</i>\n"},
        {{"-m", "-b0"}, "<i>a</i>\n<i>b</i>\n<i>c</i>\n"},
        {{"-m", "-b", "text"}, "<i>a</i>\n<i>b</i>\n<i>c</i>\n"},
        {{"-b", "-2"}, " <i>b</i> <i>c</i>\n"},
        {{"-m", "-f", "[\\$1]\\t\\$0"}, "[a]\t<i>a</i>\n[b]\t<i>b</i>\n[c]\t<i>c</i>\n"},
        {{"-mgb0"}, "<i>a</i>\n<i>b</i>\n<i>c</i>\n"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> arguments = c.options;
        arguments.insert(arguments.end(), {"-u", url, "-e", "<i>([^<]*)</i>"});
        // The first option labels a failing case.
        EXPECT_EQ(RunTrawlix(arguments).out, c.out) << c.options[0];
    }
}

TEST_F(TrawlixCommand, IgnoreCase)
{
    const std::string url = FileUrl("case.txt", "Title: HELLO");
    EXPECT_EQ(RunTrawlix({"-u", url, "-e", "(hello)"}).out, kNoMatch);
    EXPECT_EQ(RunTrawlix({"-i", "-u", url, "-e", "(hello)"}).out, "HELLO\n");
}

TEST_F(TrawlixCommand, OptionOrderAndTheOptionScanner)
{
    const std::string url = FileUrl("page.txt", "ab12345cd");
    // A word before the options is skipped; an unknown letter is reported and the run goes on.
    ProcessResult run = RunTrawlix({"word", "-x", "-gu", url, "-e", "(\\d+)"});
    EXPECT_EQ(run.out, "12345\n");
    EXPECT_EQ(run.err, std::string(TRAWLIX_PATH) + ": unrecognized option `-x'\n");
    // With _POSIX_OPTION_ORDER the word ends the options.
    run = RunTrawlix({"word", "-u", url, "-e", "(\\d+)"}, {{"_POSIX_OPTION_ORDER", "1"}});
    EXPECT_EQ(run.out, kUsage);
    // "--" ends the options.
    EXPECT_EQ(RunTrawlix({"-u", url, "--", "-e", "(\\d+)"}).out, kUsage);
    // A missing argument.
    run = RunTrawlix({"-u", url, "-e", "(\\d+)", "-b"});
    EXPECT_EQ(run.out, "1\n");
    EXPECT_EQ(run.err, std::string(TRAWLIX_PATH) + ": no argument for `-b' option\n");
}

TEST_F(TrawlixCommand, FilesAreReadAsText)
{
    // Read as text, each CR LF becomes LF, so "\d\r" finds nothing and "\d\n" finds 1 and 2. The
    // lone CR inside "bare\rcr" and the final CR are kept.
    const std::string url = FileUrl("lines.txt", "line1\r\nline2\r\nbare\rcr\r");
    EXPECT_EQ(RunTrawlix({"-m", "-u", url, "-e", "(\\d)\\r"}).out, kNoMatch);
    EXPECT_EQ(RunTrawlix({"-m", "-u", url, "-e", "(\\d)\\n"}).out, "1\n2\n");
    EXPECT_EQ(RunTrawlix({"-u", url, "-e", "e(\\r)c", "-f", "kept"}).out, "kept\n");
    EXPECT_EQ(RunTrawlix({"-u", url, "-e", "r\\r$", "-f", "last CR kept"}).out, "last CR kept\n");
}

// Files of /proc report no size; they are read all the same.
TEST_F(TrawlixCommand, FilesWithoutASizeAreRead)
{
    // These files report a size of zero yet still have content.
    EXPECT_EQ(RunTrawlix({"-u", "file:///proc/self/status", "-e", "(Name):"}).out, "Name\n");
}

TEST_F(TrawlixCommand, ZeroByteEndsTheText)
{
    // Nothing after the NUL is searched, so the digits are never seen and the greedy "c.*" stops
    // at "c".
    const std::string url = FileUrl("zero.txt", std::string("abc\0 123", 8));
    EXPECT_EQ(RunTrawlix({"-u", url, "-e", "(\\d+)"}).out, kNoMatch);
    EXPECT_EQ(RunTrawlix({"-g", "-u", url, "-e", "(c.*)"}).out, "c\n");
}

TEST_F(TrawlixCommand, OnlyTheFirst2097151BytesAreRead)
{
    // The 2097150 x's plus "y" fill the limit of 2097151 bytes. Greedy "y.*" therefore gives only
    // "y", and "z" is never read.
    const std::string fill(2097150, 'x');
    std::string url = FileUrl("big.txt", fill + "yz and more");
    EXPECT_EQ(RunTrawlix({"-g", "-u", url, "-e", "(y.*)"}).out, "y\n");
    EXPECT_EQ(RunTrawlix({"-u", url, "-e", "(z)"}).out, kNoMatch);
    // A CR LF that straddles the limit still counts as one line break.
    url = FileUrl("boundary.txt", fill + "\r\nQ");
    EXPECT_EQ(RunTrawlix({"-u", url, "-e", "x\\n", "-f", "LF"}).out, "LF\n");
    EXPECT_EQ(RunTrawlix({"-u", url, "-e", "(\\r|Q)"}).out, kNoMatch);
}

TEST_F(TrawlixCommand, MissingFile)
{
    // The open error goes to stderr, and the run still prints the no-match line on stdout.
    const ProcessResult run = RunTrawlix({"-u", "file:///no/such/file", "-e", "x"});
    EXPECT_EQ(run.err, "Could not open /no/such/file\n");
    EXPECT_EQ(run.out, kNoMatch);
    EXPECT_EQ(run.exitCode, kExitCode);
    // A folder cannot be opened as a file either.
    EXPECT_EQ(RunTrawlix({"-u", "file://" + folder.Path(), "-e", "x"}).err, "Could not open " + folder.Path() + "\n");
}

TEST_F(TrawlixCommand, OutputFile)
{
    const std::string url = FileUrl("page.txt", "a1 b2");
    const std::string output = folder.Path() + "/out.txt";
    folder.Write("out.txt", "old content that is replaced");
    // Verbose messages stay on stdout while matches go to the file, which replaces its old
    // content. The search message appears three times for two matches: once for each attempt,
    // including the final one that finds nothing.
    ProcessResult run = RunTrawlix({"-v", "-m", "-o", output, "-u", url, "-e", "(\\d)"});
    EXPECT_EQ(TempFolder::Read(output), "1\n2\n");
    EXPECT_EQ(run.out, "Opening file: " + url.substr(7) +
                           "\n"
                           "Performing non-greedy search for: (\\d)\n"
                           "Performing non-greedy search for: (\\d)\n"
                           "Performing non-greedy search for: (\\d)\n"
                           "Found match\n"
                           "Writing matched text to " +
                           output + "\n");
    EXPECT_EQ(run.err, "");

    // The parent folder does not exist, so the file cannot be created. Unlike a missing input,
    // this prints nothing on stdout.
    const std::string unwritable = folder.Path() + "/missing/out.txt";
    run = RunTrawlix({"-o", unwritable, "-u", url, "-e", "(\\d)"});
    EXPECT_EQ(run.err, "Could not write to " + unwritable + "\n");
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.exitCode, kExitCode);
}

TEST_F(TrawlixCommand, LogFileIsNotWrittenForFileInput)
{
    const std::string log = folder.Path() + "/log.html";
    // Logging applies only to received HTML, so a file address leaves no log file.
    RunTrawlix({"-l", log, "-u", FileUrl("page.txt", "a1"), "-e", "(\\d)"});
    EXPECT_FALSE(std::ifstream(log).good());
}

TEST_F(TrawlixCommand, BadExpressionsEndWithAMessageNotACrash)
{
    // Only the message prefixes are compared, since the rest is the library's own text. With -g,
    // "(a*)*b" on 5000 a's makes the library give up while matching.
    const std::string url = FileUrl("as.txt", std::string(5000, 'a'));
    ProcessResult run = RunTrawlix({"-u", url, "-e", "(\\d+"});
    EXPECT_EQ(run.err.rfind("Error invalid regular expression: ", 0), 0u) << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.exitCode, kExitCode);

    run = RunTrawlix({"-g", "-u", url, "-e", "(a*)*b"});
    EXPECT_EQ(run.err.rfind("Error while matching the expression: ", 0), 0u) << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.exitCode, kExitCode);
}

// Expressions on which the library's parser would loop for ever (a possessive repeat, a comment,
// then an ordinary character) end at once with the message of an expression that does not
// compile. A run that hangs is killed after the time limit and fails on its exit code.
TEST_F(TrawlixCommand, ExpressionsThatLoopTheParserAreRefused)
{
    const std::string url = FileUrl("aab.txt", "aab");
    // Each case has a possessive repeat, then a comment, then more expression. Variants cover
    // ignore-case, an alternation, an escape, two comments, a lazy repeat made possessive,
    // free-spacing mode, and an inline x group whose # comment runs to the newline.
    const std::vector<std::vector<std::string>> commandLines = {
        {"-e", "a++(?#x)b"},        {"-i", "-e", "a*+(?#)b"},
        {"-e", "a?+(?#x)|b"},       {"-g", "-e", "a{1,2}+(?#x)\\d"},
        {"-e", "(a)++(?#x)(?#y)b"}, {"-e", "a+?+(?#x)b"},
        {"-e", "(?x)a++ (?#x) b"},  {"-i", "-e", "(?x:a++(?#x)#\n)"},
    };
    for (std::vector<std::string> arguments : commandLines) {
        const std::string expression = arguments.back();
        // The expression is taken before the address is prepended, so it stays the last argument
        // and labels any failure.
        arguments.insert(arguments.begin(), {"-u", url});
        // A parser that loops is killed after ten seconds and then fails on its exit code.
        const ProcessResult run = RunTrawlix(arguments, {}, std::chrono::seconds(10));
        EXPECT_EQ(run.err.rfind("Error invalid regular expression: ", 0), 0u) << expression << ": " << run.err;
        EXPECT_EQ(run.out, "") << expression;
        EXPECT_EQ(run.exitCode, kExitCode) << expression;
    }
}

} // namespace
