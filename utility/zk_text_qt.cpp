#include "utility/zk_text_qt.h"

#include <algorithm>
#include <clocale>
#include <ctime>
#include <string>

#include "platform/clock.h"
#include "platform/qt_strings.h"

QString ZK_TrimText(const QString& text)
{
    qsizetype first = 0;
    qsizetype end = text.size();
    while (first < end && text[first].unicode() <= u' ')
        ++first;
    while (end > first && text[end - 1].unicode() <= u' ')
        --end;
    return text.mid(first, end - first);
}

namespace {

void TrimBoth(QString& a, QString& b, bool trim)
{
    if (!trim)
        return;
    a = ZK_TrimText(a);
    b = ZK_TrimText(b);
}

} // namespace

bool ZK_SplitAtLastDelimiter(QString& text, QString& tail, const QString& delimiters, bool trim)
{
    if (text.isEmpty()) {
        tail.clear();
        return false;
    }
    qsizetype at = -1;
    for (const QChar delimiter : delimiters)
        at = std::max(at, text.lastIndexOf(delimiter));
    if (at < 0) {
        tail = text;
        text.clear();
    } else {
        // The tail starts as many characters after the delimiter as the delimiter set is long.
        tail = text.mid(at + delimiters.size());
        text.truncate(at);
    }
    TrimBoth(text, tail, trim);
    return true;
}

bool ZK_SplitAtFirstDelimiter(QString& text, QString& head, const QString& delimiter, bool trim)
{
    if (text.isEmpty()) {
        head.clear();
        return false;
    }
    // An empty delimiter counts as absent: found at 0 it would split off nothing for ever.
    const qsizetype at = delimiter.isEmpty() ? -1 : text.indexOf(delimiter, 0, Qt::CaseSensitive);
    if (at < 0) {
        head = text;
        text.clear();
    } else {
        head = text.left(at);
        text.remove(0, at + delimiter.size());
    }
    TrimBoth(text, head, trim);
    return true;
}

int ZK_ReplaceAllText(QString& text, const QString& pattern, const QString& replacement)
{
    if (pattern.isEmpty())
        return 0; // it would match everywhere and never finish
    qsizetype match = text.indexOf(pattern, 0, Qt::CaseSensitive);
    if (match < 0)
        return 0;
    // One pass into a new text; the search resumes after each inserted replacement.
    QString result;
    result.reserve(text.size());
    qsizetype from = 0;
    int count = 0;
    while (match >= 0) {
        result += QStringView(text).mid(from, match - from);
        result += replacement;
        ++count;
        from = match + pattern.size();
        match = text.indexOf(pattern, from, Qt::CaseSensitive);
    }
    result += QStringView(text).mid(from);
    text = std::move(result);
    return count;
}

void ZK_NormalizeLineEnds(QString& text)
{
    ZK_ReplaceAllText(text, QStringLiteral("\r\n"), QStringLiteral("\n"));
    ZK_ReplaceAllText(text, QStringLiteral("\n"), QStringLiteral("\r\n"));
}

void ZK_DecodeBackslashEscapes(QString& text)
{
    const qsizetype length = text.size();
    if (text.indexOf(u'\\') < 0)
        return;
    QString decoded;
    decoded.reserve(length);
    qsizetype i = 0;
    while (i < length) {
        if (text[i] != u'\\' || i + 1 == length) {
            decoded += text[i++];
            continue;
        }
        const QChar next = text[i + 1];
        switch (next.unicode()) {
        case u'\\':
            decoded += u'\\';
            break;
        case u'n':
            decoded += u'\n';
            break;
        case u'r':
            decoded += u'\r';
            break;
        case u's':
            decoded += u' ';
            break;
        case u't':
            decoded += u'\t';
            break;
        default:
            decoded += u'\\';
            decoded += next;
        }
        i += 2; // a decoded backslash never starts a new pair
    }
    text = std::move(decoded);
}

void ZK_JoinMemoLines(QString& out, const QStringList& memoLines, const QString& separator)
{
    for (const QString& line : memoLines) {
        if (line.isEmpty() || line.startsWith(QStringLiteral("\\\\")))
            continue;
        if (!out.isEmpty())
            out += separator;
        out += line;
    }
}

namespace {

// strftime in the C locale for LC_TIME, without touching the process's locale.
locale_t TimeLocaleC()
{
    static const locale_t locale = newlocale(LC_TIME_MASK, "C", locale_t(nullptr));
    return locale;
}

std::string FormatTime(const std::string& format, const std::tm& when)
{
    // strftime gives 0 both for "too long" and for an empty result: grow a few times, then accept
    // that the result is empty.
    constexpr std::size_t kMaxSize = std::size_t(1) << 20;
    std::string buffer;
    for (std::size_t size = 1024; size <= kMaxSize; size *= 2) {
        buffer.resize(size);
        const locale_t locale = TimeLocaleC();
        const std::size_t written = locale ? strftime_l(buffer.data(), size, format.c_str(), &when, locale)
                                           : std::strftime(buffer.data(), size, format.c_str(), &when);
        if (written > 0) {
            buffer.resize(written);
            return buffer;
        }
    }
    return {};
}

} // namespace

QString ZK_FormatCurrentTime(const QString& format)
{
    if (format.isEmpty())
        return {};
    const std::time_t now = vl::Now();
    std::tm local{};
    localtime_r(&now, &local);

    // glibc knows "%l" itself but pads it with a space; ours has no padding.
    const int hour12 = local.tm_hour % 12 == 0 ? 12 : local.tm_hour % 12;
    QString withHour = format;
    ZK_ReplaceAllText(withHour, QStringLiteral("%l"), QString::number(hour12));
    return vl::ToQString(FormatTime(vl::ToStdString(withHour), local));
}
