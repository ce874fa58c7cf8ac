#pragma once
// Image1: paints the current picture stretched over its whole area, with no
// smoothing (rows and columns repeated or dropped), and nothing when empty.
#include <QImage>
#include <QWidget>

class PictureWidget : public QWidget {
    Q_OBJECT

public:
    explicit PictureWidget(QWidget *parent = nullptr);

    const QImage &Picture() const { return picture_; }
    // Swaps the new picture in (no copy) and repaints; the old one comes back in image.
    void SwapPicture(QImage &image);
    void Clear();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QImage picture_;
};
