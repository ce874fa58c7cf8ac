#include "window/widgets/TimeLine.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QEvent>
#include <QHelpEvent>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>
#include <QToolTip>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <cstring>

const QColor TimeLine::kDamaged(0xD3, 0x2F, 0x2F);
const QColor TimeLine::kMisplaced(0xF5, 0x7C, 0x00);
const QColor TimeLine::kRecorded(0x2E, 0x7D, 0x32);
const QColor TimeLine::kGap(0xFF, 0xFF, 0xFF);
const QColor TimeLine::kCurrent(0x15, 0x65, 0xC0);
const QColor TimeLine::kPairTick(0x90, 0x90, 0x90);

namespace {

constexpr int kSliceMs = 8;                  // longest a slice keeps the window's thread
constexpr std::int64_t kSliceRecords = 8192; // records between looks at the clock
constexpr int kNotch = 120;
constexpr int kDragThreshold = 3;
constexpr int kLabelGap = 80; // least distance between ruler labels
constexpr std::int64_t kSecond = 1000;
constexpr std::int64_t kMinute = 60 * kSecond;
constexpr std::int64_t kHour = 60 * kMinute;
constexpr std::int64_t kDay = 24 * kHour;
const QColor kSeparator(0xE0, 0xE0, 0xE0);
const QColor kChosenLabel(0x15, 0x65, 0xC0); // the filtered input's lane label

// Label spacing: whole seconds, minutes, hours or days.
std::int64_t LabelStep(double msPerPixel, int leastPixels)
{
    static constexpr std::int64_t kSteps[] = {
        kSecond,     2 * kSecond,  5 * kSecond,  10 * kSecond, 15 * kSecond, 30 * kSecond, kMinute,
        2 * kMinute, 5 * kMinute,  10 * kMinute, 15 * kMinute, 30 * kMinute, kHour,        2 * kHour,
        3 * kHour,   6 * kHour,    12 * kHour,   kDay,         2 * kDay,     5 * kDay,     10 * kDay,
        20 * kDay,   50 * kDay,    100 * kDay,   200 * kDay,   500 * kDay,   1000 * kDay,  2000 * kDay,
        5000 * kDay, 10000 * kDay, 20000 * kDay, 50000 * kDay, 100000 * kDay};
    for (const std::int64_t step : kSteps) {
        if (static_cast<double>(step) >= msPerPixel * leastPixels)
            return step;
    }
    return 0; // wider than any step: no labels
}

std::int64_t CeilToStep(double t, std::int64_t step)
{
    return static_cast<std::int64_t>(std::ceil(t / static_cast<double>(step))) * step;
}

QFont LaneFont(const QFont &base, bool bold)
{
    QFont font = base;
    font.setPixelSize(8);
    font.setBold(bold);
    return font;
}

QString InputName(int inputLane)
{
    return inputLane == timeline::kOtherLane ? QStringLiteral("?") : QString::number(inputLane + 1);
}

} // namespace

TimeLine::TimeLine(QWidget *parent) : QWidget(parent), formats_(RegionalFormatsFrom(QLocale()))
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFixedHeight(kRulerHeight);
    slicer_ = new QTimer(this);
    slicer_->setObjectName(QStringLiteral("TimeLineBuildTimer"));
    slicer_->setInterval(0);
    connect(slicer_, &QTimer::timeout, this, &TimeLine::BuildSlice);
    summary_.SetWholeView(PlotWidth());
}

int TimeLine::PlotWidth() const
{
    return std::max(width() - kLabelWidth, 0);
}

QSize TimeLine::sizeHint() const
{
    return {kLabelWidth + 400, height()};
}

void TimeLine::SetArchive(const archive::Archive *archive)
{
    whole_ = true;
    current_.reset();
    currentX_ = -1;
    Guarded([&] {
        summary_.SetWholeView(PlotWidth());
        if (archive == nullptr)
            summary_.ForgetFailed();
        summary_.Attach(archive);
        StartBuilding();
    });
}

void TimeLine::Guarded(const std::function<void()> &body)
{
    // Nothing may leave an event handler: the strip then shows nothing until
    // the next archive, and the window goes on.
    try {
        body();
    } catch (...) {
        slicer_->stop();
        summary_.Attach(nullptr);
        UpdateHeight();
        update();
    }
}

