// Placeholder values of a dynamic quote, kept apart from the script's syntax. A value stands in the
// script as a mark that holds no blank, double quote, separator or parenthesis, and comes back only
// where a finished statement's text or a parsed argument is used. So a folder or file name with
// blanks, quotes, ";;;" or "; rm" in it never splits a statement, adds an argument or changes which
// program runs.
#pragma once

#include <string>
#include <vector>

class ScriptValues
{
public:
    // The text with its own mark bytes (which no real text holds) made into marks of themselves,
    // so that every mark byte left afterwards belongs to a mark.
    std::string Protect(const std::string& text);
    // A mark that stands for the value; the empty text for an empty value, which can change no
    // syntax and so goes in as it would unmarked.
    std::string Mark(const std::string& value);
    // Every occurrence of the word replaced by a mark for the value. A value that ends in "/" takes
    // up one "/" right after the word, so "%appdir%/tool" names the tool with a single separator.
    void ReplaceWord(std::string& text, const std::string& word, const std::string& value);
    // The text with every mark replaced by its value.
    std::string Expand(const std::string& text) const;

private:
    std::vector<std::string> values_;
};
