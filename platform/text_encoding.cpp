/*
 * Checks and cuts UTF-8, and turns Windows-1252 bytes and UTF-16 or UTF-32 text into UTF-8.
 * Utf8CutPosition finds the start of the character a limit falls in, and TextCutPosition runs the
 * strict IsValidUtf8 on the bytes up to that character's end before moving the cut there.
 * AppendUtf8 is the one encoder behind Windows1252ToUtf8 and UnicodeToUtf8. TextOfFile picks its
 * path by FindByteOrderMark: the bytes unchanged, a UTF-8 mark dropped, or one UnicodeToUtf8 pass
 * that Finish closes.
 */
#include "platform/text_encoding.h"

#include <cstdint>

namespace vl {

bool IsValidUtf8(std::string_view bytes)
{
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const auto* end = p + bytes.size();
    while (p < end) {
        const unsigned char lead = *p;
        if (lead < 0x80) {
            ++p;
            continue;
        }
        int length;
        std::uint32_t code;
        // Leads C0 and C1 fall to the else branch below; they could only start an overlong
        // two-byte form, so length 2 needs no range check later.
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
            code = lead & 0x1Fu;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            code = lead & 0x0Fu;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            code = lead & 0x07u;
        } else {
            return false; // continuation byte, overlong two-byte lead, or beyond U+10FFFF
        }
        if (end - p < length)
            return false;
        for (int i = 1; i < length; ++i) {
            if ((p[i] & 0xC0u) != 0x80u)
                return false;
            code = (code << 6) | (p[i] & 0x3Fu);
        }
        // Overlong three- and four-byte forms decode below their range: E0 80 80 gives 0, under
        // 0x800. ED A0 80 decodes to 0xD800 and is refused by the surrogate check.
        if ((length == 3 && code < 0x800) || (length == 4 && code < 0x10000))
            return false;
        if (code >= 0xD800 && code <= 0xDFFF)
            return false;
        // F4 90 80 80 passes the lead check but decodes to 0x110000.
        if (code > 0x10FFFF)
            return false;
        p += length;
    }
    return true;
}

std::size_t Utf8CutPosition(std::string_view bytes, std::size_t limit)
{
    if (bytes.size() <= limit)
        return bytes.size();
    auto continues = [&](std::size_t at) { return (static_cast<unsigned char>(bytes[at]) & 0xC0u) == 0x80u; };
    std::size_t cut = limit;
    // Backs up over at most three continuation bytes, the most a character has after its lead;
    // bytes[limit] exists because the text is longer than limit. For "aé" (61 C3 A9) and limit 2,
    // bytes[2] is A9, so cut becomes 1.
    while (cut > 0 && limit - cut < 3 && continues(cut))
        --cut;
    // Still on a continuation byte after three steps, or at byte 0: no lead was found, so the
    // limit stands.
    return continues(cut) ? limit : cut;
}

std::size_t TextCutPosition(std::string_view bytes, std::size_t limit)
{
    if (bytes.size() <= limit)
        return bytes.size();
    const std::size_t start = Utf8CutPosition(bytes, limit);
    const auto lead = static_cast<unsigned char>(bytes[start]);
    // Unmoved, or backed onto a byte below C0 (ASCII or a stray continuation): no character starts
    // there to be split, so the limit stays.
    if (start == limit || lead < 0xC0)
        return limit;
    const std::size_t end = start + (lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2);
    // A character that ends at or before the limit was not split by it, and one running past the
    // given bytes cannot be checked; either way the limit stands. For "aé" and limit 2, end is 3,
    // within the three bytes.
    if (end <= limit || end > bytes.size())
        return limit;
    // Only a text valid up to the split character's end moves the cut back, so "aé" gives 1; bytes
    // before it that are no UTF-8 read as Windows-1252 and keep the cut at limit.
    return IsValidUtf8(bytes.substr(0, end)) ? start : limit;
}

namespace {

// Code points of the bytes 0x80 to 0x9F; the rest of the upper half equals Latin-1.
constexpr char16_t kHighControls[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                        0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                                        0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                        0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

} // namespace

void AppendUtf8(std::string& out, char32_t code)
{
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code >> 18));
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

std::string Windows1252ToUtf8(std::string_view bytes)
{
    std::string out;
    out.reserve(bytes.size() + bytes.size() / 2);
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x80 && byte < 0xA0)
            AppendUtf8(out, kHighControls[byte - 0x80]);
        else
            AppendUtf8(out, byte);
    }
    return out;
}

