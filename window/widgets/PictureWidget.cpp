/*
 * Shows one QImage through a FrameView and turns wheel and mouse input into zooming and panning.
 * The input handlers pass view_ to gestures_; when that reports a change, Changed emits
 * ViewChanged and asks for a repaint. paintEvent then gives the view its area, draws the frame
 * with the optional levels table and puts the overlays on top. hover_ follows the cursor and feeds
 * the readout, which is worked out again at each paint.
 */
#include "window/widgets/PictureWidget.h"

#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>

PictureWidget::PictureWidget(QWidget *parent) : QWidget(parent)
{
    // Every pixel is painted below, so Qt need not clear the area first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMouseTracking(true); // the readout follows the cursor
}

void PictureWidget::SwapPicture(QImage &image)
{
    picture_.swap(image);
    // Taken out to decode into, the picture comes back: no new size meanwhile.
    if (!picture_.isNull()) {
        // SetFrame may take the view back to the fit, so the state is noted before and compared
        // after; listeners are told only when it flipped.
        const bool wasFitted = view_.Fitted();
        view_.SetFrame(picture_.size());
        if (wasFitted != view_.Fitted())
            emit ViewChanged();
    }
    update();
}

void PictureWidget::Clear()
{
    picture_ = QImage();
    recordLine_.clear();
    const bool wasFitted = view_.Fitted();
    view_.SetFrame(QSize());
    if (!wasFitted)
        emit ViewChanged();
    update();
}

void PictureWidget::Changed(bool zoomChanged)
{
    if (zoomChanged)
        emit ViewChanged();
    update();
}

void PictureWidget::ZoomFit()
{
    view_.Fit();
    Changed(true);
}

void PictureWidget::Zoom1()
{
    view_.ZoomTo(1, QRectF(rect()).center());
    Changed(true);
}

void PictureWidget::ZoomIn()
{
    view_.ZoomIn(QRectF(rect()).center());
    Changed(true);
}

void PictureWidget::ZoomOut()
{
    view_.ZoomOut(QRectF(rect()).center());
    Changed(true);
}

void PictureWidget::SetAspect(Aspect aspect)
{
    const bool wasFitted = view_.Fitted();
    view_.SetAspect(aspect);
    Changed(wasFitted != view_.Fitted());
}

void PictureWidget::SetLevels(const Levels &levels)
{
    // Neutral levels hold no table, so paintEvent can use levels_ both for the drawing and to
    // decide whether the note is shown.
    if (levels.Neutral())
        levels_.reset();
    else
        levels_ = MakeLevelsTable(levels);
    update();
}

void PictureWidget::SetRecordLine(const QString &line)
{
    if (line == recordLine_)
        return;
    recordLine_ = line;
    update();
}

QString PictureWidget::ReadoutText() const
{
    // Below 1:1 a screen pixel stands for more than one frame pixel, so no single one could be
    // named.
    if (!hover_ || picture_.isNull() || view_.Fitted() || view_.Scale() < 1)
        return {};
    const QPoint at = view_.PixelAt(*hover_);
    // QImage::pixel needs coordinates inside the image, so a point beside the picture ends here.
    if (at.x() < 0 || !picture_.valid(at))
        return {};
    const QRgb pixel = picture_.pixel(at); // a grey frame's as shown
    return QStringLiteral("x %1, y %2 · R %3 G %4 B %5")
        .arg(at.x())
        .arg(at.y())
        .arg(qRed(pixel))
        .arg(qGreen(pixel))
        .arg(qBlue(pixel));
}

void PictureWidget::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    if (picture_.isNull()) {
        painter.fillRect(rect(), palette().window());
    } else {
        view_.SetArea(size()); // kept in step by resizeEvent; before the first one too
        PaintFrame(painter, picture_, view_, levels_, scratch_);
    }
    PaintOverlay(painter, rect(), Qt::AlignTop | Qt::AlignLeft, recordLine_);
    if (levels_)
        PaintOverlay(painter, rect(), Qt::AlignTop | Qt::AlignRight, QStringLiteral("коррекция"));
    PaintOverlay(painter, rect(), Qt::AlignBottom | Qt::AlignLeft, ReadoutText());
}

void PictureWidget::resizeEvent(QResizeEvent *event)
{
    view_.SetArea(size());
    QWidget::resizeEvent(event);
}

void PictureWidget::wheelEvent(QWheelEvent *event)
{
    view_.SetArea(size());
    // The wheel may turn before the mouse has moved, so the readout painted after the zoom takes
    // its point from here.
    hover_ = event->position();
    if (gestures_.Wheel(view_, *event))
        Changed(true);
    else
        QWidget::wheelEvent(event);
}

void PictureWidget::mousePressEvent(QMouseEvent *event)
{
    if (!gestures_.Press(view_, *event))
        QWidget::mousePressEvent(event);
}

void PictureWidget::mouseMoveEvent(QMouseEvent *event)
{
    hover_ = event->position();
    const bool moved = gestures_.Move(view_, *event);
    // Changed repaints by itself; otherwise only a zoomed view needs it, since ReadoutText is
    // empty while fitted.
    if (moved)
        Changed(true);
    else if (!view_.Fitted())
        update(); // the readout follows
    if (!moved)
        QWidget::mouseMoveEvent(event);
}

void PictureWidget::mouseReleaseEvent(QMouseEvent *event)
{
    gestures_.Release(*event);
    QWidget::mouseReleaseEvent(event);
}

void PictureWidget::leaveEvent(QEvent *event)
{
    hover_.reset();
    if (!view_.Fitted())
        update();
    QWidget::leaveEvent(event);
}
