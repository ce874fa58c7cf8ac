#pragma once
// Image1: paints the current picture stretched over its whole area, with no
// smoothing (rows and columns repeated or dropped), and nothing when empty.
// Beside that, on request: another proportion (letterboxed), a zoom around a
// point with panning, levels for what is shown, and small overlays (the pixel
// under the cursor, the record line, a note that levels are applied).
#include "core/FrameView.h"
#include "core/Levels.h"
#include "window/widgets/FramePainting.h"

#include <QImage>
#include <QWidget>

#include <optional>

class PictureWidget : public QWidget {
    Q_OBJECT

public:
    explicit PictureWidget(QWidget *parent = nullptr);

    const QImage &Picture() const { return picture_; }
    // Swaps the new picture in (no copy) and repaints; the old one comes back in image.
    // A picture of another size than the last one returns the view to the fit.
    void SwapPicture(QImage &image);
    void Clear();

    // The view transform: a point of the widget in frame pixels, and back.
    QPointF mapToFrame(QPointF widgetPoint) const { return view_.MapToFrame(widgetPoint); }
    QPointF mapFromFrame(QPointF framePoint) const { return view_.MapFromFrame(framePoint); }
    const FrameView &View() const { return view_; }

    void ZoomFit();
    void Zoom1();   // one screen pixel per frame pixel, around the centre
    void ZoomIn();  // twice as large, around the centre
    void ZoomOut(); // half as large, never beyond the fit
    void SetAspect(Aspect aspect);
    void SetLevels(const Levels &levels);
    // The line in the top left corner; empty for none.
    void SetRecordLine(const QString &line);
    QString RecordLine() const { return recordLine_; }

    // "x 612, y 388 · R 120 G 98 B 77" for the pixel under the cursor from 1:1 on, else empty.
    QString ReadoutText() const;

signals:
    // The zoom or the position changed (also by a new frame size).
    void ViewChanged();

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    void Changed(bool zoomChanged);

    QImage picture_;
    FrameView view_;
    ZoomGestures gestures_;
    std::optional<LevelsTable> levels_; // none while neutral
    QImage scratch_;
    QString recordLine_;
    std::optional<QPointF> hover_; // the cursor, while over the widget
};
