// The option scanner: permutation of operands, "--", _POSIX_OPTION_ORDER, clusters, arguments
// and its two error messages.

#include "scraper/get_opt.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

namespace {

using trawlix::GetOpt;

// Tests a getopt-style option scanner against argument vectors it reorders in place: operands are
// moved behind the options, and scanning stops at "--" or, when _POSIX_OPTION_ORDER is set, at the
// first operand. Single-letter options can be grouped in one argument, and a letter's argument can
// be attached, separate or optional. Unknown letters and missing arguments produce two error
// messages. RunScanner drives the scanner until -1 and flattens what it saw into strings, which
// each test compares. In the letter string, a letter followed by ':' takes an argument, so m, g,
// i, v and p take none while u, e, b, o, l, f and a each take one.
constexpr const char* kLetters = "mgivpu:e:b:o:l:f:a:";

struct Scan
{
    std::string trace;              // each result: a letter, "letter=argument", "?" or "0=operand"
    std::string errors;             // what the scanner printed
    std::vector<std::string> order; // the copied arguments afterwards
    int nextIndex = 0;
};

// The pointers in argv come from c_str of the by-value parameter, which outlives the scanner
// because both end when this function returns.
Scan RunScanner(std::vector<std::string> arguments, const char* letters = kLetters)
{
    std::vector<const char*> argv;
    for (const std::string& argument : arguments)
        argv.push_back(argument.c_str());
    std::ostringstream errors;
    GetOpt scanner(static_cast<int>(argv.size()), argv.data(), letters, errors);
    Scan scan;
    // A letter of 0 is an operand returned in order (letter strings beginning with '-'), and it is
    // written as '0'.
    for (int letter = scanner.Next(); letter != -1; letter = scanner.Next()) {
        if (!scan.trace.empty())
            scan.trace += ' ';
        scan.trace += letter == 0 ? '0' : static_cast<char>(letter);
        // An option with an optional argument that was not attached leaves optionArgument null, so
        // it is written without "=".
        if (scanner.optionArgument != nullptr) {
            scan.trace += '=';
            scan.trace += scanner.ArgumentSkippingBlanks();
        }
    }
    scan.errors = errors.str();
    for (const char* argument : scanner.Arguments())
        scan.order.emplace_back(argument);
    scan.nextIndex = scanner.nextIndex;
    return scan;
}

class GetOptTest : public ::testing::Test
{
protected:
    // The scanner reads this variable from the environment, so clearing it before and after each
    // test keeps one test's setenv from changing another.
    void SetUp() override { unsetenv("_POSIX_OPTION_ORDER"); }
    void TearDown() override { unsetenv("_POSIX_OPTION_ORDER"); }
};

TEST_F(GetOptTest, OperandsAreSkippedAndMovedBehindTheOptions)
{
    const Scan scan = RunScanner({"prog", "word", "-m", "-u", "a.b.c", "other", "-e", "x", "last"});
    EXPECT_EQ(scan.trace, "m u=a.b.c e=x");
    EXPECT_EQ(scan.order, (std::vector<std::string>{"prog", "-m", "-u", "a.b.c", "-e", "x", "word", "other", "last"}));
    // "-m", "-u", "a.b.c", "-e" and "x" now fill indexes 1 to 5, so "word" was moved to 6.
    EXPECT_EQ(scan.nextIndex, 6); // the first operand
    EXPECT_EQ(scan.errors, "");
}

TEST_F(GetOptTest, PosixOptionOrderStopsAtTheFirstOperand)
{
    // Even an empty value counts, so the scan stops at "word" at index 2, and "-g" is never seen.
    setenv("_POSIX_OPTION_ORDER", "", 1);
    const Scan scan = RunScanner({"prog", "-m", "word", "-g"});
    EXPECT_EQ(scan.trace, "m");
    EXPECT_EQ(scan.nextIndex, 2);
}

TEST_F(GetOptTest, DoubleDashEndsTheOptions)
{
    const Scan scan = RunScanner({"prog", "word", "-m", "--", "-g", "tail"});
    EXPECT_EQ(scan.trace, "m");
    // "--" is passed over and the operands before and after it follow, in their order.
    EXPECT_EQ(scan.order, (std::vector<std::string>{"prog", "-m", "--", "word", "-g", "tail"}));
    // Index 2 holds "--", so operands begin at 3.
    EXPECT_EQ(scan.nextIndex, 3);
}

TEST_F(GetOptTest, ArgumentsAttachedSeparateOrInAClusterAndBlanksSkipped)
{
    struct Case
    {
        std::vector<std::string> arguments;
        std::string trace;
    };
    // The separate argument "   " is all blanks and yields an empty value, while a lone "-" is
    // passed over as an operand.
    const Case cases[] = {
        {{"prog", "-b5"}, "b=5"},
        {{"prog", "-b", " 5"}, "b=5"},
        {{"prog", "-b", "   "}, "b="},
        {{"prog", "-mgi"}, "m g i"},
        {{"prog", "-mgua.b.c/x?y=1"}, "m g u=a.b.c/x?y=1"},
        {{"prog", "-vu", "a.b.c"}, "v u=a.b.c"},
        {{"prog", "-e", "-m"}, "e=-m"}, // an argument may begin with "-"
        {{"prog", "-", "-m"}, "m"},     // a lone "-" is an operand
        {{"prog", "-u", "a", "-u", "b"}, "u=a u=b"},
    };
    // Each failure prints the first argument after the program name so that the case can be found.
    for (const Case& c : cases)
        EXPECT_EQ(RunScanner(c.arguments).trace, c.trace) << c.arguments[1];
}

TEST_F(GetOptTest, UnknownLettersAreReportedWithTheProgramPathAndTheScanGoesOn)
{
    // Below the blank, DEL (127) and bytes above it print their code in octal.
    const Scan scan = RunScanner({"./bin/prog", "-xm", "-:", "-\x01", "-\x1F ", "-~", "-\x7F", "-\xC3", "-g"});
    // "-\x1F " is a group of two unknown letters, and ':' is unknown because in the letter string
    // it only marks arguments. Octal examples: 0x1F gives 037 and 0xC3 gives 0303.
    EXPECT_EQ(scan.trace, "? m ? ? ? ? ? ? ? g");
    EXPECT_EQ(scan.errors, "./bin/prog: unrecognized option `-x'\n"
                           "./bin/prog: unrecognized option `-:'\n"
                           "./bin/prog: unrecognized option, character code 01\n"
                           "./bin/prog: unrecognized option, character code 037\n"
                           "./bin/prog: unrecognized option `- '\n"
                           "./bin/prog: unrecognized option `-~'\n"
                           "./bin/prog: unrecognized option, character code 0177\n"
                           "./bin/prog: unrecognized option, character code 0303\n");
}

TEST_F(GetOptTest, MissingArgumentIsReported)
{
    const Scan scan = RunScanner({"prog", "-m", "-e"});
    EXPECT_EQ(scan.trace, "m ?");
    EXPECT_EQ(scan.errors, "prog: no argument for `-e' option\n");
}

TEST_F(GetOptTest, LeadingDashReturnsOperandsAndDoubleColonMakesTheArgumentOptional)
{
    // In "-ab::" the leading '-' returns operands as 0, and "b::" takes only an attached argument,
    // so the separate "y" becomes an operand.
    EXPECT_EQ(RunScanner({"prog", "word", "-a", "-bx", "-b", "y"}, "-ab::").trace, "0=word a b=x b 0=y");
}

TEST_F(GetOptTest, NoArgumentsAtAll)
{
    EXPECT_EQ(RunScanner({"prog"}).trace, "");
    // Even with no program name, the first Next returns -1.
    EXPECT_EQ(RunScanner({}).trace, "");
}

} // namespace
