#pragma once
// Finds the next place where a literal occurs in a text. Bytes are compared through a fold table,
// the one the expression's matcher uses, so a case-insensitive literal is found exactly where the
// matcher would accept it.

#include <array>
#include <string>
#include <vector>

namespace trawlix {

class LiteralFinder
{
public:
    using FoldTable = std::array<unsigned char, 256>;

    LiteralFinder() = default;
    // `literal` holds folded bytes: a text byte b matches the literal byte l when fold[b] == l.
    LiteralFinder(std::string literal, const FoldTable& fold);

    bool Empty() const { return literal_.empty(); }
    const std::string& Literal() const { return literal_; }

    // The first place in [first, last) where the whole literal begins, or null.
    const char* Find(const char* first, const char* last) const;

private:
    bool MatchesAt(const char* place) const;
    template <bool kTwo>
    const char* FindSixteenAtATime(const char*& place, const char* last) const;

    std::string literal_;
    FoldTable fold_{};
    bool exact_ = true; // the fold table changes no byte
    // Every text byte that folds to the literal's first and to its last byte.
    std::vector<unsigned char> firstBytes_, lastBytes_;
};

} // namespace trawlix
