// Conversions between vl::Rect (exclusive right and bottom) and QRect (inclusive right and bottom).
#pragma once

#include "platform/rect.h"

#include <QRect>

namespace vl {

inline Rect ToRect(const QRect& rect)
{
    return Rect::FromSize(rect.x(), rect.y(), rect.width(), rect.height());
}

inline QRect ToQRect(const Rect& rect)
{
    return QRect(rect.left, rect.top, rect.Width(), rect.Height());
}

} // namespace vl