void TimeLine::CheckFiles()
{
    // Hidden, the strip reads nothing; showing it looks again.
    if (!isVisible())
        return;
    Guarded([this] {
        summary_.CheckFiles();
        if (!summary_.Done())
            StartBuilding();
    });
}

void TimeLine::SetCurrent(std::optional<std::int64_t> key)
{
    current_ = key;
    if (!isVisible())
        return;
    const int x = key ? XOfKey(*key) : -1;
    if (x != currentX_)
        update();
}

void TimeLine::SetFilter(bool on, std::int32_t input)
{
    if (on == filterOn_ && input == filterInput_)
        return;
    filterOn_ = on;
    filterInput_ = input;
    if (isVisible())
        update();
}

void TimeLine::NoteFailed(std::int64_t recordNumber, const archive::IndexRecord &record)
{
    Guarded([&] { summary_.NoteFailed(recordNumber, record); });
    if (isVisible())
        update();
}

void TimeLine::StartBuilding()
{
    // A running build goes on in its own slices; events do not add more.
    if (!isVisible() || slicer_->isActive())
        return;
    // A small archive is done within the first slice and never shows the progress.
    BuildSlice();
    if (!summary_.Done())
        slicer_->start();
}

void TimeLine::BuildSlice()
{
    QElapsedTimer clock;
    clock.start();
    bool done = false;
    Guarded([&] {
        do {
            done = summary_.Step(kSliceRecords);
        } while (!done && clock.elapsed() < kSliceMs);
    });
    done = summary_.Done();
    update();
    if (done) {
        slicer_->stop();
        UpdateHeight();
        emit Built();
    }
}

int TimeLine::LanesShown() const
{
    return static_cast<int>(summary_.LaneOrder().size());
}

QString TimeLine::LaneSystemName(int lane) const
{
    const std::optional<std::int32_t> system = summary_.SystemOfSlot(timeline::SlotOfLane(lane));
    return system ? QString::number(*system) : QStringLiteral("?");
}

QString TimeLine::LaneLabel(int lane) const
{
    const QString input = InputName(timeline::InputLaneOf(lane));
    // With one system the input says it all; with several, the system comes first.
    if (summary_.Systems() <= 1)
        return input;
    return LaneSystemName(lane) + QStringLiteral("/") + input;
}

void TimeLine::UpdateHeight()
{
    setFixedHeight(kRulerHeight + kLaneHeight * LanesShown());
}

int TimeLine::LaneTop(int lane) const
{
    const int row = summary_.RowOfLane(lane);
    return row < 0 ? -1 : kRulerHeight + kLaneHeight * row;
}

TimeLine::View TimeLine::CurrentView() const
{
    // What is drawn: the last complete columns' view, also while another is counted.
    if (summary_.Indexed())
        return {summary_.ViewStart(), summary_.ViewSpan()};
    return RequestedView();
}

TimeLine::View TimeLine::RequestedView() const
{
    if (!whole_)
        return zoomed_;
    const timeline::TimeAxis &axis = summary_.Axis();
    return {static_cast<double>(axis.first), static_cast<double>(axis.last - axis.first)};
}

double TimeLine::TimeAtX(double x) const
{
    const View view = CurrentView();
    const int width = PlotWidth();
    return width > 0 ? view.start + (x - kLabelWidth) / width * view.span : view.start;
}

int TimeLine::XOfKey(std::int64_t key) const
{
    const timeline::TimeAxis &axis = summary_.Axis();
    if (!axis.valid || key < axis.first || key > axis.last)
        return -1;
    const View view = CurrentView();
    const int column = timeline::ColumnOf(static_cast<double>(key), view.start, view.span, PlotWidth());
    return column < 0 ? -1 : kLabelWidth + column;
}

void TimeLine::ApplyView()
{
    Guarded([this] {
        if (whole_)
            summary_.SetWholeView(PlotWidth());
        else
            summary_.SetView(zoomed_.start, zoomed_.span, PlotWidth());
        StartBuilding();
    });
    update();
}

