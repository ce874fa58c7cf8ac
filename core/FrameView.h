#pragma once
// Where a frame lies in the area that shows it: stretched over the area (as
// the window always showed it), fitted at a proportion with the rest left
// empty, or zoomed around a point and panned within the frame's edges. Maps
// between the area's pixels and the frame's. Pure geometry, no painting.
#include <QPointF>
#include <QRect>
#include <QRectF>
#include <QSize>

// The proportion a frame is shown at.
enum class Aspect {
    Stretch,     // over the whole area, whatever its shape
    Frame,       // square pixels: the frame's own width to height
    FourThree,   // 4:3 whatever the frame's size (non-square pixels of some recorders)
    SixteenNine, // 16:9 likewise
};

// Horizontal stretch of a frame pixel against a vertical one: 1 for square
// pixels, more where the proportion widens the frame. Stretch counts as square.
double PixelAspect(Aspect aspect, QSize frame);

// The rectangle of the area a fitted frame fills: the whole area for Stretch,
// otherwise the largest one of the proportion, centred, in whole pixels.
QRect FitRect(QSize area, QSize frame, Aspect aspect);

class FrameView {
public:
    static constexpr double kMaxScale = 32; // screen pixels per frame pixel, at most

    // The area's and the frame's sizes. A frame of another size than before
    // returns the view to the fit; a new area keeps the zoom, panned back inside.
    void SetArea(QSize area);
    void SetFrame(QSize frame);
    // A new proportion returns the view to the fit.
    void SetAspect(Aspect aspect);

    QSize Area() const { return area_; }
    QSize Frame() const { return frame_; }
    Aspect CurrentAspect() const { return aspect_; }
    bool Fitted() const { return scale_ <= 0; }
    // Vertical screen pixels per frame pixel (the fit's included).
    double Scale() const;
    // The scale the fit would have with the zoom's square (or chosen) pixels: where zooming starts.
    double FitScale() const;
    // The whole frame's rectangle in the area's pixels (beyond the area when zoomed).
    QRectF FrameRect() const;

    // An area point in frame pixels (pixel (x, y) covers x..x+1, y..y+1), and back.
    QPointF MapToFrame(QPointF areaPoint) const;
    QPointF MapFromFrame(QPointF framePoint) const;
    // The frame pixel under an area point, or (-1, -1) where no frame pixel is.
    QPoint PixelAt(QPointF areaPoint) const;

    void Fit() { scale_ = 0; }
    // Zooms to scale (kept within the limits; at or below the fit's it fits
    // again), keeping the frame point under anchor where it is.
    void ZoomTo(double scale, QPointF anchor);
    void ZoomIn(QPointF anchor) { ZoomBy(2, anchor); }
    void ZoomOut(QPointF anchor) { ZoomBy(0.5, anchor); }
    void ZoomBy(double factor, QPointF anchor);
    // Moves the frame by delta area pixels, never past its edges.
    void PanBy(QPointF delta);

private:
    void Clamp();
    QRectF ExactRect() const; // FrameRect before it is put on whole pixels

    QSize area_;
    QSize frame_;
    Aspect aspect_ = Aspect::Stretch;
    double scale_ = 0; // 0: fitted
    QPointF origin_;   // where the frame's top left corner lies while zoomed, exactly
};
