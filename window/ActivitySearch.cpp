// The activity search in the window: Вид → "Поиск движения…" runs the search
// on the window's decoder pool while stepping and playing go on; its hits are
// cyan bands over the input's lane, and F3 / Shift+F3 go to the next or
// previous interval's first record.
#include "core/FrameRegion.h"
#include "core/RecordText.h"
#include "core/TimeText.h"
#include "core/TimelineSummary.h"
#include "decode/DecodePool.h"
#include "export/ActivityScan.h"
#include "export/MarksArchive.h"
#include "window/ActivitySession.h"
#include "window/Beep.h"
#include "window/MarksSession.h"
#include "window/Unit1.h"
#include "window/dialogs/ActivitySearchDialog.h"
#include "window/dialogs/ErrorBox.h"
#include "window/widgets/PictureWidget.h"
#include "window/widgets/TimeLine.h"

#include <QAction>
#include <QCoreApplication>
#include <QMenu>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>

#include <cmath>

namespace {

const QString kActivityLayer = QStringLiteral("activity");
// Drawn over the hits: how far the search has come, over the stretch done.
const QString kProgressLayer = QStringLiteral("activity-progress");
const QColor kHitCyan(0x00, 0x83, 0x8F);

QString StretchTimeText(std::int64_t key)
{
    return DateTimeOfKey(key).toString(QStringLiteral("dd.MM.yyyy HH:mm:ss"));
}

// The line above the intervals: what the search that found them looked at, and how.
QString ParametersLine(const ActivityParameters &parameters, ActivitySearchDialog::Stretch stretch,
                       QSize frame)
{
    const activity::Region &r = parameters.region;
    const QRect region = r.Whole() ? QRect() : QRect(r.x, r.y, r.width, r.height);
    QString where = QStringLiteral("вся запись");
    if (stretch != ActivitySearchDialog::Stretch::Whole && parameters.fromKey && parameters.toKey)
        where =
            (stretch == ActivitySearchDialog::Stretch::Visible ? QStringLiteral("видимый участок шкалы, с ")
                                                               : QStringLiteral("с ")) +
            StretchTimeText(*parameters.fromKey) + QStringLiteral(" по ") +
            StretchTimeText(*parameters.toKey);
    const QString kind = parameters.sampleRecord
                             ? QStringLiteral("отличие от образца (запись %1)").arg(*parameters.sampleRecord)
                             : QStringLiteral("изменение между кадрами");
    return QStringLiteral("Вход %1 · область: %2 · %3 · чувствительность %4 · %5")
        .arg(parameters.input)
        .arg(RegionText(region, frame), where)
        .arg(parameters.sensitivity)
        .arg(kind);
}

// The strip's visible span as time keys, from its first plotted column's time
// to its last's; none while the strip is hidden.
std::optional<std::pair<std::int64_t, std::int64_t>> VisibleSpanOf(const TimeLine &strip)
{
    if (!strip.isVisible() || strip.PlotWidth() <= 0)
        return std::nullopt;
    const double left = strip.TimeAtX(TimeLine::kLabelWidth),
                 right = strip.TimeAtX(TimeLine::kLabelWidth + strip.PlotWidth());
    if (!std::isfinite(left) || !std::isfinite(right) || right < left)
        return std::nullopt;
    return std::pair{static_cast<std::int64_t>(std::floor(left)),
                     static_cast<std::int64_t>(std::ceil(right))};
}

} // namespace

