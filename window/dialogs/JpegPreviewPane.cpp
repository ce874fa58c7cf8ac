#include "window/dialogs/JpegPreviewPane.h"

#include "decode/JpegImage.h"

#include <QFile>
#include <QFileInfo>
#include <QPainter>

#include <cstdint>
#include <exception>

QImage LoadJpegPreview(const QString &path, qint64 sizeLimit)
{
    try {
        if (path.isEmpty() || !QFileInfo(path).isFile())
            return {};
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return {};
        // Sized first: read() would reserve the whole limit for every file.
        const qint64 size = file.size();
        if (size <= 0 || size > sizeLimit)
            return {};
        const QByteArray bytes = file.read(size);
        if (bytes.size() != size)
            return {};
        JpegImage decoder;
        decoder.Load(reinterpret_cast<const std::uint8_t *>(bytes.constData()),
                     static_cast<std::size_t>(bytes.size()));
        QImage picture;
        decoder.Decode(picture);
        return picture;
    } catch (const std::exception &) {
        return {}; // a preview has nothing to report; the pane just stays empty
    }
}

JpegPreviewPane::JpegPreviewPane(QWidget *parent) : QFrame(parent)
{
    setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    setMinimumSize(160, 120);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
}

QSize JpegPreviewPane::sizeHint() const
{
    return {240, 180};
}

void JpegPreviewPane::ShowFile(const QString &path)
{
    picture_ = LoadJpegPreview(path);
    update();
}

void JpegPreviewPane::showEvent(QShowEvent *event)
{
    QFrame::showEvent(event);
    ShowFile({});
}

void JpegPreviewPane::paintEvent(QPaintEvent *event)
{
    QFrame::paintEvent(event);
    if (picture_.isNull())
        return;
    const QRect area = contentsRect().adjusted(4, 4, -4, -4);
    if (area.isEmpty())
        return;
    QRect target(QPoint(), picture_.size().scaled(area.size(), Qt::KeepAspectRatio));
    target.moveCenter(area.center());
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(target, picture_);
}
