/*
 * Converts between UTF-8 std::string and QString; bytes that are not valid UTF-8 are read as
 * Windows-1252 rather than replaced.
 */
#include "platform/qt_strings.h"

#include "platform/text_encoding.h"

namespace vl {

QString ToQString(std::string_view bytes)
{
    if (IsValidUtf8(bytes))
        return QString::fromUtf8(bytes.data(), qsizetype(bytes.size()));
    const std::string decoded = Windows1252ToUtf8(bytes);
    return QString::fromUtf8(decoded.data(), qsizetype(decoded.size()));
}

std::string ToStdString(const QString& text)
{
    return text.toStdString();
}

} // namespace vl
