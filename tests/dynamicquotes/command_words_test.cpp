/*
 * Tests splitting a command line into words and joining words back into one. Splitting breaks at
 * spaces, tabs and line ends outside double quotes, drops the quotes, keeps an empty quoted word,
 * treats single quotes as ordinary characters and lets an unclosed quote run to the end. Joining
 * quotes words that hold blanks or are empty, and its line must split back into the same words.
 */
#include "dynamicquotes/command_words.h"

#include <gtest/gtest.h>

namespace {

using Words = std::vector<std::string>;

TEST(CommandWords, SplitsAtBlanksOutsideDoubleQuotes)
{
    const struct
    {
        const char* line;
        Words words;
    } cases[] = {
        {"", {}},
        {"  \t ", {}},
        {"ls -l  /tmp", {"ls", "-l", "/tmp"}},
        {"\"my tool\" -x", {"my tool", "-x"}},
        {"a\"b c\"d e", {"ab cd", "e"}},
        {"echo \"\" x", {"echo", "", "x"}},
        {"sh -c 'a b'", {"sh", "-c", "'a", "b'"}}, // single quotes are ordinary characters
        {"say \"open end", {"say", "open end"}},
        {"one\r\ntwo", {"one", "two"}},
    };
    // The line is streamed with each failure so a failing case shows its input.
    for (const auto& c : cases)
        EXPECT_EQ(SplitCommandWords(c.line), c.words) << c.line;
}

TEST(CommandWords, JoinedWordsSplitBackIntoTheSameWords)
{
    const struct
    {
        Words words;
        const char* line;
    } cases[] = {
        {{}, ""},
        {{"ls", "-l", "/tmp"}, "ls -l /tmp"},
        {{"my tool", "", "a\tb", "x'y"}, "\"my tool\" \"\" \"a\tb\" x'y"},
    };
    for (const auto& c : cases) {
        const std::optional<std::string> line = JoinCommandWords(c.words);
        // ASSERT stops before *line is read when joining gave no line.
        ASSERT_TRUE(line.has_value()) << c.line;
        EXPECT_EQ(*line, c.line);
        EXPECT_EQ(SplitCommandWords(*line), c.words) << c.line;
    }
    // A double quote cannot survive the split, so such words have no command line.
    EXPECT_FALSE(JoinCommandWords({"echo", "say \"hi\""}).has_value());
}

} // namespace
