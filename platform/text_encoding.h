// Text is UTF-8 inside the program; bytes that are not valid UTF-8 are taken as Windows-1252
// where they are shown.
#pragma once

#include <cstddef>
#include <cstdint>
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

// What a byte-order mark at the start of a file says it holds. Without one a file holds bytes:
// UTF-8, else Windows-1252.
enum class TextEncoding {
    Bytes,
    Utf8,
    Utf16LittleEndian,
    Utf16BigEndian,
    Utf32LittleEndian,
    Utf32BigEndian,
};

struct ByteOrderMark
{
    TextEncoding encoding = TextEncoding::Bytes;
    std::size_t length = 0;
};

// The mark at the start of `bytes`, which should hold the file's first four bytes (fewer only
// when the file is shorter). UTF-32 LE's mark FF FE 00 00 begins with UTF-16 LE's FF FE and wins.
ByteOrderMark FindByteOrderMark(std::string_view bytes);

// Converts UTF-16 or UTF-32 text (the part after its mark) to UTF-8, a piece at a time: a code
// unit or a surrogate pair split between two pieces is completed by the next. Unpaired
// surrogates, code points above U+10FFFF and a code unit cut short by the end become U+FFFD.
class UnicodeToUtf8
{
public:
    explicit UnicodeToUtf8(TextEncoding encoding);
    void Append(std::string_view bytes, std::string& out);
    // The end of the text: what is still pending becomes U+FFFD.
    void Finish(std::string& out);
    bool IsUtf32() const { return wide_; }

private:
    void Unit(std::uint32_t unit, std::string& out);

    bool wide_; // UTF-32
    bool bigEndian_;
    unsigned char partial_[4] = {};
    std::size_t partialLength_ = 0;
    char32_t highSurrogate_ = 0; // waits for its low half
};

// A whole file's text as the program holds it: UTF-16 and UTF-32 converted to UTF-8 after their
// mark, a UTF-8 mark left out, anything else unchanged.
std::string TextOfFile(std::string_view bytes);

} // namespace vl