void TimeLine::ZoomAt(double x, int notches)
{
    const timeline::TimeAxis &axis = summary_.Axis();
    const int width = PlotWidth();
    if (!summary_.Indexed() || !axis.valid || width <= 0 || notches == 0)
        return;
    const double wholeSpan = static_cast<double>(axis.last - axis.first);
    // From the view asked for last, so notches that come before it is drawn add up.
    const View view = RequestedView();
    const double under = view.start + (x - kLabelWidth) / width * view.span;
    const double finest = std::min(kFinestMsPerColumn * width, wholeSpan);
    const double span = std::clamp(view.span / std::ldexp(1.0, notches), finest, wholeSpan);
    if (span >= wholeSpan) {
        whole_ = true;
    } else {
        // The time under the cursor stays under it, as far as the archive's ends allow.
        const double start = under - (x - kLabelWidth) / width * span;
        whole_ = false;
        const double first = static_cast<double>(axis.first);
        zoomed_ = {std::clamp(start, first, std::max(first, static_cast<double>(axis.last) - span)), span};
    }
    ApplyView();
}

void TimeLine::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    if (PlotWidth() != summary_.Columns())
        ApplyView();
}

void TimeLine::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    Guarded([this] { summary_.CheckFiles(); });
    if (PlotWidth() != summary_.Columns())
        ApplyView();
    else
        Guarded([this] { StartBuilding(); });
}

void TimeLine::hideEvent(QHideEvent *event)
{
    slicer_->stop();
    QWidget::hideEvent(event);
}

void TimeLine::changeEvent(QEvent *event)
{
    // The user changed the regional settings: the ruler and tooltips follow.
    if (event->type() == QEvent::LocaleChange) {
        formats_ = RegionalFormatsFrom(QLocale());
        update();
    }
    QWidget::changeEvent(event);
}

void TimeLine::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    pressed_ = true;
    dragging_ = false;
    pressAt_ = event->position();
    pressStart_ = RequestedView().start;
    event->accept();
}

void TimeLine::mouseMoveEvent(QMouseEvent *event)
{
    if (!pressed_ || !(event->buttons() & Qt::LeftButton))
        return;
    const QPointF moved = event->position() - pressAt_;
    if (!dragging_ && moved.manhattanLength() <= kDragThreshold)
        return;
    dragging_ = true;
    const timeline::TimeAxis &axis = summary_.Axis();
    if (whole_ || !axis.valid || PlotWidth() <= 0)
        return; // the whole archive is in view: nothing to pan to
    const double start = pressStart_ - moved.x() / PlotWidth() * zoomed_.span;
    // An axis that shrank since the zoom may be shorter than the view: then it starts at the axis.
    const double first = static_cast<double>(axis.first);
    zoomed_.start = std::clamp(start, first, std::max(first, static_cast<double>(axis.last) - zoomed_.span));
    ApplyView();
}

void TimeLine::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton || !pressed_) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    const bool click = !dragging_ && !afterDouble_;
    pressed_ = false;
    dragging_ = false;
    afterDouble_ = false;
    const double x = event->position().x();
    if (!click || x < kLabelWidth || x >= width() || !summary_.Indexed() || !summary_.Axis().valid)
        return;
    const View view = CurrentView();
    const int column = static_cast<int>(std::floor(x)) - kLabelWidth;
    emit TimeClicked(timeline::FirstKeyOfColumn(view.start, view.span, PlotWidth(), column));
}

void TimeLine::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    // The press of a double click: its release neither seeks nor drags.
    pressed_ = true;
    afterDouble_ = true;
    if (!whole_) {
        whole_ = true;
        ApplyView();
    }
}

void TimeLine::wheelEvent(QWheelEvent *event)
{
    wheelRemainder_ += event->angleDelta().y();
    const int notches = wheelRemainder_ / kNotch;
    wheelRemainder_ -= notches * kNotch;
    ZoomAt(event->position().x(), notches);
    event->accept();
}

