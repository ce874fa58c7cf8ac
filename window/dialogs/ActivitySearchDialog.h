#pragma once
// "Поиск движения": where (a region drawn on the frame on screen, or the whole
// frame), which input, over which stretch (the whole recording, the strip's
// visible span, or typed times), how sensitive, and against what. It lists
// the intervals found under a line naming the search they came from.
#include <QDateTime>
#include <QDialog>
#include <QImage>
#include <QRect>

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

class QComboBox;
class QDateTimeEdit;
class QLabel;
class QSpinBox;
class QTreeWidget;
class RegionPicture;

class ActivitySearchDialog : public QDialog {
    Q_OBJECT

public:
    explicit ActivitySearchDialog(QWidget *parent = nullptr);

    // Fills the fields for a new search: the shown frame's input, sensitivity 50, frame to frame.
    void Prepare(int input);
    // The frame on screen, to draw the region on (picture may be smaller than
    // frame); the region goes back to the whole frame.
    void SetFrame(const QImage &picture, QSize frame);
    // The region in frame pixels; null for the whole frame.
    QRect Region() const;
    QSize FrameSize() const;
    // The stretch's fields start at the recording's first and last stamps (UTC date-times of time keys).
    void SetStretchBounds(const QDateTime &first, const QDateTime &last);
    // The strip's visible span as time keys; none while the strip is hidden (the choice is then off).
    void SetVisibleSpan(std::optional<std::pair<std::int64_t, std::int64_t>> keys);
    enum class Stretch { Whole, Visible, Typed };
    Stretch StretchChoice() const;
    std::optional<std::pair<std::int64_t, std::int64_t>> VisibleSpan() const { return visible_; }
    // The typed stretch, when "от и до" is chosen: the two times as shown (UTC date-times).
    bool TypedStretch() const;
    QDateTime From() const;
    QDateTime To() const;
    int Input() const;
    int Sensitivity() const;
    // True: compare with the frame on screen ("отличие от образца").
    bool AgainstSample() const;

    // The intervals found so far, one row each: first and last time, peak.
    struct Row {
        std::int64_t firstRecord = 0, lastRecord = 0;
        QString first, last;
        double peak = 0;
    };
    void SetIntervals(const std::vector<Row> &rows);
    // The line above the intervals: what search they are of (empty: none yet).
    void SetParametersLine(const QString &line);

signals:
    // "Начать": the dialog stays open and lists what the search finds.
    void StartRequested();
    // A row double-clicked: go to the interval's first record.
    void GoToRequested(std::int64_t record);
    // "В отметки": every interval becomes a stretch mark.
    void ToMarksRequested();

private:
    void ShowStretchTimes();

    RegionPicture *picture_;
    QLabel *regionLabel_;
    QLabel *parametersLabel_;
    QTreeWidget *list_;
    QSpinBox *input_;
    QSpinBox *sensitivity_;
    QComboBox *kind_;
    QComboBox *stretch_;
    QDateTimeEdit *from_;
    QDateTimeEdit *to_;
    std::optional<std::pair<std::int64_t, std::int64_t>> visible_;
    QDateTime typedFrom_, typedTo_; // what "от и до" shows, kept while another choice shows its times
};
