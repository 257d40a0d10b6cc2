/*
 * Runs one invocation of trawlix. RunCommandLine scans the options into a ScrapeOptions.
 * ProcessUrl splits the address into a file path, or a host and a request path. ScrapeAndPrint
 * compiles the expression, hands it to the file reader or the HTTP fetcher to search, and prints
 * the collected results or a message. Every error is reported as text, and every path returns -1
 * as the exit code.
 */
#include "scraper/scrape_run.h"

#include "scraper/file_input.h"
#include "scraper/get_opt.h"
#include "scraper/output_file.h"
#include "scraper/page_fetch.h"
#include "scraper/scrape_match.h"
#include "scraper/search_expression.h"

#include <boost/regex.hpp>

#include <climits>
#include <cstdlib>
#include <optional>

namespace trawlix {

const char* UsageText()
{
    return "\n"
           "Scrapes stuff from Web Pages\n"
           "\n"
           "trawlix -u<URL> -e<SearchExpr> [-b<BufIndex>] [-o<outputFile>] [-l<logFile>]\n"
           "\t[-f<formatString>] [-a<Username:Password>] [-i] [-v] [-p] [-m]\n"
           "\n"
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
           "     is output on a separate line.\n"
           "\n"
           "Trawlix v1.1\n";
}

namespace {

// The C run-time's atoi, without its undefined overflow: out-of-range numbers saturate.
int AsciiToInt(const std::string& text)
{
    // strtol stops at the first character that is not part of a number, so "abc" and "" give 0 and
    // "12x" gives 12. For example, "99999999999" comes back from strtol as a value larger than
    // INT_MAX, or as LONG_MAX where long is 32 bits, and is clamped to INT_MAX.
    const long value = std::strtol(text.c_str(), nullptr, 10);
    if (value > INT_MAX)
        return INT_MAX;
    if (value < INT_MIN)
        return INT_MIN;
    return static_cast<int>(value);
}

// Results go out in one block, flushed once: a message per line would cost a write per match.
void PrintResults(const ResultList& results, const ScrapeOptions& options)
{
    const std::string_view lines = results.Lines();
    if (!options.outputFile.empty()) {
        // With "-o" the "Match:" heading of "-p" is not written. The file receives only the result
        // lines.
        WriteOutputFile(options.outputFile, lines, "Writing matched text to ", "Could not write to ", options);
        return;
    }
    std::ostream& out = *options.out;
    if (options.printBuffers)
        out << "\nMatch:\n";
    out.write(lines.data(), static_cast<std::streamsize>(lines.size()));
    out.flush();
}

} // namespace

bool ScrapeAndPrint(const std::string& hostOrPath, const std::string& requestPath, const std::string& expression,
                    bool fileInput, ResultList& results, const ScrapeOptions& options)
{
    // Compiled once for the whole run, and before anything is fetched.
    std::optional<SearchExpression> compiled;
    try {
        // A bad expression is reported before any file is read or any request is made.
        compiled.emplace(expression, options.ignoreCase);
    } catch (const boost::regex_error& error) {
        WriteLine(options.err, std::string("Error invalid regular expression: ") + error.what());
        // Every path returns true, so the caller cannot tell success from failure by this value.
        return true;
    }

    const SearchOutcome outcome = fileInput ? ReadLocalFile(hostOrPath, *compiled, results, options)
                                            : FetchHttp(hostOrPath, requestPath, *compiled, results, options);
    if (outcome == SearchOutcome::Failed)
        return true; // the matcher's message is printed; partial results would mislead
    // NotMatched also covers text that could not be read or fetched, so that case prints this
    // message too.
    if (outcome == SearchOutcome::NotMatched) {
        WriteLine(options.out, "Error Could not match expression");
        return true;
    }
    if (options.verbose)
        WriteLine(options.out, "Found match");
    PrintResults(results, options);
    return true;
}

int ProcessUrl(const std::string& address, const std::string& expression, ResultList& results,
               const ScrapeOptions& options)
{
    static const boost::regex fileAddress("^file://.*", boost::regex::normal | boost::regex::icase);
    static const boost::regex filePath("^(file://)?(.*)?", boost::regex::normal | boost::regex::icase);
    static const boost::regex httpAddress("^(http://)?([^/]*\\.[^/]*\\.[^/]*)(.*)?",
                                          boost::regex::normal | boost::regex::icase);
    boost::smatch parts;
    // filePath matches every string, so here it only strips the scheme from an address already
    // known to be a file address.
    if (boost::regex_match(address, fileAddress) && boost::regex_match(address, parts, filePath)) {
        ScrapeAndPrint(parts.str(2), std::string(), expression, true, results, options);
    } else if (boost::regex_match(address, parts, httpAddress)) {
        ScrapeAndPrint(parts.str(2), parts.str(3), expression, false, results, options);
    } else {
        WriteLine(options.err, "Error invalid URL ");
    }
    // Whatever ScrapeAndPrint reported, the exit code is the same.
    return -1;
}

int RunCommandLine(int count, const char* const* arguments, std::ostream& out, std::ostream& err)
{
    ScrapeOptions options;
    options.out = &out;
    options.err = &err;
    std::string address, expression;

    // A letter followed by ':' takes an argument, so the eight letters "mgivp" plus "u", "e" and
    // "b" etc. are read this way; any later repeat of an option replaces the earlier value.
    GetOpt scanner(count, arguments, "mgivpu:e:b:o:l:f:a:", err);
    for (int letter = scanner.Next(); letter != -1; letter = scanner.Next()) {
        switch (letter) {
        case 'a':
            options.userPassword = scanner.ArgumentSkippingBlanks();
            break;
        case 'b':
            // A "-b" that is not a number selects group 0, the whole match.
            options.bufferIndex = AsciiToInt(scanner.ArgumentSkippingBlanks());
            break;
        case 'e':
            expression = scanner.ArgumentSkippingBlanks();
            break;
        case 'f':
            options.formatString = scanner.ArgumentSkippingBlanks();
            break;
        case 'g':
            options.greedy = true;
            break;
        case 'i':
            options.ignoreCase = true;
            break;
        case 'l':
            // Only "-l" sets both fields, so logging is on whenever a log file name was given,
            // even an empty one.
            options.logReceived = true;
            options.logFile = scanner.ArgumentSkippingBlanks();
            break;
        case 'm':
            options.multiple = true;
            break;
        case 'o':
            options.outputFile = scanner.ArgumentSkippingBlanks();
            break;
        case 'p':
            options.printBuffers = true;
            break;
        case 'u':
            address = scanner.ArgumentSkippingBlanks();
            break;
        case 'v':
            options.verbose = true;
            break;
        default:
            break; // unknown letters (already reported) and operands are ignored
        }
    }

    // Both "-u" and "-e" must be given with non-empty values. Otherwise the usage text goes to
    // standard output, not to the error stream.
    if (!address.empty() && !expression.empty()) {
        ResultList results;
        return ProcessUrl(address, expression, results, options);
    }
    out << UsageText();
    out.flush();
    return -1;
}

} // namespace trawlix