bool TimeLine::event(QEvent *event)
{
    if (event->type() != QEvent::ToolTip)
        return QWidget::event(event);
    auto *help = static_cast<QHelpEvent *>(event);
    const QPoint at = help->pos();
    QString marked;
    try {
        marked = MarkersAt(at);
    } catch (...) {
    }
    if (!marked.isEmpty()) {
        QToolTip::showText(help->globalPos(), marked, this);
        return true;
    }
    if (at.y() < kRulerHeight) {
        // A pair's tick on the ruler names its data file.
        QStringList pairs;
        for (std::size_t pair = 0; pair < pairStarts_.size(); ++pair) {
            const int x = PairTickX(pair);
            if (x >= 0 && std::abs(at.x() - x) <= 2)
                pairs << pairStarts_[pair].dataFile;
        }
        if (!pairs.isEmpty()) {
            QToolTip::showText(help->globalPos(), pairs.join(u'\n'), this);
            return true;
        }
    }
    const int lanesTop = kRulerHeight;
    int lane = -1;
    for (const int candidate : summary_.LaneOrder()) {
        const int top = LaneTop(candidate);
        if (top >= 0 && at.y() >= top && at.y() < top + kLaneHeight)
            lane = candidate;
    }
    if (lane < 0 || at.x() < kLabelWidth || at.y() < lanesTop || Building() || !summary_.Axis().valid ||
        summary_.Columns() != PlotWidth()) {
        QToolTip::hideText();
        event->ignore();
        return true;
    }
    const int column = at.x() - kLabelWidth;
    const double under = TimeAtX(at.x() + 0.5);
    try {
        QString text;
        try {
            text = FrameTimeText(timeline::OleDateOfKey(std::llround(under)), formats_);
        } catch (const InvalidFloatingPoint &) {
            // a time the label cannot write: the lane and count still say something
        }
        text += summary_.Systems() <= 1
                    ? QStringLiteral("\nВход ")
                    : QStringLiteral("\nСистема ") + LaneSystemName(lane) + QStringLiteral(" : Вход ");
        text += InputName(timeline::InputLaneOf(lane)) + QStringLiteral("\nЗаписей: ") +
                QString::number(summary_.Count(lane, column));
        if (const auto gap = summary_.GapAround(lane, column))
            text += QStringLiteral("\n") + timeline::GapText(gap->second - gap->first);
        QToolTip::showText(help->globalPos(), text, this);
    } catch (...) {
        QToolTip::hideText(); // out of memory for a tooltip: none is shown
    }
    return true;
}

void TimeLine::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), palette().color(QPalette::Window));
    try {
        const View view = CurrentView();
        PaintRuler(painter, view);
        PaintLanes(painter);
        PaintLayers(painter);
    } catch (...) {
        // Out of memory for a label or the lanes' image: what is drawn stays.
    }
}

void TimeLine::PaintRuler(QPainter &painter, const View &view)
{
    for (std::size_t pair = 0; pair < pairStarts_.size(); ++pair) {
        if (const int x = PairTickX(pair); x >= 0)
            painter.fillRect(x, 0, 1, kRulerHeight, kPairTick);
    }
    painter.setPen(palette().color(QPalette::WindowText));
    painter.setFont(font());
    const QFontMetrics metrics(font());
    const int baseline = (kRulerHeight - 4 + metrics.ascent() - metrics.descent()) / 2;
    if (!summary_.Indexed()) {
        // Nothing complete yet; later builds keep the last complete strip instead.
        painter.drawText(kLabelWidth + 4, baseline,
                         QStringLiteral("Построение шкалы… %1 %").arg(summary_.Percent()));
        return;
    }
    int right = width();
    if (const std::int64_t off = summary_.OffScale(); off > 0) {
        const QString text = QStringLiteral("вне шкалы: ") + QString::number(off);
        right = width() - metrics.horizontalAdvance(text) - 4;
        painter.drawText(right, baseline, text);
        right -= 8;
    }
    const timeline::TimeAxis &axis = summary_.Axis();
    const int plot = PlotWidth();
    if (!axis.valid || plot <= 0)
        return;
    const QDateTime first = DateTimeOfKey(static_cast<std::int64_t>(std::floor(view.start)));
    const QDateTime last = DateTimeOfKey(static_cast<std::int64_t>(std::floor(view.start + view.span)));
    const bool withDate = first.date() != last.date();
    const auto label = [&](std::int64_t key) -> QString {
        if (withDate) {
            try {
                return FrameTimeText(timeline::OleDateOfKey(key), formats_);
            } catch (const InvalidFloatingPoint &) {
                return {};
            }
        }
        return formats_.locale.toString(DateTimeOfKey(key).time(), formats_.longTime);
    };
    if (!(view.span > 0)) {
        painter.drawLine(kLabelWidth, kRulerHeight - 4, kLabelWidth, kRulerHeight - 1);
        painter.drawText(kLabelWidth + 2, baseline, label(axis.first));
        return;
    }
    const int widest = metrics.horizontalAdvance(label(axis.last)) + 8;
    const std::int64_t step = LabelStep(view.span / plot, std::max(kLabelGap, widest));
    if (step <= 0)
        return;
    for (std::int64_t key = CeilToStep(view.start, step); static_cast<double>(key) <= view.start + view.span;
         key += step) {
        const int x =
            kLabelWidth +
            static_cast<int>(std::floor((static_cast<double>(key) - view.start) / view.span * plot));
        painter.drawLine(x, kRulerHeight - 4, x, kRulerHeight - 1);
        const QString text = label(key);
        if (x + 2 + metrics.horizontalAdvance(text) <= right)
            painter.drawText(x + 2, baseline, text);
    }
}

