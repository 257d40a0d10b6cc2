#include "scraper/search_expression.h"

#include <cstring>
#include <string_view>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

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
                    return false; // quoted to the end: nothing special follows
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

// The first place of `needle` (two bytes or more) in [first, last), or null. Sixteen places are
// tested at once for the needle's first and last byte; only where both agree are the bytes
// between compared. glibc's memmem is several times slower on markup, where the first byte
// ("<") is everywhere.
const char* FindLiteral(const char* first, const char* last, const std::string& needle)
{
    const std::size_t length = needle.size();
    const auto size = static_cast<std::size_t>(last - first);
    if (size < length)
        return nullptr;
#ifdef __SSE2__
    if (length >= 2) {
        const __m128i firstByte = _mm_set1_epi8(needle.front());
        const __m128i lastByte = _mm_set1_epi8(needle.back());
        std::size_t at = 0;
        for (; at + length - 1 + 16 <= size; at += 16) {
            const __m128i starts = _mm_loadu_si128(reinterpret_cast<const __m128i*>(first + at));
            const __m128i ends = _mm_loadu_si128(reinterpret_cast<const __m128i*>(first + at + length - 1));
            auto candidates = static_cast<unsigned>(
                _mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(starts, firstByte), _mm_cmpeq_epi8(ends, lastByte))));
            while (candidates != 0) {
                const char* place = first + at + __builtin_ctz(candidates);
                if (std::memcmp(place + 1, needle.data() + 1, length - 2) == 0)
                    return place;
                candidates &= candidates - 1;
            }
        }
        first += at;
    }
#endif
    return static_cast<const char*>(memmem(first, static_cast<std::size_t>(last - first), needle.data(), length));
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

namespace {

boost::regex::flag_type CompileFlags(bool ignoreCase)
{
    return ignoreCase ? boost::regex::normal | boost::regex::icase : boost::regex::normal;
}

} // namespace

SearchExpression::SearchExpression(const std::string& expression, bool ignoreCase)
    : text_(expression), regex_(expression, CompileFlags(ignoreCase)),
      requiredPrefix_(ignoreCase ? std::string() : RequiredLiteralPrefix(expression))
{
    // What follows the literal, matched on its own right after it: the literal needs no second
    // look. A recursion into the whole expression would see only this rest, so it keeps the whole.
    const std::string rest = expression.substr(requiredPrefix_.size());
    if (requiredPrefix_.empty() || rest.empty() || rest.find("(?R") != std::string::npos ||
        rest.find("(?0") != std::string::npos)
        return;
    try {
        rest_.emplace(rest, CompileFlags(ignoreCase));
    } catch (const boost::regex_error&) {
        rest_.reset();
    }
}

const char* SearchExpression::Search(const char* first, const char* last, boost::cmatch& match,
                                     boost::match_flag_type flags) const
{
    if (requiredPrefix_.empty())
        return boost::regex_search(first, last, match, regex_, flags) ? match[0].first : nullptr;

    // Every match starts with the literal, so the matcher only needs to try where it occurs, in
    // order: the first place that matches is the match a plain search would find. The text before
    // `first` stays invisible to "^" and "\b" because the match itself starts with the literal.
    const char* candidate = first;
    while (candidate < last) {
        candidate = FindLiteral(candidate, last, requiredPrefix_);
        if (candidate == nullptr)
            return nullptr;
        const char* from = rest_ ? candidate + requiredPrefix_.size() : candidate;
        boost::match_flag_type anchored = flags | boost::match_continuous;
        if (from != first)
            anchored |= boost::match_prev_avail;
        if (boost::regex_search(from, last, match, rest_ ? *rest_ : regex_, anchored))
            return candidate;
        ++candidate;
    }
    return nullptr;
}

} // namespace trawlix