void TViewer_Form::CreateActivityMenu()
{
    Activity_ = std::make_unique<ActivitySession>();
    const auto add = [this](const char *name, const char *caption, const QKeySequence &key,
                            void (TViewer_Form::*click)()) {
        QAction *item = ViewMenu->addAction(QString::fromUtf8(caption));
        item->setObjectName(QString::fromLatin1(name));
        item->setShortcut(key);
        item->setEnabled(false);
        connect(item, &QAction::triggered, this,
                [this, click] { Reported(this, [&] { (this->*click)(); }); });
        return item;
    };
    ViewMenu->addSeparator();
    ActivitySearchItem = add("ActivitySearchItem", "Поиск движения…", QKeySequence(Qt::CTRL | Qt::Key_F),
                             &TViewer_Form::ActivitySearchItemClick);
    // Esc only while a search runs: the item is disabled otherwise, and so is its key.
    ActivityCancelItem = add("ActivityCancelItem", "Остановить поиск", QKeySequence(Qt::Key_Escape),
                             &TViewer_Form::ActivityCancelItemClick);
    NextHitItem =
        add("NextHitItem", "Следующее движение", QKeySequence(Qt::Key_F3), &TViewer_Form::NextHitItemClick);
    PrevHitItem = add("PrevHitItem", "Предыдущее движение", QKeySequence(Qt::SHIFT | Qt::Key_F3),
                      &TViewer_Form::PrevHitItemClick);
    connect(this, &TViewer_Form::ArchiveClosed, this, &TViewer_Form::ActivityArchiveClosed);
    Activity_->dialog = new ActivitySearchDialog(this);
    connect(Activity_->dialog, &ActivitySearchDialog::StartRequested, this,
            [this] { Reported(this, [this] { ActivityStart(); }); });
    // The dialog's visible span follows the strip while it stays open: a zoom or pan, hiding it.
    const auto followStrip = [this] {
        if (Activity_->dialog->isVisible())
            Activity_->dialog->SetVisibleSpan(VisibleSpanOf(*Timeline_));
    };
    connect(Timeline_, &TimeLine::Built, this, followStrip);
    connect(TimelineItem, &QAction::toggled, this, followStrip, Qt::QueuedConnection);
    connect(Activity_->dialog, &ActivitySearchDialog::ToMarksRequested, this,
            [this] { Reported(this, [this] { ActivityToMarks(); }); });
    connect(Activity_->dialog, &ActivitySearchDialog::GoToRequested, this, [this](std::int64_t record) {
        Reported(this, [this, record] {
            if (PB1->isEnabled() && record < State_.Archive().Count())
                GoToRecord(record, OnError::Report);
        });
    });
}

void TViewer_Form::SetActivityItems(bool archiveOpenAndStopped)
{
    const bool running = Activity_->scan && Activity_->scan->Running();
    ActivitySearchItem->setEnabled(archiveOpenAndStopped);
    ActivityCancelItem->setEnabled(running);
    const bool hits = !Activity_->intervals.empty();
    NextHitItem->setEnabled(hits && archiveOpenAndStopped);
    PrevHitItem->setEnabled(hits && archiveOpenAndStopped);
}

bool TViewer_Form::ActivityRunning() const
{
    return Activity_ && Activity_->scan && Activity_->scan->Running();
}

void TViewer_Form::ActivitySearchItemClick()
{
    if (!ActivitySearchItem->isEnabled())
        return;
    if (ActivityRunning()) {
        // A second search replaces the first, once the user agrees.
        QMessageBox box(QMessageBox::Question, QCoreApplication::applicationName(),
                        QStringLiteral("Поиск движения ещё идёт. Остановить его и начать новый?"),
                        QMessageBox::Yes | QMessageBox::No, this);
        box.setObjectName(QStringLiteral("ActivityReplaceBox"));
        box.button(QMessageBox::Yes)->setText(QStringLiteral("Да"));
        box.button(QMessageBox::No)->setText(QStringLiteral("Нет"));
        box.setDefaultButton(QMessageBox::No);
        if (box.exec() != QMessageBox::Yes)
            return;
    }
    Activity_->dialog->Prepare(State_.CurrentRecord.InputNo());
    // The region is drawn on the frame on screen: Image1's in the single view;
    // in the grid, the frame held for export (the current record's), decoded small.
    QImage shown;
    QSize frame;
    if (!GridShown() && !Image1->Picture().isNull()) {
        shown = Image1->Picture();
        frame = shown.size();
    } else if (State_.JpegImage && !State_.JpegImage->Bytes().empty()) {
        try {
            JpegImage held(State_.JpegImage->QuantizesColour());
            held.Load(State_.JpegImage->Bytes().data(), State_.JpegImage->Bytes().size());
            held.DecodeToCover(shown, 640, 360);
            frame = QSize(held.Width(), held.Height());
        } catch (...) {
            shown = QImage(); // a damaged frame: the region stays the whole frame
            frame = QSize();
        }
    }
    Activity_->dialog->SetFrame(shown, frame);
    archive::IndexRecord first, last;
    State_.Archive().Record(0, first);
    State_.Archive().Record(State_.Archive().Count() - 1, last);
    const std::optional<std::int64_t> from = FrameTimeKey(first.FrameTime()),
                                      to = FrameTimeKey(last.FrameTime());
    if (from && to)
        Activity_->dialog->SetStretchBounds(DateTimeOfKey(*from), DateTimeOfKey(*to));
    Activity_->dialog->SetVisibleSpan(VisibleSpanOf(*Timeline_));
    // Not modal: stepping, playback and the other dialogs go on while it lists the hits.
    Activity_->dialog->show();
    Activity_->dialog->raise();
    Activity_->dialog->activateWindow();
}

