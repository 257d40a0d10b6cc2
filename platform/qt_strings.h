// The boundary between the Qt-free core (std::string, UTF-8) and the code that faces controls.
#pragma once

#include <QString>
#include <string>
#include <string_view>

namespace vl {

// UTF-8 when the bytes are valid UTF-8, else Windows-1252.
QString ToQString(std::string_view bytes);

// Always UTF-8.
std::string ToStdString(const QString& text);

} // namespace vl
