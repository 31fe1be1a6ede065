// Logical positions become whole device pixels in one way everywhere: half to
// the even neighbour, worked out without the floating-point rounding mode.
// A display placed over a control and that control's accessible bounds then
// land on the same pixels, and the slide's steps come out alike on every
// target.
#pragma once

#include <cmath>

#include "platform/PlatformTypes.h"

namespace velmora {

inline double RoundHalfEven(double value) {
    double whole = std::floor(value);
    const double fraction = value - whole;  // exact: both lie within one binade of value
    if (fraction > 0.5 || (fraction == 0.5 && std::fmod(whole, 2.0) != 0.0)) whole += 1.0;
    return whole;
}

inline int RoundToPixel(double value) { return static_cast<int>(RoundHalfEven(value)); }

// Each edge on its own, so neighbouring rectangles share their pixel edges.
inline platform::RectI ToDevicePixels(const platform::RectF& logical, double scale) {
    return {RoundToPixel(logical.left * scale), RoundToPixel(logical.top * scale), RoundToPixel(logical.right * scale),
            RoundToPixel(logical.bottom * scale)};
}

}  // namespace velmora