void TimeLine::PaintLanes(QPainter &painter)
{
    const std::vector<int> &order = summary_.LaneOrder();
    const int plot = PlotWidth();
    const int shown = LanesShown();
    if (shown == 0 || plot <= 0)
        return;
    for (const int lane : order) {
        const int top = LaneTop(lane);
        // The filter names an input only: its lane is chosen in every system.
        const int input = timeline::InputLaneOf(lane);
        const bool chosen =
            filterOn_ && input == timeline::LaneOfInput(filterInput_) && input != timeline::kOtherLane;
        painter.setFont(LaneFont(font(), chosen));
        painter.setPen(chosen ? kChosenLabel : palette().color(QPalette::WindowText));
        painter.drawText(QRect(0, top, kLabelWidth - 2, kLaneHeight), Qt::AlignRight | Qt::AlignVCenter,
                         LaneLabel(lane));
    }
    const int columns = summary_.Columns();
    if (!summary_.Indexed() || columns <= 0)
        return;

    // One row per lane, written straight into the image and copied down.
    QImage image(columns, shown * kLaneHeight, QImage::Format_RGB32);
    if (image.isNull())
        return;
    const QRgb damaged = kDamaged.rgb();
    const QRgb misplaced = kMisplaced.rgb();
    const QRgb recorded = kRecorded.rgb();
    const QRgb gap = kGap.rgb();
    const QRgb separator = kSeparator.rgb();
    const QRgb beyond = palette().color(QPalette::Window).rgb();
    // Columns that start after the last good stamp are room left for a growing index, not a gap.
    int recordedColumns = columns;
    if (const timeline::TimeAxis &axis = summary_.Axis(); axis.valid) {
        while (recordedColumns > 1 && timeline::FirstKeyOfColumn(summary_.ViewStart(), summary_.ViewSpan(),
                                                                 columns, recordedColumns - 1) > axis.last)
            --recordedColumns;
    }
    int row = 0;
    for (const int lane : order) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(row));
        for (int column = 0; column < recordedColumns; ++column) {
            const std::uint8_t flags = summary_.Flags(lane, column);
            line[column] = (flags & timeline::kHasDamaged)                         ? damaged
                           : (flags & timeline::kHasMisplaced)                     ? misplaced
                           : (flags & (timeline::kHasGood | timeline::kRecording)) ? recorded
                                                                                   : gap;
        }
        std::fill(line + recordedColumns, line + columns, beyond);
        for (int copy = 1; copy < kLaneHeight - 1; ++copy)
            std::memcpy(image.scanLine(row + copy), line, static_cast<std::size_t>(columns) * sizeof(QRgb));
        std::fill_n(reinterpret_cast<QRgb *>(image.scanLine(row + kLaneHeight - 1)), columns, separator);
        row += kLaneHeight;
    }
    // Columns of another width (the strip resized while they are counted again) are stretched to it.
    if (columns == plot)
        painter.drawImage(kLabelWidth, kRulerHeight, image);
    else
        painter.drawImage(QRect(kLabelWidth, kRulerHeight, plot, shown * kLaneHeight), image);

    currentX_ = current_ ? XOfKey(*current_) : -1;
    if (currentX_ >= 0)
        painter.fillRect(currentX_, kRulerHeight, 1, shown * kLaneHeight, kCurrent);
}

void TimeLine::SetPairStarts(std::vector<PairStart> starts)
{
    pairStarts_ = std::move(starts);
    update();
}

int TimeLine::PairTickX(std::size_t pair) const
{
    if (pair >= pairStarts_.size() || !summary_.Indexed() || !summary_.Axis().valid)
        return -1;
    return XOfKey(pairStarts_[pair].key);
}

void TimeLine::SetLayer(const QString &name, std::vector<StripMarker> markers)
{
    if (markers.empty())
        layers_.erase(name);
    else
        layers_[name] = std::move(markers);
    update();
}

