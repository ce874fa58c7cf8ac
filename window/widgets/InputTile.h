#pragma once
// One tile of the input grid: the frame its input last recorded, stretched
// over the tile as Image1 stretches it, under a caption bar naming the input
// and the frame's time. Knows nothing of archives: the window feeds it.
#include "core/FrameView.h"
#include "core/Levels.h"
#include "window/widgets/FramePainting.h"

#include <QImage>
#include <QString>
#include <QWidget>

#include <optional>

class InputTile : public QWidget {
    Q_OBJECT

public:
    InputTile(int input, QWidget *parent);

    int Input() const { return input_; }
    // Shows a newly decoded frame, swapped in without a copy (the previous
    // picture comes back in image); timeText empty when the time cannot be written.
    void SwapPicture(QImage &image, const QString &timeText);
    // The caption's time written anew (a frame shown already), empty as above.
    void SetTimeText(const QString &timeText);
    // No frame of this input within reach: dark grey and "Вход k — нет кадра".
    void ShowNoFrame();
    // A frame that failed to decode: the tile keeps what it had, framed in red.
    void SetFailed(bool failed);
    // The tile of the current record's input, framed in yellow.
    void SetCurrent(bool current);

    const QImage &Picture() const { return picture_; }
    QString Caption() const { return caption_; }
    bool Failed() const { return failed_; }
    bool Current() const { return current_; }

    // Zoomed alone by Ctrl+wheel, panned by a drag; the proportion and the levels are the window's.
    const FrameView &View() const { return view_; }
    void SetAspect(Aspect aspect);
    void SetLevels(const std::optional<LevelsTable> &levels);
    void ZoomFit();
    void Zoom1(); // around the tile's centre, as the next two
    void ZoomIn();
    void ZoomOut();

signals:
    void DoubleClicked(int input);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    void SetCaption(const QString &caption);

    int input_;
    QImage picture_;
    QString caption_;
    bool failed_ = false;
    bool current_ = false;
    FrameView view_;
    ZoomGestures gestures_;
    std::optional<LevelsTable> levels_;
    QImage scratch_;
};