void TViewer_Form::ActivityStart()
{
    // A new search replaces the one that runs, and the hits of the last.
    ActivityStop();
    Activity_->intervals.clear();
    ActivityShowBands();
    ActivityParameters parameters;
    parameters.input = Activity_->dialog->Input();
    parameters.sensitivity = Activity_->dialog->Sensitivity();
    if (Activity_->dialog->AgainstSample())
        parameters.sampleRecord = State_.CurrentIndex;
    const QRect region = Activity_->dialog->Region();
    if (!region.isNull())
        parameters.region = {region.x(), region.y(), region.width(), region.height()};
    const ActivitySearchDialog::Stretch stretch = Activity_->dialog->StretchChoice();
    if (stretch == ActivitySearchDialog::Stretch::Typed) {
        // Whole seconds as shown: "По" takes in the whole of its second.
        parameters.fromKey = TimeKeyOf(Activity_->dialog->From());
        parameters.toKey = TimeKeyOf(Activity_->dialog->To()) + 999;
    } else if (stretch == ActivitySearchDialog::Stretch::Visible) {
        // As the strip showed it when the dialog opened.
        parameters.fromKey = Activity_->dialog->VisibleSpan()->first;
        parameters.toKey = Activity_->dialog->VisibleSpan()->second;
    }
    Activity_->input = parameters.input;
    Activity_->parametersLine = ParametersLine(parameters, stretch, Activity_->dialog->FrameSize());
    Activity_->dialog->SetParametersLine(Activity_->parametersLine);
    Activity_->shownPercent = -1;
    Activity_->scan = std::make_unique<ActivityScan>(State_.Archive(), *Decoders(), parameters);
    ActivityScan *scan = Activity_->scan.get();
    connect(scan, &ActivityScan::HitsChanged, this, [this, scan] {
        Activity_->intervals = scan->Intervals();
        ActivityShowBands();
    });
    // A damaged frame the search met is marked on the strip as the display marks one.
    connect(scan, &ActivityScan::FrameDamaged, this, [this](std::int64_t index) {
        archive::IndexRecord record;
        State_.Archive().Record(index, record);
        Timeline_->NoteFailed(index, record);
    });
    connect(scan, &ActivityScan::Progress, this,
            [this](std::int64_t done, std::int64_t total) { ActivityShowProgress(done, total); });
    connect(scan, &ActivityScan::Finished, this, [this, scan] {
        Activity_->intervals = scan->Intervals();
        ActivityShowBands();
        Timeline_->SetLayer(kProgressLayer, {});
        SetActivityItems(PB1->isEnabled());
    });
    scan->Start();
    SetActivityItems(PB1->isEnabled());
}

void TViewer_Form::ActivityStop()
{
    if (ActivityRunning())
        Activity_->scan->Cancel(); // the hits so far stay
}

void TViewer_Form::ActivityCancelItemClick()
{
    ActivityStop();
    Timeline_->SetLayer(kProgressLayer, {});
    SetActivityItems(PB1->isEnabled());
}

void TViewer_Form::ActivityShowBands()
{
    std::vector<StripMarker> bands;
    std::vector<ActivitySearchDialog::Row> rows;
    const std::int64_t count = State_.Archive().Count();
    for (const activity::Interval &interval : Activity_->intervals) {
        // An index cut short meanwhile: its records are gone, and so are their stamps.
        if (interval.lastRecord >= count)
            continue;
        archive::IndexRecord first, last;
        State_.Archive().Record(interval.firstRecord, first);
        State_.Archive().Record(interval.lastRecord, last);
        const std::optional<std::int64_t> from = FrameTimeKey(first.FrameTime()),
                                          to = FrameTimeKey(last.FrameTime());
        rows.push_back({interval.firstRecord, interval.lastRecord,
                        RecordTimeOrNothing(first.FrameTime(), Formats_),
                        RecordTimeOrNothing(last.FrameTime(), Formats_), interval.peak});
        if (!from || !to)
            continue;
        StripMarker band;
        band.fromKey = *from;
        band.toKey = std::max(*from, *to);
        band.lanes = std::uint32_t{1} << timeline::LaneOfInput(Activity_->input);
        band.colour = kHitCyan;
        band.opacity = 0.7;
        band.tooltip = QStringLiteral("Движение: записи %1–%2, пик %3 %")
                           .arg(interval.firstRecord)
                           .arg(interval.lastRecord)
                           .arg(interval.peak * 100, 0, 'f', 1);
        bands.push_back(band);
    }
    Timeline_->SetLayer(kActivityLayer, std::move(bands));
    Activity_->dialog->SetIntervals(rows);
}