ByteOrderMark FindByteOrderMark(std::string_view bytes)
{
    const auto starts = [&](std::string_view mark) { return bytes.starts_with(mark); };
    using namespace std::string_view_literals;
    if (starts("\xFF\xFE\0\0"sv))
        return {TextEncoding::Utf32LittleEndian, 4};
    if (starts("\0\0\xFE\xFF"sv))
        return {TextEncoding::Utf32BigEndian, 4};
    if (starts("\xEF\xBB\xBF"sv))
        return {TextEncoding::Utf8, 3};
    if (starts("\xFF\xFE"sv))
        return {TextEncoding::Utf16LittleEndian, 2};
    if (starts("\xFE\xFF"sv))
        return {TextEncoding::Utf16BigEndian, 2};
    return {};
}

// Any encoding other than the four UTF-16 and UTF-32 ones reads as UTF-16 little-endian.
UnicodeToUtf8::UnicodeToUtf8(TextEncoding encoding)
    : wide_(encoding == TextEncoding::Utf32LittleEndian || encoding == TextEncoding::Utf32BigEndian),
      bigEndian_(encoding == TextEncoding::Utf16BigEndian || encoding == TextEncoding::Utf32BigEndian)
{}

void UnicodeToUtf8::Append(std::string_view bytes, std::string& out)
{
    const std::size_t unitLength = wide_ ? 4 : 2;
    const auto unitAt = [&](const unsigned char* p) {
        std::uint32_t unit = 0;
        for (std::size_t i = 0; i < unitLength; ++i)
            unit |= std::uint32_t{p[i]} << (8 * (bigEndian_ ? unitLength - 1 - i : i));
        return unit;
    };
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const auto* end = p + bytes.size();
    // Bytes left from the previous piece are completed first; if this piece still does not finish
    // the unit, they keep waiting.
    if (partialLength_ > 0) {
        while (partialLength_ < unitLength && p < end)
            partial_[partialLength_++] = *p++;
        if (partialLength_ < unitLength)
            return;
        Unit(unitAt(partial_), out);
        partialLength_ = 0;
    }
    // At most three UTF-8 bytes come from one UTF-16 unit; a pair's four bytes come from two
    // units.
    out.reserve(out.size() + static_cast<std::size_t>(end - p) * 3 / unitLength);
    for (; end - p >= static_cast<std::ptrdiff_t>(unitLength); p += unitLength)
        Unit(unitAt(p), out);
    // Fewer than one unit's bytes are left and partialLength_ is zero here, so they fit partial_.
    while (p < end)
        partial_[partialLength_++] = *p++;
}

void UnicodeToUtf8::Unit(std::uint32_t unit, std::string& out)
{
    const bool high = unit >= 0xD800 && unit < 0xDC00;
    const bool low = unit >= 0xDC00 && unit < 0xE000;
    // In UTF-16 a pending high half joins a following low half: D83D then DE00 gives 0x10000 +
    // (0x28 << 10)... no, 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. Any other unit turns the high
    // half into U+FFFD and is then handled on its own, so a new high half can wait in turn.
    if (!wide_ && highSurrogate_ != 0) {
        const char32_t pending = highSurrogate_;
        highSurrogate_ = 0;
        if (low) {
            AppendUtf8(out, 0x10000 + ((pending - 0xD800) << 10) + (unit - 0xDC00));
            return;
        }
        AppendUtf8(out, 0xFFFD);
    }
    if (!wide_ && high)
        highSurrogate_ = static_cast<char32_t>(unit);
    else if (high || low || unit > 0x10FFFF)
        AppendUtf8(out, 0xFFFD);
    else
        AppendUtf8(out, static_cast<char32_t>(unit));
}

void UnicodeToUtf8::Finish(std::string& out)
{
    // A pending high half and a cut-short unit together still give a single U+FFFD; the reset lets
    // the decoder start a new text.
    if (highSurrogate_ != 0 || partialLength_ > 0)
        AppendUtf8(out, 0xFFFD);
    highSurrogate_ = 0;
    partialLength_ = 0;
}

std::string TextOfFile(std::string_view bytes)
{
    const ByteOrderMark mark = FindByteOrderMark(bytes);
    switch (mark.encoding) {
    case TextEncoding::Bytes:
        return std::string(bytes);
    case TextEncoding::Utf8:
        return std::string(bytes.substr(mark.length));
    default:
        break;
    }
    // The whole rest of the file is decoded as one piece, so an odd trailing byte reaches Finish
    // and becomes U+FFFD.
    std::string text;
    UnicodeToUtf8 decoder(mark.encoding);
    decoder.Append(bytes.substr(mark.length), text);
    decoder.Finish(text);
    return text;
}

} // namespace vl
