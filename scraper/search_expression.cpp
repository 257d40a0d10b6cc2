#include "scraper/search_expression.h"

#include <cstring>
#include <string_view>

namespace trawlix {

namespace {

bool IsSpecial(char c)
{
    return std::strchr("\\^$.|?*+()[]{}", c) != nullptr;
}

// Whether the expression may match somewhere that does not start with its leading literal, or
// looks at text before that literal: an outer "|", a look-behind or named group "(?<", "\G",
// "\A", "\`", "\K" (which moves the match start) or a backtracking verb. Escapes, "\Q...\E" and
// classes are skipped.
bool DefeatsPrefixScan(std::string_view expression)
{
    int depth = 0;
    for (std::size_t i = 0; i < expression.size(); ++i) {
        const char c = expression[i];
        if (c == '\\') {
            if (i + 1 >= expression.size())
                return true;
            const char escaped = expression[i + 1];
            if (std::strchr("GAK`", escaped) != nullptr)
                return true;
            if (escaped == 'Q') {
                const std::size_t end = expression.find("\\E", i + 2);
                if (end == std::string_view::npos)
                    return false;  // quoted to the end: nothing special follows
                i = end + 1;
            } else {
                ++i;
            }
        } else if (c == '[') {
            std::size_t j = i + 1;
            if (j < expression.size() && expression[j] == '^')
                ++j;
            if (j < expression.size() && expression[j] == ']')
                ++j;
            for (; j < expression.size() && expression[j] != ']'; ++j) {
                if (expression[j] == '\\')
                    ++j;
                else if (expression[j] == '[' && j + 1 < expression.size() &&
                         std::strchr(":.=", expression[j + 1]) != nullptr) {
                    const std::size_t close = expression.find(']', j + 2);
                    if (close == std::string_view::npos)
                        return true;
                    j = close;
                }
            }
            if (j >= expression.size())
                return true;
            i = j;
        } else if (c == '(') {
            // "(*SKIP)" and its kin decide where the next attempt starts.
            if (expression.substr(i, 3) == "(?<" || expression.substr(i, 2) == "(*")
                return true;
            ++depth;
        } else if (c == ')') {
            if (--depth < 0)
                return true;
        } else if (c == '|' && depth == 0) {
            return true;
        }
    }
    return false;
}

} // namespace

std::string RequiredLiteralPrefix(const std::string& expression)
{
    std::size_t length = 0;
    while (length < expression.size() && !IsSpecial(expression[length]))
        ++length;
    if (length == 0 || DefeatsPrefixScan(expression))
        return {};
    // "ab*" requires only "a".
    if (length < expression.size() && std::strchr("*?+{", expression[length]) != nullptr)
        --length;
    return expression.substr(0, length);
}

SearchExpression::SearchExpression(const std::string& expression, bool ignoreCase)
    : text_(expression),
      regex_(expression, ignoreCase ? boost::regex::normal | boost::regex::icase
                                    : boost::regex::normal),
      requiredPrefix_(ignoreCase ? std::string() : RequiredLiteralPrefix(expression))
{
}

bool SearchExpression::Search(const char* first, const char* last, boost::cmatch& match,
                              boost::match_flag_type flags) const
{
    if (requiredPrefix_.empty())
        return boost::regex_search(first, last, match, regex_, flags);

    // Every match starts with the literal, so the matcher only needs to try where it occurs, in
    // order: the first place that matches is the match a plain search would find. The text before
    // `first` stays invisible to "^" and "\b" because the match itself starts with the literal.
    const char* candidate = first;
    while (candidate < last) {
        const void* found = memmem(candidate, static_cast<std::size_t>(last - candidate),
                                   requiredPrefix_.data(), requiredPrefix_.size());
        if (found == nullptr)
            return false;
        candidate = static_cast<const char*>(found);
        boost::match_flag_type anchored = flags | boost::match_continuous;
        if (candidate != first)
            anchored |= boost::match_prev_avail;
        if (boost::regex_search(candidate, last, match, regex_, anchored))
            return true;
        ++candidate;
    }
    return false;
}

} // namespace trawlix
