/*
 * Works out where a frame is drawn within an area and converts points both ways. While scale_ is 0
 * the rectangle is computed afresh from the area, frame and proportion; once zoomed, it comes from
 * scale_ and origin_. ExactRect keeps the unrounded position that zooming builds on, and FrameRect
 * rounds it for display and point mapping. ZoomTo, PanBy and, while zoomed, SetArea end in Clamp,
 * which brings origin_ back within its limits.
 */
#include "core/FrameView.h"

#include <algorithm>
#include <cmath>

namespace {

// Scales this close count as the same: a zoom out that lands on the fit fits.
constexpr double kSameScale = 1e-9;

double Proportion(Aspect aspect)
{
    switch (aspect) {
    case Aspect::FourThree: return 4.0 / 3.0;
    case Aspect::SixteenNine: return 16.0 / 9.0;
    default: return 0;
    }
}

// One axis of a zoomed frame: centred when it is no larger than the area,
// else never leaving a gap at either edge.
double ClampAxis(double origin, double extent, double area)
{
    if (extent <= area)
        return (area - extent) / 2;
    return std::clamp(origin, area - extent, 0.0);
}

// Where the axis is shown: on whole pixels, so that integer scales repeat each
// frame pixel exactly, and still without a gap at the edges.
double ShownAxis(double origin, double extent, double area)
{
    if (extent <= area)
        return std::round(origin);
    // The lower limit is rounded up because plain rounding could open a gap. With an area of 800
    // and an extent of 1000.5, origin -200.5 rounds to -201 and the frame would end at 799.5; the
    // limit -200 makes it end at 800.5.
    return std::clamp(std::round(origin), std::ceil(area - extent), 0.0);
}

} // namespace

double PixelAspect(Aspect aspect, QSize frame)
{
    const double proportion = Proportion(aspect);
    if (proportion <= 0 || frame.width() <= 0 || frame.height() <= 0)
        return 1;
    // A 704 × 576 frame at 4:3 gives 4/3 × 576 / 704, about 1.09, so its pixels are drawn some 9%
    // wider than high.
    return proportion * frame.height() / frame.width();
}

QRect FitRect(QSize area, QSize frame, Aspect aspect)
{
    if (aspect == Aspect::Stretch || frame.width() <= 0 || frame.height() <= 0 || area.isEmpty())
        return QRect(QPoint(0, 0), area);
    const double ratio = frame.width() * PixelAspect(aspect, frame) / frame.height();
    int width = area.width();
    int height = area.height();
    // In an area wider than the proportion the height is the limit, otherwise the width is. An
    // area of 1000 × 500 at 4:3 gives 667 × 500 at x 166. The lower bound of 1 keeps a very thin
    // fit from rounding to zero, which ZoomTo would then divide by.
    if (area.width() > area.height() * ratio)
        width = std::clamp(static_cast<int>(std::lround(area.height() * ratio)), 1, area.width());
    else
        height = std::clamp(static_cast<int>(std::lround(area.width() / ratio)), 1, area.height());
    return QRect((area.width() - width) / 2, (area.height() - height) / 2, width, height);
}

void FrameView::SetArea(QSize area)
{
    area_ = area;
    if (!Fitted())
        Clamp();
}

void FrameView::SetFrame(QSize frame)
{
    // Frames of one size can follow each other without losing the zoom and pan.
    if (frame == frame_)
        return;
    frame_ = frame;
    Fit();
}

void FrameView::SetAspect(Aspect aspect)
{
    if (aspect == aspect_)
        return;
    aspect_ = aspect;
    Fit();
}

double FrameView::FitScale() const
{
    if (frame_.isEmpty() || area_.isEmpty())
        return 1;
    const double par = PixelAspect(aspect_, frame_);
    return std::min(area_.width() / (frame_.width() * par),
                    static_cast<double>(area_.height()) / frame_.height());
}

double FrameView::Scale() const
{
    if (!Fitted())
        return scale_;
    if (frame_.isEmpty())
        return 1;
    // Taken from the rectangle actually shown, so for Stretch it can differ from FitScale: a 1920
    // × 1080 frame in a 960 × 960 area has a Scale of about 0.89 but a FitScale of 0.5.
    return FrameRect().height() / frame_.height();
}

