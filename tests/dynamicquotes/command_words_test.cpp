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
    for (const auto& c : cases)
        EXPECT_EQ(SplitCommandWords(c.line), c.words) << c.line;
}

} // namespace
