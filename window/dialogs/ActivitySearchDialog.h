#pragma once
// "Поиск движения": which input, how sensitive, and against what. The region
// is the whole frame and the stretch the whole recording in this version.
#include <QDateTime>
#include <QDialog>

#include <cstdint>
#include <vector>

class QComboBox;
class QDateTimeEdit;
class QSpinBox;
class QTreeWidget;

class ActivitySearchDialog : public QDialog {
    Q_OBJECT

public:
    explicit ActivitySearchDialog(QWidget *parent = nullptr);

    // Fills the fields for a new search: the shown frame's input, sensitivity 50, frame to frame.
    void Prepare(int input);
    // The stretch's fields start at the recording's first and last stamps (UTC date-times of time keys).
    void SetStretchBounds(const QDateTime &first, const QDateTime &last);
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
        std::int64_t firstRecord = 0;
        QString first, last;
        double peak = 0;
    };
    void SetIntervals(const std::vector<Row> &rows);

signals:
    // "Начать": the dialog stays open and lists what the search finds.
    void StartRequested();
    // A row double-clicked: go to the interval's first record.
    void GoToRequested(std::int64_t record);
    // "В отметки": every interval becomes a stretch mark.
    void ToMarksRequested();

private:
    QTreeWidget *list_;
    QSpinBox *input_;
    QSpinBox *sensitivity_;
    QComboBox *kind_;
    QComboBox *stretch_;
    QDateTimeEdit *from_;
    QDateTimeEdit *to_;
};
