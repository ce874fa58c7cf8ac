/*
 * Turns a drag over a shown frame into a rectangle of whole frame pixels, turns such a rectangle
 * back into area coordinates, and words it for display. Both directions go through the FrameView
 * passed in, so a region drawn back lines up with the picture at that view's current zoom and pan.
 */
#include "core/FrameRegion.h"

#include <QString>

#include <algorithm>
#include <cmath>

QRect FramePixelsOfDrag(const FrameView &view, QPointF from, QPointF to)
{
    const QSize frame = view.Frame();
    if (frame.isEmpty())
        return {};
    const QPointF a = view.MapToFrame(from), b = view.MapToFrame(to);
    // Pixel x covers x..x+1: a corner inside it takes the whole pixel in.
    const auto clampTo = [](double value, int limit) { return std::clamp(value, 0.0, double(limit)); };
    // Clamping comes before the cast, so a drag far outside cannot overflow an int. Left and top
    // round down, right and bottom up: x from 10.2 to 12.1 gives 10 and 13, three pixels.
    const int left = int(std::floor(clampTo(std::min(a.x(), b.x()), frame.width())));
    const int top = int(std::floor(clampTo(std::min(a.y(), b.y()), frame.height())));
    const int right = int(std::ceil(clampTo(std::max(a.x(), b.x()), frame.width())));
    const int bottom = int(std::ceil(clampTo(std::max(a.y(), b.y()), frame.height())));
    if (right <= left || bottom <= top)
        return {};
    return QRect(left, top, right - left, bottom - top);
}

QRectF AreaOfFramePixels(const FrameView &view, const QRect &pixels)
{
    const QPointF topLeft = view.MapFromFrame(QPointF(pixels.left(), pixels.top()));
    // QRect::right() is left + width - 1, so the far edge is summed here to take in the last
    // pixel.
    const QPointF bottomRight =
        view.MapFromFrame(QPointF(pixels.left() + pixels.width(), pixels.top() + pixels.height()));
    return QRectF(topLeft, bottomRight).normalized();
}

QString RegionText(const QRect &pixels, QSize frame)
{
    if (pixels.isNull() || pixels.isEmpty()) {
        if (frame.isEmpty())
            return QStringLiteral("весь кадр");
        return QStringLiteral("весь кадр %1 × %2").arg(frame.width()).arg(frame.height());
    }
    return QStringLiteral("x %1, y %2, %3 × %4")
        .arg(pixels.x())
        .arg(pixels.y())
        .arg(pixels.width())
        .arg(pixels.height());
}
