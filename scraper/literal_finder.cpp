#include "scraper/literal_finder.h"

#include <algorithm>
#include <cstring>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace trawlix {

namespace {

std::vector<unsigned char> BytesFoldingTo(unsigned char folded, const LiteralFinder::FoldTable& fold)
{
    std::vector<unsigned char> bytes;
    for (unsigned byte = 0; byte < fold.size(); ++byte)
        if (fold[byte] == folded)
            bytes.push_back(static_cast<unsigned char>(byte));
    return bytes;
}

#ifdef __SSE2__
// Sixteen text bytes compared with one or two bytes at once.
template <bool kTwo>
struct ByteSet
{
    __m128i one, other;
    explicit ByteSet(const std::vector<unsigned char>& bytes)
        : one(_mm_set1_epi8(static_cast<char>(bytes.front()))), other(_mm_set1_epi8(static_cast<char>(bytes.back())))
    {}
    __m128i Equal(const char* at) const
    {
        const __m128i text = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
        if constexpr (kTwo)
            return _mm_or_si128(_mm_cmpeq_epi8(text, one), _mm_cmpeq_epi8(text, other));
        return _mm_cmpeq_epi8(text, one);
    }
};
#endif

} // namespace

LiteralFinder::LiteralFinder(std::string literal, const FoldTable& fold) : literal_(std::move(literal)), fold_(fold)
{
    for (unsigned byte = 0; byte < fold_.size(); ++byte)
        exact_ = exact_ && fold_[byte] == byte;
    if (!literal_.empty()) {
        firstBytes_ = BytesFoldingTo(static_cast<unsigned char>(literal_.front()), fold_);
        lastBytes_ = BytesFoldingTo(static_cast<unsigned char>(literal_.back()), fold_);
    }
}

bool LiteralFinder::MatchesAt(const char* place) const
{
    if (exact_)
        return std::memcmp(place, literal_.data(), literal_.size()) == 0;
    for (std::size_t i = 0; i < literal_.size(); ++i)
        if (fold_[static_cast<unsigned char>(place[i])] != static_cast<unsigned char>(literal_[i]))
            return false;
    return true;
}

#ifdef __SSE2__
// Sixteen places at a time are tested for the literal's first and last byte; only where both
// agree is the whole literal compared. glibc's memmem is several times slower on markup, where
// the first byte ("<") is everywhere. Moves `place` past the places it tested.
template <bool kTwo>
const char* LiteralFinder::FindSixteenAtATime(const char*& place, const char* last) const
{
    const std::size_t length = literal_.size();
    const ByteSet<kTwo> starts(firstBytes_), ends(lastBytes_);
    for (; place + length - 1 + 16 <= last; place += 16) {
        auto candidates = static_cast<unsigned>(
            _mm_movemask_epi8(_mm_and_si128(starts.Equal(place), ends.Equal(place + length - 1))));
        while (candidates != 0) {
            const char* at = place + __builtin_ctz(candidates);
            if (MatchesAt(at))
                return at;
            candidates &= candidates - 1;
        }
    }
    return nullptr;
}
#endif

const char* LiteralFinder::Find(const char* first, const char* last) const
{
    const std::size_t length = literal_.size();
    if (length == 0 || static_cast<std::size_t>(last - first) < length)
        return nullptr;
    const char* place = first;
#ifdef __SSE2__
    // Either case of a letter makes two bytes; a fold table that maps more bytes together is
    // searched one place at a time below.
    const std::size_t fewest = std::min(firstBytes_.size(), lastBytes_.size());
    const std::size_t most = std::max(firstBytes_.size(), lastBytes_.size());
    const char* found = nullptr;
    if (fewest == 1 && most == 1)
        found = FindSixteenAtATime<false>(place, last);
    else if (fewest >= 1 && most == 2)
        found = FindSixteenAtATime<true>(place, last);
    if (found != nullptr)
        return found;
#endif
    for (const char* lastStart = last - length; place <= lastStart; ++place)
        if (MatchesAt(place))
            return place;
    return nullptr;
}

} // namespace trawlix
