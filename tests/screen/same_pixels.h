// Two pictures compared by their pixels alone: QImage's own comparison also compares the colour
// space that Qt's readers note from a file's chunks, which no decode of ours carries.
#pragma once

#include <QImage>

#include <cstring>

namespace vl::test {

inline bool SamePixels(const QImage& a, const QImage& b)
{
    if (a.size() != b.size() || a.format() != b.format())
        return false;
    const std::size_t bytes = std::size_t(a.width()) * std::size_t(a.depth() / 8);
    for (int y = 0; y < a.height(); ++y)
        if (std::memcmp(a.constScanLine(y), b.constScanLine(y), bytes) != 0)
            return false;
    return true;
}

} // namespace vl::test
