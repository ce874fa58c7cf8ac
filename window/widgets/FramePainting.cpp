/*
 * Paints a picture where a FrameView places it, and turns wheel and drag events into changes of
 * that view. PaintFrame fills the letterbox, then draws the picture straight to the painter or,
 * when levels are given, into the caller's scratch image, which is mapped and copied out; the
 * pixel grid goes on last. A zoomed picture and its grid take their pixel range from the same
 * helper, so they line up. The view must already hold the current area and picture sizes when
 * painting starts.
 */
#include "window/widgets/FramePainting.h"

#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>

#include <algorithm>
#include <array>
#include <cmath>

namespace {

constexpr int kWheelNotch = 120;
constexpr int kOverlayPadding = 3;
constexpr int kOverlayMargin = 4;
const QColor kOverlayBack(0, 0, 0, 160);

// The whole frame pixels that cover the visible part of the frame, and where they land.
struct VisiblePart {
    QRect source;  // in frame pixels
    QRectF target; // in the area's pixels
};

// Rounds the visible part outwards to whole frame pixels, then maps those edges back. If the
// area's left edge falls at frame x = 2.5 at scale 8, source starts at pixel 2 and target starts
// at -4, so a half-visible pixel keeps its full size.
VisiblePart VisibleOf(const FrameView &view, QSize frame)
{
    const QRectF visible = view.FrameRect().intersected(QRectF(QPointF(0, 0), QSizeF(view.Area())));
    const QPointF from = view.MapToFrame(visible.topLeft());
    const QPointF to = view.MapToFrame(visible.bottomRight());
    const int x0 = std::clamp(static_cast<int>(std::floor(from.x())), 0, frame.width());
    const int y0 = std::clamp(static_cast<int>(std::floor(from.y())), 0, frame.height());
    const int x1 = std::clamp(static_cast<int>(std::ceil(to.x())), 0, frame.width());
    const int y1 = std::clamp(static_cast<int>(std::ceil(to.y())), 0, frame.height());
    // QRect takes its second corner as inclusive, hence the -1: x0 = 2 and x1 = 5 give columns 2
    // to 4, and x0 == x1 gives an empty rectangle.
    const QRect source(QPoint(x0, y0), QPoint(x1 - 1, y1 - 1));
    return {source, QRectF(view.MapFromFrame(QPointF(x0, y0)), view.MapFromFrame(QPointF(x1, y1)))};
}

void DrawPicture(QPainter &painter, const QImage &picture, const FrameView &view)
{
    if (view.Fitted()) {
        painter.drawImage(view.FrameRect().toRect(), picture);
        return;
    }
    // Only the frame pixels in view are scaled, by whole pixels: no smoothing.
    const VisiblePart part = VisibleOf(view, picture.size());
    if (!part.source.isEmpty())
        painter.drawImage(part.target, picture, QRectF(part.source));
}

// Draws the lines as filled one-pixel strips, so neither pen width nor antialiasing can blur them.
// The clip keeps them off the letterbox.
void DrawPixelGrid(QPainter &painter, const FrameView &view, QSize frame)
{
    const VisiblePart part = VisibleOf(view, frame);
    const QRect clip = part.target.toAlignedRect().intersected(QRect(QPoint(0, 0), view.Area()));
    // The loop runs one past the last pixel to reach its far edge: columns 2 to 4 have edges at 2,
    // 3, 4 and 5.
    for (int x = part.source.left(); x <= part.source.right() + 1; ++x) {
        const int at = static_cast<int>(std::lround(view.MapFromFrame(QPointF(x, 0)).x()));
        painter.fillRect(QRect(at, clip.top(), 1, clip.height()).intersected(clip), QColor(kPixelGrid));
    }
    for (int y = part.source.top(); y <= part.source.bottom() + 1; ++y) {
        const int at = static_cast<int>(std::lround(view.MapFromFrame(QPointF(0, y)).y()));
        painter.fillRect(QRect(clip.left(), at, clip.width(), 1).intersected(clip), QColor(kPixelGrid));
    }
}

} // namespace

