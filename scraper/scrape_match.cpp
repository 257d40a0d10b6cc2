/*
 * Turns regular expression matches over received text into result lines. RunSearchLoop calls
 * MatchOnce once, or with "-m" again and again. Each MatchOnce runs SearchExpression::Search, can
 * print every group, and appends to the ResultList either one group or the text FormatOutput
 * builds. One boost::cmatch is reused for every search, so a FoundMatch and its group views are
 * valid only until the next search.
 */
#include "scraper/scrape_match.h"

#include <exception>
#include <stdexcept>

namespace trawlix {

std::string_view FoundMatch::Group(int index) const
{
    const auto view = [](const char* first, const char* last) {
        return std::string_view(first, static_cast<std::size_t>(last - first));
    };
    // The pseudo-groups are measured against the span this search saw, not the whole text: with
    // "-m" the text before the match starts where the search started, after the previous match.
    if (index == -1)
        return view(searchStart, groups[0].first);
    if (index == -2)
        return view(groups[0].second, searchEnd);
    // Both a group number past the expression's groups and a group that did not take part give an
    // empty view, so such a result is an empty line rather than an error.
    if (index < 0 || static_cast<std::size_t>(index) >= groups.size() || !groups[index].matched)
        return {};
    return view(groups[index].first, groups[index].second);
}

bool FormatOutput(const FoundMatch& match, const ScrapeOptions& options, std::string& text)
{
    const std::string& format = options.formatString;
    text.clear();
    try {
        std::size_t pending = 0;
        while (true) {
            // `pending` is the index of the first format byte not yet copied to `text`.
            const std::size_t slash = format.find('\\', pending);
            if (slash == std::string::npos) {
                text.append(format, pending, std::string::npos);
                break;
            }
            text.append(format, pending, slash - pending);
            if (slash + 1 == format.size())
                break; // a lone backslash at the end is dropped
            const char escaped = format[slash + 1];
            // Two bytes are consumed by default, so a backslash followed by any other letter adds
            // nothing and both bytes are dropped.
            std::size_t length = 2;
            if (escaped == 'n') {
                text += '\n';
            } else if (escaped == 'r') {
                text += '\r';
            } else if (escaped == 't') {
                text += '\t';
            } else if (escaped == '$') {
                if (slash + 2 == format.size()) {
                    text += "\\$";
                } else {
                    // As on a signed char: bytes from 128 up give negative numbers, so empty text.
                    const int group = static_cast<signed char>(format[slash + 2]) - '0';
                    // A digit outside the group range gives empty text, and so does a letter:
                    // "\$a" asks for group 'a' - '0' = 49.
                    text += match.Group(group);
                    length = 3;
                }
            }
            pending = slash + length;
        }
    } catch (const std::exception&) {
        // The text built before the exception stays in `text` and is still used as the result,
        // since the function returns true on every path.
        WriteLine(options.err, "Error, Exception thrown in FormatOutput()");
    }
    return true;
}

bool MatchOnce(const char* textStart, const char* textEnd, const SearchExpression& expression, boost::cmatch& groups,
               ResultList& results, const ScrapeOptions& options, std::size_t& matchEnd)
{
    matchEnd = 0;
    if (options.verbose)
        WriteLine(options.out, std::string("Performing ") + (options.greedy ? "greedy" : "non-greedy") +
                                   " search for: " + expression.Text());

    // Without "-g", match_any lets the matcher stop at the first match it finds at a position
    // instead of the one it would otherwise prefer.
    const boost::match_flag_type flags = options.greedy ? boost::match_default : boost::match_any;
    if (!expression.Search(textStart, textEnd, groups, flags))
        return false;

    const FoundMatch match{groups, textStart, textEnd};
    // The caller adds this to its offset to start the next search where this match ended.
    matchEnd = static_cast<std::size_t>(groups[0].second - textStart);

    if (options.printBuffers) {
        std::ostream& out = *options.out;
        for (std::size_t i = 0; i < groups.size(); ++i)
            out << "\nBuffer" << i << ": \n" << match.Group(static_cast<int>(i)) << '\n';
        out.flush();
    }

    if (options.formatString.empty()) {
        results.Append(match.Group(options.bufferIndex));
    } else {
        std::string text;
        FormatOutput(match, options, text);
        results.Append(text);
    }
    return true;
}

namespace {

// After an empty match at the start of a search, move on by one whole UTF-8 character so that
// the next search neither repeats it nor starts inside a character.
std::size_t StepOverCharacter(std::string_view text, std::size_t offset)
{
    std::size_t next = offset + 1;
    while (next < text.size() && (static_cast<unsigned char>(text[next]) & 0xC0) == 0x80)
        ++next;
    return next;
}

} // namespace

SearchOutcome RunSearchLoop(std::string_view text, const SearchExpression& expression, ResultList& results,
                            const ScrapeOptions& options)
{
    const char* const end = text.data() + text.size();
    if (options.multiple)
        results.Reserve(text.size());
    std::size_t offset = 0;
    boost::cmatch groups;
    try {
        while (offset <= text.size()) {
            std::size_t matchEnd = 0;
            if (!MatchOnce(text.data() + offset, end, expression, groups, results, options, matchEnd))
                break;
            if (!options.multiple)
                break;
            // An empty match would otherwise be found again at the same place. For example, an
            // empty match at offset 5 before the bytes C3 A9 moves to 6, sees that A9 is a
            // continuation byte, and stops at 7.
            offset = matchEnd > 0 ? offset + matchEnd : StepOverCharacter(text, offset);
        }
    } catch (const std::runtime_error& error) {
        WriteLine(options.err, std::string("Error while matching the expression: ") + error.what());
        return SearchOutcome::Failed;
    }
    return results.Empty() ? SearchOutcome::NotMatched : SearchOutcome::Matched;
}

} // namespace trawlix
