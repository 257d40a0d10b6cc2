// Splits a command line into the program and its arguments, so that a child is started directly
// and never through a shell.
#pragma once

#include <optional>
#include <string>
#include <vector>

// Blanks (space, TAB, CR, LF) outside double quotes separate words. A double quote switches the
// quoting on or off and is removed, so "my tool" -x gives the words `my tool` and `-x`, and a lone
// "" gives an empty word. An unclosed quote runs to the end of the line.
std::vector<std::string> SplitCommandWords(const std::string& commandLine);

// The command line that SplitCommandWords splits back into exactly these words; none when a word
// holds a double quote, which the splitting always removes.
std::optional<std::string> JoinCommandWords(const std::vector<std::string>& words);
