#pragma once
// The save dialog's preview: the JPEG file selected in the dialog, decoded by
// the frame decoder and scaled into the pane with its aspect ratio kept.
#include <QFrame>
#include <QImage>
#include <QString>

// Files larger than this are not previewed: reading them would stall the dialog.
inline constexpr qint64 kPreviewSizeLimit = 64 * 1024 * 1024;

// The decoded picture of the JPEG file at path, or a null image for anything
// else: a folder, a missing or unreadable file, a file over sizeLimit bytes,
// or bytes that do not decode. Never throws.
QImage LoadJpegPreview(const QString &path, qint64 sizeLimit = kPreviewSizeLimit);

class JpegPreviewPane : public QFrame {
    Q_OBJECT

public:
    explicit JpegPreviewPane(QWidget *parent = nullptr);

    const QImage &Picture() const { return picture_; }
    QSize sizeHint() const override;

public slots:
    // Shows the file's picture, or nothing when it has none.
    void ShowFile(const QString &path);

protected:
    void paintEvent(QPaintEvent *event) override;
    // Each time the dialog opens nothing is selected in it yet: the pane starts empty.
    void showEvent(QShowEvent *event) override;

private:
    QImage picture_;
};
