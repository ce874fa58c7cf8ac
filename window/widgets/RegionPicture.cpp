/*
 * Lets the user drag a rectangle over a still picture and keeps the result as region_, in frame
 * pixels. During a drag only the two widget points dragFrom_ and dragTo_ change; the release
 * converts them through view_ and passes the result to SetRegion, which clips it and emits
 * RegionChanged. paintEvent shows the running drag if there is one, else the stored region.
 */
#include "window/widgets/RegionPicture.h"

#include "core/FrameRegion.h"
#include "window/widgets/FramePainting.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace {

// A press and release closer than this is a click, not a drawn region.
constexpr double kLeastDrag = 3;
const QColor kRegionLine(0x00, 0x83, 0x8F); // the hits' cyan

} // namespace

RegionPicture::RegionPicture(QWidget *parent) : QWidget(parent)
{
    setAttribute(Qt::WA_OpaquePaintEvent);
    setCursor(Qt::CrossCursor);
    setMinimumSize(400, 225);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    view_.SetAspect(Aspect::Frame);
}

void RegionPicture::SetPicture(const QImage &picture, QSize frame)
{
    // A copy of its own, no larger than the dialog needs: the window decodes
    // its next frame into the picture it shows, which a shared copy would stop.
    const QSize most(960, 540);
    // The proportion is kept: a 1920 by 1200 picture becomes 864 by 540, not 960 by 540.
    if (picture.isNull())
        picture_ = QImage();
    else if (picture.width() > most.width() || picture.height() > most.height())
        picture_ = picture.scaled(most, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    else
        picture_ = picture.copy();
    // The view gets the frame's size, not the picture's, so a 1920 by 1080 frame shown from a 960
    // by 540 picture still gives regions in 1920 by 1080 pixels.
    view_.SetFrame(frame);
    view_.SetArea(size());
    region_ = QRect();
    dragFrom_.reset();
    update();
    emit RegionChanged();
}

void RegionPicture::SetRegion(const QRect &pixels)
{
    // In a 1920 by 1080 frame, 100 by 100 pixels at (1900, 1000) are cut to 20 by 80. A rectangle
    // wholly outside leaves a null one, which again means the whole frame.
    const QRect clipped = pixels.intersected(QRect(QPoint(0, 0), view_.Frame()));
    // The whole frame drawn is the whole frame.
    region_ = clipped.size() == view_.Frame() ? QRect() : clipped;
    update();
    emit RegionChanged();
}

void RegionPicture::ClearRegion()
{
    region_ = QRect();
    update();
    emit RegionChanged();
}

QRectF RegionPicture::RegionArea() const
{
    return region_.isNull() ? QRectF() : AreaOfFramePixels(view_, region_);
}

void RegionPicture::resizeEvent(QResizeEvent *event)
{
    view_.SetArea(size());
    QWidget::resizeEvent(event);
}

void RegionPicture::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), QColor::fromRgb(kLetterbox));
    view_.SetArea(size());
    const QRectF frame = view_.FrameRect();
    if (!picture_.isNull()) {
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(frame, picture_);
    }
    QRectF shown;
    if (dragFrom_) {
        // A drag may run up or left and past the picture, hence normalized first and then cut to
        // the frame.
        shown = QRectF(*dragFrom_, dragTo_).normalized().intersected(frame);
    } else if (!region_.isNull()) {
        shown = RegionArea();
    }
    if (shown.isEmpty())
        return;
    // Outside the region darkened, the region outlined.
    QPainterPath outside;
    outside.addRect(frame);
    QPainterPath inside;
    inside.addRect(shown);
    painter.fillPath(outside.subtracted(inside), QColor(0, 0, 0, 110));
    painter.setPen(QPen(kRegionLine, 2));
    painter.setBrush(Qt::NoBrush);
    // The pen is 2 wide and centred on its path, so the inset of 1 keeps the line within the
    // region.
    painter.drawRect(shown.adjusted(1, 1, -1, -1));
}

void RegionPicture::mousePressEvent(QMouseEvent *event)
{
    if (view_.Frame().isEmpty()) {
        QWidget::mousePressEvent(event);
        return;
    }
    if (event->button() == Qt::RightButton) {
        ClearRegion();
        return;
    }
    if (event->button() == Qt::LeftButton) {
        dragFrom_ = event->position();
        dragTo_ = event->position();
        update();
        return;
    }
    QWidget::mousePressEvent(event);
}

void RegionPicture::mouseMoveEvent(QMouseEvent *event)
{
    if (!dragFrom_) {
        QWidget::mouseMoveEvent(event);
        return;
    }
    dragTo_ = event->position();
    update();
}

void RegionPicture::mouseReleaseEvent(QMouseEvent *event)
{
    if (!dragFrom_ || event->button() != Qt::LeftButton) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    // The drag ends before any way out below, so the next paint shows region_ again instead of the
    // drag rectangle.
    const QPointF from = *dragFrom_;
    dragFrom_.reset();
    const QPointF to = event->position();
    const QPointF moved = to - from;
    // One short side is enough: 40 by 2 is still a click.
    if (std::abs(moved.x()) < kLeastDrag || std::abs(moved.y()) < kLeastDrag) {
        update(); // a click: the region stays as it was
        return;
    }
    const QRect pixels = FramePixelsOfDrag(view_, from, to);
    if (pixels.isNull()) {
        update(); // drawn beside the frame
        return;
    }
    SetRegion(pixels);
}
