#include "scraper/search_expression.h"

#include "scraper/parser_loop_guard.h"

namespace trawlix {

namespace {

namespace compiled = boost::BOOST_REGEX_DETAIL_NS;

boost::regex Compile(const std::string& expression, bool ignoreCase)
{
    const boost::regex::flag_type flags =
        ignoreCase ? boost::regex::normal | boost::regex::icase : boost::regex::normal;
    RefuseExpressionsTheParserLoopsOn(expression, flags);
    return boost::regex(expression, flags);
}

// The leading literal read from the library's own compiled program, so that no reading of the
// expression text of ours can differ from the library's: the first state that does more than
// mark where a group begins or ends must be a literal. Refused where a state depends on where
// the search began (a search from the literal starts later than a plain one): "\G" and the
// backtracking verbs, whose "(*SKIP)" compares with the search start.
LiteralFinder LeadingLiteralOf(const boost::regex& regex)
{
    for (const compiled::re_syntax_base* state = regex.get_first_state(); state != nullptr; state = state->next.p)
        if (state->type == compiled::syntax_element_restart_continue || state->type == compiled::syntax_element_commit)
            return {};

    bool icase = (regex.flags() & boost::regex::icase) != 0;
    const compiled::re_syntax_base* state = regex.get_first_state();
    // Marks of the whole match, of "(?:" and of capturing groups move nothing; each one sets
    // whether the case is ignored from there on.
    while (state != nullptr &&
           (state->type == compiled::syntax_element_startmark || state->type == compiled::syntax_element_endmark) &&
           static_cast<const compiled::re_brace*>(state)->index >= 0) {
        icase = static_cast<const compiled::re_brace*>(state)->icase;
        state = state->next.p;
    }
    if (state == nullptr || state->type != compiled::syntax_element_literal)
        return {};

    const auto* literal = static_cast<const compiled::re_literal*>(state);
    const std::string text(reinterpret_cast<const char*>(literal + 1), literal->length);
    LiteralFinder::FoldTable fold{};
    for (unsigned byte = 0; byte < fold.size(); ++byte)
        fold[byte] = static_cast<unsigned char>(regex.get_traits().translate(static_cast<char>(byte), icase));
    return LiteralFinder(text, fold);
}

} // namespace

SearchExpression::SearchExpression(const std::string& expression, bool ignoreCase)
    : text_(expression), regex_(Compile(expression, ignoreCase)), leadingLiteral_(LeadingLiteralOf(regex_))
{}

bool SearchExpression::Search(const char* first, const char* last, boost::cmatch& match,
                              boost::match_flag_type flags) const
{
    // No match can begin before the literal's first occurrence, and where it does not occur at
    // all a plain search fails at its first state in every place, far below its complexity
    // limit. From the occurrence on, one regex_search tries every place a plain one would, with
    // one complexity budget for all of them; `first` stays its backstop, so "^", "\b", "\A" and
    // look-behinds see the text as beginning there.
    const char* from = first;
    if (!leadingLiteral_.Empty()) {
        from = leadingLiteral_.Find(first, last);
        if (from == nullptr)
            return false;
    }
    return boost::regex_search(from, last, match, regex_, flags, first);
}

} // namespace trawlix
