#include "window/widgets/InputTile.h"

#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>

namespace {

constexpr int kCaptionHeight = 16;
constexpr int kBorder = 2;
const QColor kNoFrame(0x30, 0x30, 0x30);
const QColor kCaptionBar(0, 0, 0, 160);
const QColor kCurrentBorder(0xFF, 0xD6, 0x00);
const QColor kFailedBorder(0xD3, 0x2F, 0x2F);

} // namespace

InputTile::InputTile(int input, QWidget *parent) : QWidget(parent), input_(input)
{
    setObjectName(QStringLiteral("InputTile%1").arg(input));
    // Every pixel is painted below.
    setAttribute(Qt::WA_OpaquePaintEvent);
    ShowNoFrame();
}

void InputTile::SetCaption(const QString &caption)
{
    caption_ = caption;
    // What a screen reader reads is what the tile shows.
    setAccessibleName(caption);
}

void InputTile::SwapPicture(QImage &image, const QString &timeText)
{
    picture_.swap(image);
    view_.SetFrame(picture_.size());
    failed_ = false;
    SetTimeText(timeText);
}

void InputTile::SetTimeText(const QString &timeText)
{
    const QString input = QStringLiteral("Вход %1").arg(input_);
    SetCaption(timeText.isEmpty() ? input : input + QStringLiteral("  ") + timeText);
    update();
}

void InputTile::SetAspect(Aspect aspect)
{
    view_.SetAspect(aspect);
    update();
}

void InputTile::SetLevels(const std::optional<LevelsTable> &levels)
{
    levels_ = levels;
    update();
}

void InputTile::ShowNoFrame()
{
    picture_ = QImage();
    view_.SetFrame(QSize());
    failed_ = false;
    SetCaption(QStringLiteral("Вход %1 — нет кадра").arg(input_));
    update();
}

void InputTile::SetFailed(bool failed)
{
    if (failed_ == failed)
        return;
    failed_ = failed;
    update();
}

void InputTile::SetCurrent(bool current)
{
    if (current_ == current)
        return;
    current_ = current;
    update();
}

void InputTile::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    if (picture_.isNull()) {
        painter.fillRect(rect(), kNoFrame);
    } else {
        view_.SetArea(size());
        PaintFrame(painter, picture_, view_, levels_, scratch_); // no smoothing, as Image1 stretches
    }
    painter.fillRect(QRect(0, 0, width(), kCaptionHeight), kCaptionBar);
    painter.setPen(Qt::white);
    painter.drawText(QRect(4, 0, width() - 8, kCaptionHeight), Qt::AlignLeft | Qt::AlignVCenter, caption_);
    // A failure matters more than which tile is current.
    if (failed_ || current_) {
        const QColor colour = failed_ ? kFailedBorder : kCurrentBorder;
        painter.fillRect(QRect(0, 0, width(), kBorder), colour);
        painter.fillRect(QRect(0, height() - kBorder, width(), kBorder), colour);
        painter.fillRect(QRect(0, 0, kBorder, height()), colour);
        painter.fillRect(QRect(width() - kBorder, 0, kBorder, height()), colour);
    }
}

void InputTile::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton)
        emit DoubleClicked(input_);
    event->accept();
}

void InputTile::ZoomFit()
{
    view_.Fit();
    update();
}

void InputTile::Zoom1()
{
    view_.SetArea(size());
    view_.ZoomTo(1, QRectF(rect()).center());
    update();
}

void InputTile::ZoomIn()
{
    view_.SetArea(size());
    view_.ZoomIn(QRectF(rect()).center());
    update();
}

void InputTile::ZoomOut()
{
    view_.SetArea(size());
    view_.ZoomOut(QRectF(rect()).center());
    update();
}

void InputTile::resizeEvent(QResizeEvent *event)
{
    view_.SetArea(size());
    QWidget::resizeEvent(event);
}

void InputTile::wheelEvent(QWheelEvent *event)
{
    // The plain wheel goes on to the grid, where it steps the records.
    view_.SetArea(size());
    if (gestures_.Wheel(view_, *event))
        update();
    else if (!(event->modifiers() & Qt::ControlModifier))
        event->ignore();
}

void InputTile::mousePressEvent(QMouseEvent *event)
{
    if (!gestures_.Press(view_, *event))
        QWidget::mousePressEvent(event);
}

void InputTile::mouseMoveEvent(QMouseEvent *event)
{
    if (gestures_.Move(view_, *event))
        update();
    else
        QWidget::mouseMoveEvent(event);
}

void InputTile::mouseReleaseEvent(QMouseEvent *event)
{
    gestures_.Release(*event);
    QWidget::mouseReleaseEvent(event);
}