void TViewer_Form::ActivityShowProgress(std::int64_t done, std::int64_t total)
{
    if (total <= 0 || !ActivityRunning())
        return;
    const int percent = static_cast<int>(std::clamp<std::int64_t>(done * 100 / total, 0, 100));
    if (percent == Activity_->shownPercent)
        return; // once a percent: the strip repaints no more often
    Activity_->shownPercent = percent;
    archive::IndexRecord first, reached;
    const std::int64_t count = State_.Archive().Count();
    if (count <= 0)
        return;
    State_.Archive().Record(0, first);
    // Within the index as it is now, which may have been cut short.
    State_.Archive().Record(std::clamp<std::int64_t>(std::min(done, total - 1), 0, count - 1), reached);
    const std::optional<std::int64_t> from = FrameTimeKey(first.FrameTime()),
                                      to = FrameTimeKey(reached.FrameTime());
    StripMarker band;
    band.fromKey = std::max(from.value_or(0), Activity_->scan->Parameters().fromKey.value_or(0));
    band.toKey = std::max(band.fromKey, to.value_or(band.fromKey));
    band.lanes = std::uint32_t{1} << timeline::LaneOfInput(Activity_->input);
    band.colour = kHitCyan;
    band.opacity = 0.25;
    band.text = QStringLiteral("Поиск движения… %1 %").arg(percent);
    band.tooltip = band.text;
    Timeline_->SetLayer(kProgressLayer, {band});
}

void TViewer_Form::ActivityToMarks()
{
    // Each interval a stretch mark of its input's frames, as "Только вход" would
    // have shown them; nothing when there are no hits.
    int row = -1;
    const std::int64_t count = State_.Archive().Count();
    for (const activity::Interval &interval : Activity_->intervals) {
        if (interval.lastRecord >= count)
            continue;
        row = Marks_->list.Add(marks::StretchMark(MarkFrameOf(State_.Archive(), interval.firstRecord),
                                                  MarkFrameOf(State_.Archive(), interval.lastRecord), true,
                                                  Activity_->input,
                                                  marks::DefaultTitle(Marks_->list.NextNumber())));
    }
    if (row < 0)
        MessageBeep();
    else
        MarksChanged(row);
}

void TViewer_Form::NextHitItemClick()
{
    if (!NextHitItem->isEnabled())
        return;
    for (const activity::Interval &interval : Activity_->intervals)
        if (interval.firstRecord > State_.CurrentIndex && interval.firstRecord < State_.Archive().Count()) {
            GoToRecord(interval.firstRecord, OnError::Report);
            return;
        }
}

void TViewer_Form::PrevHitItemClick()
{
    if (!PrevHitItem->isEnabled())
        return;
    for (auto it = Activity_->intervals.rbegin(); it != Activity_->intervals.rend(); ++it)
        if (it->firstRecord < State_.CurrentIndex && it->firstRecord < State_.Archive().Count()) {
            GoToRecord(it->firstRecord, OnError::Report);
            return;
        }
}

void TViewer_Form::ActivityArchiveClosed()
{
    // The search belongs to the archive it ran on.
    ActivityStop();
    Activity_->scan.reset();
    Activity_->intervals.clear();
    Activity_->parametersLine.clear();
    Activity_->dialog->SetIntervals({});
    Activity_->dialog->SetParametersLine({});
    // Its frame, region and times were the closed archive's: Ctrl+F starts afresh on the next.
    Activity_->dialog->SetFrame({}, {});
    Activity_->dialog->hide();
    Timeline_->SetLayer(kActivityLayer, {});
    Timeline_->SetLayer(kProgressLayer, {});
}
