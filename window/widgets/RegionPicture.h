#pragma once
// A picture of a frame on which a region is drawn by dragging a rectangle
// with the left button; a right click, or ClearRegion, goes back to the whole
// frame. The picture may be smaller than the frame (a reduced decode): the
// region is always in the frame's own pixels, through a FrameView at the
// frame's proportion.
#include "core/FrameView.h"

#include <QImage>
#include <QRect>
#include <QWidget>

#include <optional>

class RegionPicture : public QWidget {
    Q_OBJECT

public:
    explicit RegionPicture(QWidget *parent = nullptr);

    // The picture shown and the size of the frame it is of; the region goes back to the whole frame.
    void SetPicture(const QImage &picture, QSize frame);
    QSize FrameSize() const { return view_.Frame(); }
    // In frame pixels; null for the whole frame.
    QRect Region() const { return region_; }
    void SetRegion(const QRect &pixels);
    void ClearRegion();
    // The area rectangle the region is drawn over (empty for the whole frame).
    QRectF RegionArea() const;
    const FrameView &View() const { return view_; }

    QSize sizeHint() const override { return {480, 270}; }

signals:
    void RegionChanged();

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    QImage picture_;
    FrameView view_;
    QRect region_;
    std::optional<QPointF> dragFrom_; // while the left button is down
    QPointF dragTo_;
};