const std::vector<StripMarker> &TimeLine::Layer(const QString &name) const
{
    static const std::vector<StripMarker> none;
    const auto found = layers_.find(name);
    return found == layers_.end() ? none : found->second;
}

std::optional<std::pair<int, int>> TimeLine::MarkerColumns(const StripMarker &marker) const
{
    const int plot = PlotWidth();
    if (plot <= 0 || !summary_.Axis().valid)
        return std::nullopt;
    const View view = CurrentView();
    const auto columnOf = [&](std::int64_t key) {
        if (view.span <= 0)
            return 0.0;
        return std::floor((static_cast<double>(key) - view.start) / view.span * plot);
    };
    const double from = columnOf(std::min(marker.fromKey, marker.toKey));
    const double to = columnOf(std::max(marker.fromKey, marker.toKey));
    if (to < 0 || from >= plot)
        return std::nullopt;
    return std::pair{static_cast<int>(std::max(from, 0.0)), static_cast<int>(std::min(to, plot - 1.0))};
}

std::vector<std::pair<int, int>> TimeLine::MarkerRows(const StripMarker &marker) const
{
    // A marker names input lanes: it covers them in every system, one band a
    // system from its first such lane to its last; on every lane, one band.
    std::vector<std::pair<int, int>> bands;
    int bandSlot = -1;
    for (const int lane : summary_.LaneOrder()) {
        if (marker.lanes != 0 && !(marker.lanes & (1u << timeline::InputLaneOf(lane))))
            continue;
        const int top = LaneTop(lane);
        const int slot = marker.lanes != 0 ? timeline::SlotOfLane(lane) : 0;
        if (bands.empty() || slot != bandSlot)
            bands.emplace_back(top, top + kLaneHeight);
        else
            bands.back().second = top + kLaneHeight;
        bandSlot = slot;
    }
    return bands;
}

void TimeLine::PaintLayers(QPainter &painter)
{
    if (Building() || layers_.empty())
        return;
    constexpr int kFlagWidth = 5;
    constexpr int kFlagHeight = 5;
    for (const auto &[name, markers] : layers_) {
        for (const StripMarker &marker : markers) {
            const auto columns = MarkerColumns(marker);
            const auto bands = MarkerRows(marker);
            if (!columns || bands.empty())
                continue;
            const int left = kLabelWidth + columns->first;
            const int width = columns->second - columns->first + 1;
            for (const auto &rows : bands) {
                painter.setOpacity(marker.opacity);
                if (marker.fromKey == marker.toKey)
                    painter.fillRect(left, rows.first, 1, rows.second - rows.first, marker.colour);
                else
                    painter.fillRect(left, rows.first, width, rows.second - rows.first, marker.colour);
                if (!marker.text.isEmpty()) {
                    painter.setOpacity(1.0);
                    painter.setPen(Qt::white);
                    painter.drawText(QRect(left + 2, rows.first, width - 4, rows.second - rows.first),
                                     Qt::AlignLeft | Qt::AlignVCenter | Qt::TextDontClip, marker.text);
                }
            }
            if (marker.flag) {
                painter.setOpacity(1.0);
                painter.fillRect(left, kRulerHeight - kFlagHeight - 1, 1, kFlagHeight + 1, marker.colour);
                painter.fillRect(left + 1, kRulerHeight - kFlagHeight - 1, kFlagWidth - 1, kFlagHeight - 2,
                                 marker.colour);
            }
        }
    }
    painter.setOpacity(1.0);
}

QString TimeLine::MarkersAt(QPoint at) const
{
    QStringList found;
    if (Building())
        return {};
    constexpr int kReach = 2; // a 1-px line is hard to point at exactly
    for (const auto &[name, markers] : layers_) {
        for (const StripMarker &marker : markers) {
            const auto columns = MarkerColumns(marker);
            const auto bands = MarkerRows(marker);
            if (!columns || bands.empty() || marker.tooltip.isEmpty())
                continue;
            const int x = at.x() - kLabelWidth;
            if (x < columns->first - kReach || x > columns->second + kReach)
                continue;
            for (std::size_t band = 0; band < bands.size(); ++band) {
                // The flag in the ruler belongs to the first band.
                const int top = marker.flag && band == 0 ? kRulerHeight - 6 : bands[band].first;
                if (at.y() >= top && at.y() < bands[band].second) {
                    found << marker.tooltip;
                    break;
                }
            }
        }
    }
    return found.join(u'\n');
}
