#pragma once
// Qt measures in logical pixels; the host reports physical ones, the logical
// value times the device pixel ratio. Places are cut towards zero, sizes
// rounded, so a window never reports a side a pixel short.

#include <QPoint>
#include <QRect>
#include <QSize>
#include <cstdint>

#include "platform/host.h"

namespace tessly::qt {

inline platform::PhysicalPosition physical(const QPoint& p, double ratio) {
    return {std::int32_t(p.x() * ratio), std::int32_t(p.y() * ratio)};
}

inline platform::PhysicalSize physical(const QSize& s, double ratio) {
    return {std::uint32_t(s.width() * ratio + 0.5), std::uint32_t(s.height() * ratio + 0.5)};
}

inline platform::Rect physical(const QRect& r, double ratio) {
    const auto place = physical(r.topLeft(), ratio);
    const auto size = physical(r.size(), ratio);
    return {place.x, place.y, size.width, size.height};
}

}  // namespace tessly::qt
