/*
 * Splits a command line into words and joins words back into one, both by the same rule: blanks
 * outside double quotes separate words, and each double quote only switches quoting and is
 * dropped.
 */
#include "dynamicquotes/command_words.h"

#include <algorithm>

namespace {
bool IsBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}
} // namespace

std::vector<std::string> SplitCommandWords(const std::string& commandLine)
{
    std::vector<std::string> words;
    std::string word;
    bool inWord = false; // also true for a word that so far is only "" (an empty argument)
    bool inQuotes = false;
    for (char c : commandLine) {
        if (c == '"') {
            // Marking the word here keeps an empty argument, so the line "" gives one empty word
            // rather than none.
            inQuotes = !inQuotes;
            inWord = true;
        } else if (!inQuotes && IsBlank(c)) {
            if (inWord) {
                words.push_back(word);
                word.clear();
                inWord = false;
            }
        } else {
            word += c;
            inWord = true;
        }
    }
    if (inWord)
        words.push_back(word);
    return words;
}

std::optional<std::string> JoinCommandWords(const std::vector<std::string>& words)
{
    std::string line;
    for (const std::string& word : words) {
        if (word.find('"') != std::string::npos)
            return std::nullopt;
        if (!line.empty())
            line += ' ';
        // An empty word or one holding a blank must be quoted: unquoted, an empty word would
        // vanish and `a b` would split into two words.
        if (word.empty() || std::any_of(word.begin(), word.end(), IsBlank))
            line += '"' + word + '"';
        else
            line += word;
    }
    return line;
}
