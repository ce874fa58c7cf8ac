#pragma once
// TimeLine: the time strip. A ruler, then one lane per input that occurs, each
// pixel column coloured by what the index holds at that time (damaged, misplaced,
// recorded, or nothing), and the current record as a blue line. The summary
// is built in slices on a zero-timer, so the window keeps answering meanwhile.
// A click asks for a time (TimeClicked); the wheel zooms, a drag pans, a
// double-click shows the whole archive again.
#include "archive/Archive.h"
#include "archive/IndexRecord.h"
#include "core/TimeText.h"
#include "core/TimelineGaps.h"
#include "core/TimelineSummary.h"
#include "window/widgets/StripLayer.h"

#include <QColor>
#include <QPointF>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <vector>

class QPainter;
class QTimer;

class TimeLine : public QWidget {
    Q_OBJECT

public:
    static constexpr int kRulerHeight = 16;
    static constexpr int kLaneHeight = 8;
    static constexpr int kLabelWidth = 24;
    static constexpr double kFinestMsPerColumn = 10;
    static const QColor kDamaged;
    static const QColor kMisplaced;
    static const QColor kRecorded;
    static const QColor kGap;
    static const QColor kCurrent;

    explicit TimeLine(QWidget *parent = nullptr);

    // The open archive (null: none, and the frames that failed are
    // forgotten: they were another archive's). Starts over at the whole view.
    void SetArchive(const archive::Archive *archive);
    // Takes the files' sizes afresh, adding new records or rebuilding after a shrink.
    void CheckFiles();
    // The current record's stamp as a key (FrameTimeKey), or none.
    void SetCurrent(std::optional<std::int64_t> key);
    void SetFilter(bool on, std::int32_t input);
    // A frame that failed to show is drawn as damaged from now on.
    void NoteFailed(std::int64_t recordNumber, const archive::IndexRecord &record);
    // Where each pair of a recording of several begins: a grey tick on the
    // ruler, whose tooltip names the pair's data file. Empty: one pair, no ticks.
    struct PairStart {
        std::int64_t key = 0; // the pair's first good stamp
        QString dataFile;     // its name, without the folder
    };
    void SetPairStarts(std::vector<PairStart> starts);
    // The widget x of a pair's tick, or -1 outside the view.
    int PairTickX(std::size_t pair) const;
    static const QColor kPairTick;
    // Replaces the layer of this name (empty: removes it); drawn over the lanes.
    void SetLayer(const QString &name, std::vector<StripMarker> markers);
    const std::vector<StripMarker> &Layer(const QString &name) const;
    // The tooltips of the markers under a widget point, one a line.
    QString MarkersAt(QPoint at) const;

    bool Building() const { return !summary_.Done(); }
    const timeline::TimelineSummary &Summary() const { return summary_; }
    int PlotWidth() const;
    // Top row of a lane (timeline::LaneOf), or -1 when it is not shown.
    int LaneTop(int lane) const;
    // Its label: the input ("?" for the other inputs), after "s/" when several systems occur.
    QString LaneLabel(int lane) const;
    // The time (as a key, fractional) under x, widget coordinates.
    double TimeAtX(double x) const;
    // The widget x of the column a key falls in, or -1 outside the view.
    int XOfKey(std::int64_t key) const;
    QSize sizeHint() const override;

signals:
    void TimeClicked(std::int64_t key);
    // The summary is built (after showing, a change of view or of the files).
    void Built();

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void changeEvent(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;

private:
    struct View {
        double start = 0;
        double span = 0;
    };
    View CurrentView() const;   // the view drawn
    View RequestedView() const; // the view asked for, perhaps still being counted
    void ApplyView();
    // Runs body; whatever it throws empties the strip instead of leaving the handler.
    void Guarded(const std::function<void()> &body);
    void StartBuilding();
    void BuildSlice();
    void UpdateHeight();
    int LanesShown() const;
    void ZoomAt(double x, int notches);
    void PaintRuler(QPainter &painter, const View &view);
    void PaintLanes(QPainter &painter);
    void PaintLayers(QPainter &painter);
    // The plot columns a marker covers, clipped to the view; empty when outside it.
    std::optional<std::pair<int, int>> MarkerColumns(const StripMarker &marker) const;
    // The rows of the lanes a marker covers: in each system, from the first to the last shown.
    std::vector<std::pair<int, int>> MarkerRows(const StripMarker &marker) const;
    QString LaneSystemName(int lane) const; // "?" for the slot further systems share

    timeline::TimelineSummary summary_;
    QTimer *slicer_ = nullptr;
    RegionalFormats formats_;
    std::optional<std::int64_t> current_;
    int currentX_ = -1;
    bool filterOn_ = false;
    std::int32_t filterInput_ = 1;
    bool whole_ = true;
    View zoomed_; // the view when not whole
    bool pressed_ = false;
    bool dragging_ = false;
    bool afterDouble_ = false;
    QPointF pressAt_;
    double pressStart_ = 0;
    int wheelRemainder_ = 0;
    std::map<QString, std::vector<StripMarker>> layers_;
    std::vector<PairStart> pairStarts_;
};
