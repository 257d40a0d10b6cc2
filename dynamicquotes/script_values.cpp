/*
 * Substitutes words in script text with marks that index into values_, so later ReplaceWord calls
 * cannot match words inside values already substituted. Protect runs first on raw text so that its
 * own kMarkStart bytes survive as marked values. ReplaceWord calls Mark once per word, and Expand
 * turns every mark back into its value.
 */
#include "dynamicquotes/script_values.h"

#include "utility/zk_text.h"

namespace {

// A mark is kMarkStart, the value's index in decimal, kMarkEnd.
constexpr char kMarkStart = '\x01';
constexpr char kMarkEnd = '\x02';

} // namespace

std::string ScriptValues::Protect(const std::string& text)
{
    if (text.find(kMarkStart) == std::string::npos)
        return text;
    // Every kMarkStart byte becomes the mark of a one-byte value that holds kMarkStart, so Expand
    // puts the byte back.
    const std::string self = Mark(std::string(1, kMarkStart));
    std::string protectedText;
    for (char c : text) {
        if (c == kMarkStart)
            protectedText += self;
        else
            protectedText += c;
    }
    return protectedText;
}

std::string ScriptValues::Mark(const std::string& value)
{
    // An empty value makes no mark, so a word with an empty value is replaced by nothing.
    if (value.empty())
        return {};
    values_.push_back(value);
    return kMarkStart + std::to_string(values_.size() - 1) + kMarkEnd;
}

void ScriptValues::ReplaceWord(std::string& text, const std::string& word, const std::string& value)
{
    if (word.empty() || text.find(word) == std::string::npos)
        return;
    const std::string mark = Mark(value);
    // Example: value "/opt/app/" with text "%appdir%/run" gives the mark followed by "run", which
    // expands to "/opt/app/run" with no doubled slash.
    const bool absorbsSeparator = !value.empty() && value.back() == '/';
    std::string result;
    std::size_t from = 0;
    for (std::size_t at = text.find(word); at != std::string::npos; at = text.find(word, from)) {
        result.append(text, from, at - from);
        result += mark;
        from = at + word.size();
        if (absorbsSeparator && from < text.size() && text[from] == '/')
            ++from;
    }
    result.append(text, from, std::string::npos);
    text = std::move(result);
}

std::string ScriptValues::Expand(const std::string& text) const
{
    if (text.find(kMarkStart) == std::string::npos)
        return text;
    std::string expanded;
    expanded.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        if (text[i] != kMarkStart) {
            expanded += text[i++];
            continue;
        }
        const std::size_t end = text.find(kMarkEnd, i + 1);
        const std::size_t index = static_cast<std::size_t>(ZK_StringToLong(text.substr(i + 1, end - i - 1)));
        // A mark without kMarkEnd, or with an index outside values_, expands to nothing; an
        // unterminated mark also drops the rest of the text.
        if (end != std::string::npos && index < values_.size())
            expanded += values_[index];
        i = end == std::string::npos ? text.size() : end + 1;
    }
    return expanded;
}
