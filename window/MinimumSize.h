#pragma once
// The window's minimum size: ControlPanel wide enough for every control and
// for both labels' texts in full, and the picture at least kMinPictureHeight
// high with the time strip shown; never more than the window's start size, so
// it always starts at that size. Follows the labels as their texts change and
// the strip as its lanes do.
#include <QObject>
#include <QSize>

class QFrame;
class QWidget;

class MinimumSizeKeeper : public QObject {
public:
    static constexpr int kMinPictureHeight = 120;

    // outerStart: the window's start size, frame included.
    MinimumSizeKeeper(QWidget &window, QFrame &controlPanel, QFrame &picturePanel, QWidget &strip,
                      QSize outerStart);

    // The minimum the window needs now.
    QSize Needed() const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void Update();

    QWidget &window_;
    QFrame &controlPanel_;
    QFrame &picturePanel_;
    QWidget &strip_;
    QSize outerStart_;
};