void PaintFrame(QPainter &painter, const QImage &picture, const FrameView &view,
                const std::optional<LevelsTable> &levels, QImage &scratch)
{
    const QRect area(QPoint(0, 0), view.Area());
    // Here the picture covers the whole area, so there is no letterbox to fill; with levels even a
    // stretched frame takes the longer path.
    if (view.Fitted() && view.CurrentAspect() == Aspect::Stretch && !levels) {
        painter.drawImage(area, picture); // exactly as the window always stretched it
        return;
    }
    // Rounded outwards, so that the scratch image has room for each pixel the frame touches even
    // partly.
    const QRect painted = view.FrameRect().toAlignedRect().intersected(area);
    // The letterbox: what the frame leaves of the area.
    const QRegion around = QRegion(area).subtracted(QRegion(painted));
    for (const QRect &band : around)
        painter.fillRect(band, QColor(kLetterbox));
    if (painted.isEmpty())
        return;
    if (!levels) {
        DrawPicture(painter, picture, view);
    } else {
        // The caller keeps scratch between paints, so it is allocated again only when the painted
        // size changes. The pixel loop below relies on RGB32: one 32-bit word per pixel.
        if (scratch.size() != painted.size() || scratch.format() != QImage::Format_RGB32)
            scratch = QImage(painted.size(), QImage::Format_RGB32);
        {
            // On whole pixels the frame covers the painted rectangle; else its last row or column may not.
            const QRectF frame = view.FrameRect();
            // Without the fill, pixels the frame does not reach would keep an earlier paint's
            // content or be uninitialised.
            if (frame != QRectF(frame.toRect()))
                scratch.fill(QColor(kLetterbox));
            // This painter must end with the block, before the rows are written directly.
            QPainter into(&scratch);
            // The view works in area coordinates; this moves the painted corner to scratch's (0,
            // 0).
            into.translate(-painted.topLeft());
            DrawPicture(into, picture, view);
        }
        // One lookup per channel, each giving its bits in place.
        std::array<quint32, 256> red, green, blue;
        // If the table maps 0x40 to 0x80, a grey 0x404040 pixel becomes 0xFF800000 | 0x8000 | 0x80
        // = 0xFF808080. Mapped values must fit in eight bits, or they would spill into the next
        // channel.
        for (int v = 0; v < 256; ++v) {
            const quint32 mapped = (*levels)[static_cast<std::size_t>(v)];
            red[static_cast<std::size_t>(v)] = 0xFF000000u | mapped << 16;
            green[static_cast<std::size_t>(v)] = mapped << 8;
            blue[static_cast<std::size_t>(v)] = mapped;
        }
        for (int y = 0; y < scratch.height(); ++y) {
            auto *row = reinterpret_cast<quint32 *>(scratch.scanLine(y));
            const int width = scratch.width();
            for (int x = 0; x < width; ++x) {
                const quint32 pixel = row[x];
                row[x] = red[(pixel >> 16) & 0xFF] | green[(pixel >> 8) & 0xFF] | blue[pixel & 0xFF];
            }
        }
        painter.drawImage(painted.topLeft(), scratch);
    }
    // Drawn after the levels, so the table does not change the grid's colour.
    if (!view.Fitted() && view.Scale() >= kPixelGridScale)
        DrawPixelGrid(painter, view, picture.size());
}

// Only the right and bottom flags are tested; a corner without them means left and top. The box is
// measured with the painter's current font, so the caller sets that first.
void PaintOverlay(QPainter &painter, const QRect &area, Qt::Alignment corner, const QString &text)
{
    if (text.isEmpty())
        return;
    const QFontMetrics metrics = painter.fontMetrics();
    QRect box(0, 0, metrics.horizontalAdvance(text) + 2 * kOverlayPadding,
              metrics.height() + 2 * kOverlayPadding);
    const int left = area.left() + kOverlayMargin;
    // right() is the last column inside, hence the + 1: with right() = 199 and a box 50 wide, left
    // is 146, and columns 196 to 199 stay free.
    const int right = area.right() - kOverlayMargin - box.width() + 1;
    const int top = area.top() + kOverlayMargin;
    const int bottom = area.bottom() - kOverlayMargin - box.height() + 1;
    box.moveTo((corner & Qt::AlignRight) ? right : left, (corner & Qt::AlignBottom) ? bottom : top);
    painter.fillRect(box, kOverlayBack);
    painter.setPen(Qt::white);
    painter.drawText(box, Qt::AlignCenter, text);
}

// Accepts the event under Ctrl even when no whole notch has gathered, so a false result alone does
// not mean the event was left for others.
bool ZoomGestures::Wheel(FrameView &view, QWheelEvent &event)
{
    if (!(event.modifiers() & Qt::ControlModifier))
        return false;
    event.accept();
    remainder_ += event.angleDelta().y();
    bool changed = false;
    // Fine-grained wheels add up: three deltas of 50 zoom in once and leave 30. Turning back first
    // uses up that rest.
    for (; remainder_ >= kWheelNotch; remainder_ -= kWheelNotch) {
        view.ZoomIn(event.position());
        changed = true;
    }
    for (; remainder_ <= -kWheelNotch; remainder_ += kWheelNotch) {
        view.ZoomOut(event.position());
        changed = true;
    }
    return changed;
}

// True here means a drag has begun; the view itself has not changed. A fitted frame has nothing to
// pan.
bool ZoomGestures::Press(const FrameView &view, QMouseEvent &event)
{
    if (event.button() != Qt::LeftButton || view.Fitted())
        return false;
    dragging_ = true;
    last_ = event.position();
    return true;
}

bool ZoomGestures::Move(FrameView &view, QMouseEvent &event)
{
    if (!dragging_)
        return false;
    // The view can be fitted while the button is still down; the drag then ends instead of
    // resuming at a later zoom.
    if (view.Fitted()) {
        dragging_ = false;
        return false;
    }
    // Pans by the step since the last event, so last_ has to follow: positions 10, 14, 20 pan by 4
    // and then 6.
    view.PanBy(event.position() - last_);
    last_ = event.position();
    return true;
}

void ZoomGestures::Release(QMouseEvent &event)
{
    if (event.button() == Qt::LeftButton)
        dragging_ = false;
}