QRectF FrameView::FrameRect() const
{
    if (Fitted())
        return QRectF(FitRect(area_, frame_, aspect_));
    const QRectF exact = ExactRect();
    return QRectF(QPointF(ShownAxis(exact.x(), exact.width(), area_.width()),
                          ShownAxis(exact.y(), exact.height(), area_.height())),
                  exact.size());
}

QRectF FrameView::ExactRect() const
{
    if (Fitted())
        return QRectF(FitRect(area_, frame_, aspect_));
    const double par = PixelAspect(aspect_, frame_);
    return QRectF(origin_, QSizeF(frame_.width() * scale_ * par, frame_.height() * scale_));
}

QPointF FrameView::MapToFrame(QPointF areaPoint) const
{
    // Uses the rounded rectangle, so the result matches the picture as placed on screen. Points
    // outside it are not clamped and map below 0 or beyond the frame's size.
    const QRectF rect = FrameRect();
    if (rect.isEmpty() || frame_.isEmpty())
        return {};
    return {(areaPoint.x() - rect.x()) * frame_.width() / rect.width(),
            (areaPoint.y() - rect.y()) * frame_.height() / rect.height()};
}

QPointF FrameView::MapFromFrame(QPointF framePoint) const
{
    const QRectF rect = FrameRect();
    if (frame_.isEmpty())
        return rect.topLeft();
    return {rect.x() + framePoint.x() * rect.width() / frame_.width(),
            rect.y() + framePoint.y() * rect.height() / frame_.height()};
}

QPoint FrameView::PixelAt(QPointF areaPoint) const
{
    const QPointF at = MapToFrame(areaPoint);
    // A plain cast would turn -0.3 into 0 and report the first pixel for a point just outside the
    // frame.
    const int x = static_cast<int>(std::floor(at.x()));
    const int y = static_cast<int>(std::floor(at.y()));
    if (frame_.isEmpty() || x < 0 || y < 0 || x >= frame_.width() || y >= frame_.height())
        return {-1, -1};
    return {x, y};
}

void FrameView::ZoomTo(double scale, QPointF anchor)
{
    if (frame_.isEmpty() || area_.isEmpty() || !(scale > 0))
        return;
    scale = std::min(scale, kMaxScale);
    // The exact point, not the one shown on whole pixels: notch after notch, nothing drifts.
    const QRectF before = ExactRect();
    // The frame point under the anchor, found while scale_ and origin_ still hold the old view.
    // ExactRect reads both, so this has to come before they are assigned.
    const QPointF held((anchor.x() - before.x()) * frame_.width() / before.width(),
                       (anchor.y() - before.y()) * frame_.height() / before.height());
    const double par = PixelAspect(aspect_, frame_);
    scale_ = scale;
    // Puts the held point back under the anchor. An 800 × 600 frame filling its area, zoomed to 2
    // at (200, 150), gets origin (-200, -150). Near an edge the Clamp that follows may still shift
    // it.
    origin_ = QPointF(anchor.x() - held.x() * scale * par, anchor.y() - held.y() * scale);
    Clamp();
}

void FrameView::ZoomBy(double factor, QPointF anchor)
{
    if (frame_.isEmpty() || area_.isEmpty())
        return;
    const double fit = FitScale();
    const double current = Fitted() ? fit : scale_;
    const double target = std::min(current * factor, kMaxScale);
    if (factor > 1) {
        if (target > current * (1 + kSameScale))
            ZoomTo(target, anchor);
        return;
    }
    if (Fitted())
        return;
    // With a fit of 0.5, halving from 2 gives 1, and halving again lands on 0.5 and fits. A larger
    // area can raise the fit above the kept scale_; zooming out then changes nothing.
    if (target > fit * (1 + kSameScale))
        ZoomTo(target, anchor);
    else if (current > fit * (1 + kSameScale))
        Fit(); // the fit is as far out as zooming goes
}

void FrameView::PanBy(QPointF delta)
{
    if (Fitted())
        return;
    origin_ += delta;
    Clamp();
}

void FrameView::Clamp()
{
    const QRectF rect = ExactRect();
    origin_ = QPointF(ClampAxis(origin_.x(), rect.width(), area_.width()),
                      ClampAxis(origin_.y(), rect.height(), area_.height()));
}
