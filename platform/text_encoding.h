// Text is UTF-8 inside the program; bytes that are not valid UTF-8 are taken as Windows-1252
// where they are shown.
#pragma once

#include <string>
#include <string_view>

namespace vl {

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool IsValidUtf8(std::string_view bytes);

// Each byte as its Windows-1252 character; the five bytes that code page leaves undefined map to
// the control characters of the same number, as Windows itself does.
std::string Windows1252ToUtf8(std::string_view bytes);

// The longest length up to `limit` that cuts the text without splitting a UTF-8 character: the
// text's own length when it is not longer, else `limit` moved back to the start of a character it
// would split (bytes that are no UTF-8 are cut where the limit falls).
std::size_t Utf8CutPosition(std::string_view bytes, std::size_t limit);

// Where a text of `bytes` (which may run a few bytes past `limit`) is cut at `limit`: at the start
// of a character the limit falls in when the text is UTF-8 up to that character's end, else at
// `limit` (a text that is no UTF-8 reads as Windows-1252, every byte a character). The bytes past
// the limit tell whether that character is whole.
std::size_t TextCutPosition(std::string_view bytes, std::size_t limit);

// Appends one code point (up to U+10FFFF) in UTF-8.
void AppendUtf8(std::string& out, char32_t code);

} // namespace vl
