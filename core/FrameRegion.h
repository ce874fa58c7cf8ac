#pragma once
// A rectangle of frame pixels chosen by dragging over a picture of the frame:
// the pixels the dragged rectangle touches, through the picture's FrameView,
// kept within the frame; and back, the area rectangle that shows them.
#include "core/FrameView.h"

#include <QPointF>
#include <QRect>
#include <QRectF>

// The frame pixels a drag from one area point to the other covers, in either
// direction, clipped to the frame. Empty (null) when it covers no pixel.
QRect FramePixelsOfDrag(const FrameView &view, QPointF from, QPointF to);

// The area rectangle over which view shows the frame pixels pixels.
QRectF AreaOfFramePixels(const FrameView &view, const QRect &pixels);

// "x 96, y 40, 64 × 32" for a region; "весь кадр 1920 × 1080" for the whole
// frame (pixels null), without the size when it is not known.
QString RegionText(const QRect &pixels, QSize frame);
