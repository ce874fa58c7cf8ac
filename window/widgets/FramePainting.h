#pragma once
// What Image1 and the grid's tiles share for showing a frame closely: painting
// it as a FrameView places it (stretched exactly as before when fitted with
// Stretch, else letterboxed, zoomed with nearest neighbour and from 8x a pixel
// grid, levels applied to the painted area only), and the gestures that zoom
// (Ctrl+wheel around the cursor) and pan (a drag with the left button).
#include "core/FrameView.h"
#include "core/Levels.h"

#include <QImage>
#include <QPointF>

#include <optional>

class QPainter;
class QMouseEvent;
class QWheelEvent;
class QWidget;

inline constexpr QRgb kLetterbox = 0xFF202020;
inline constexpr QRgb kPixelGrid = 0xFF808080;
inline constexpr double kPixelGridScale = 8; // the grid shows from this many screen pixels per frame pixel

// Paints picture into area as view places it. levels, when given, go through
// the table on the painted pixels only; scratch holds them meanwhile.
void PaintFrame(QPainter &painter, const QImage &picture, const FrameView &view,
                const std::optional<LevelsTable> &levels, QImage &scratch);

// A small box of white text on semi-opaque black at a corner of area.
void PaintOverlay(QPainter &painter, const QRect &area, Qt::Alignment corner, const QString &text);

// Ctrl+wheel and left-button drags on a widget showing a frame through view.
// Each handler returns true when the event changed the view (the widget repaints).
class ZoomGestures {
public:
    bool Wheel(FrameView &view, QWheelEvent &event);
    bool Press(const FrameView &view, QMouseEvent &event);
    bool Move(FrameView &view, QMouseEvent &event);
    void Release(QMouseEvent &event);
    bool Dragging() const { return dragging_; }

private:
    int remainder_ = 0; // angle delta not yet worth a whole notch
    bool dragging_ = false;
    QPointF last_;
};
