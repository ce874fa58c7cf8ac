#include "window/widgets/PictureWidget.h"

#include <QPainter>

PictureWidget::PictureWidget(QWidget *parent) : QWidget(parent)
{
    // Every pixel is painted below, so Qt need not clear the area first.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void PictureWidget::SwapPicture(QImage &image)
{
    picture_.swap(image);
    update();
}

void PictureWidget::Clear()
{
    picture_ = QImage();
    update();
}

void PictureWidget::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    if (picture_.isNull()) {
        painter.fillRect(rect(), palette().window());
        return;
    }
    // No SmoothPixmapTransform: stretching repeats or drops rows and columns.
    painter.drawImage(rect(), picture_);
}
