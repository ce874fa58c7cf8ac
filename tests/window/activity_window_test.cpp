// The activity search through the real window, on the street of make_archive
// --content scene whose truth is known: Вид → "Поиск движения…", the search
// beside stepping and playing, cyan bands on the input's lane, F3 and
// Shift+F3 to the intervals, the items' states, cancel, another archive.
// And on two squares that cross two corners of a small frame at known
// records while the light over the whole frame jumps: a region drawn with the
// mouse on the dialog's picture, giving what `datview --activity --region`
// gives; the strip's visible span; the search's parameters shown with its
// intervals; an index that grows or is cut short while the search runs.
#include "core/ActivitySearch.h"
#include "core/RecordText.h"
#include "core/TimeText.h"
#include "decode/DecodePool.h"
#include "testing/CoreTestSupport.h"
#include "testing/TestSupport.h"
#include "tools/SampleArchive.h"
#include "window/Unit1.h"
#include "window/dialogs/ActivitySearchDialog.h"
#include "window/widgets/RegionPicture.h"
#include "window/widgets/TimeLine.h"

#include <QAbstractButton>
#include <QAction>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QFile>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QSpinBox>
#include <QStandardItemModel>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <QWheelEvent>

#include <fstream>
#include <memory>

using testsupport::Find;
using testsupport::TempArchive;

namespace {

samplegen::ArchiveOptions Street()
{
    samplegen::ArchiveOptions options;
    options.frames = 320;
    options.width = 320;
    options.height = 180;
    options.inputs = 2;
    options.quality = 80;
    options.timeStep = 0.04 / 86400.0;
    options.content = samplegen::Content::SceneEvents;
    options.events = samplegen::SpreadSceneEvents(options, 2, 20);
    return options;
}

QAction *Item(const TViewer_Form &window, const char *name)
{
    return Find<QAction>(window, QString::fromLatin1(name));
}

// Starts a search of input through the dialog, as a user would.
bool StartSearch(TViewer_Form &window, int input, bool sample = false)
{
    if (!testsupport::Trigger(window, QStringLiteral("ActivitySearchItem")))
        return false;
    auto *dialog = Find<ActivitySearchDialog>(window, QStringLiteral("ActivitySearchDialog"));
    if (dialog == nullptr || !dialog->isVisible())
        return false;
    Find<QSpinBox>(*dialog, QStringLiteral("ActivityInputEd"))->setValue(input);
    Find<QComboBox>(*dialog, QStringLiteral("ActivityKindCB"))->setCurrentIndex(sample ? 1 : 0);
    Find<QAbstractButton>(*dialog, QStringLiteral("ActivityStartBut"))->click();
    return Item(window, "ActivityCancelItem")->isEnabled(); // it runs; the dialog stays to list the hits
}

// Until the search ends; progress: the texts the strip showed over the input's lane meanwhile.
bool WaitUntilSearched(TViewer_Form &window, QStringList *progress = nullptr)
{
    const auto *strip = Find<TimeLine>(window, QStringLiteral("TimeLine"));
    QDeadlineTimer deadline(30000);
    while (Item(window, "ActivityCancelItem")->isEnabled() && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        const std::vector<StripMarker> &shown = strip->Layer(QStringLiteral("activity-progress"));
        if (progress != nullptr && !shown.empty() &&
            (progress->isEmpty() || progress->back() != shown[0].text))
            *progress << shown[0].text;
    }
    return !Item(window, "ActivityCancelItem")->isEnabled();
}

// Two squares, 16 x 16 pixels, moving 2 pixels right a record: A in the top
// left corner in records 20..30, B in the bottom right one in records 60..70.
// The light over the whole frame rises half a level a record and jumps by 40
// levels at record 45. One input, a record every 0.2 s.
constexpr int kSquaresWidth = 160, kSquaresHeight = 96, kSquaresRecords = 80;
constexpr double kSquaresStart = 38051.58829861111; // 2004-03-05 14:07:09
constexpr double kSquaresStep = 0.2 / 86400.0;
struct Square {
    int enter, leave, x, y;
};
constexpr Square kSquareA{20, 30, 8, 8}, kSquareB{60, 70, 96, 64};
const QRect kAroundA(0, 0, 64, 48), kAroundB(88, 56, 72, 40), kStill(0, 56, 64, 40);

std::vector<std::uint8_t> SquaresPixels(int record)
{
    std::vector<std::uint8_t> pixels(std::size_t(kSquaresWidth * kSquaresHeight * 3));
    std::uint32_t seed = 613u * std::uint32_t(record) + 7;
    const int light = record / 2 + (record >= 45 ? 40 : 0);
    for (int y = 0; y < kSquaresHeight; ++y)
        for (int x = 0; x < kSquaresWidth; ++x) {
            seed = seed * 1103515245u + 12345u;
            int value = 30 + x / 4 + y / 4 + light + int((seed >> 16) % 7) - 3;
            for (const Square &square : {kSquareA, kSquareB}) {
                const int left = square.x + 2 * (record - square.enter);
                if (record >= square.enter && record <= square.leave && x >= left && x < left + 16 &&
                    y >= square.y && y < square.y + 16)
                    value = 240;
            }
            for (int c = 0; c < 3; ++c)
                pixels[std::size_t((y * kSquaresWidth + x) * 3 + c)] =
                    std::uint8_t(std::clamp(value, 0, 255));
        }
    return pixels;
}

// Writes the squares' archive into dir as s.dat and s.IND; record notJpeg's bytes are no JPEG.
bool WriteSquares(const QTemporaryDir &dir, int notJpeg = -1)
{
    std::ofstream data(QFile::encodeName(dir.filePath(QStringLiteral("s.dat"))).toStdString(),
                       std::ios::binary | std::ios::trunc);
    std::vector<samplegen::ArchiveRecord> records;
    std::int64_t offset = 0;
    for (int i = 0; i < kSquaresRecords; ++i) {
        const std::vector<std::uint8_t> pixels = SquaresPixels(i);
        std::vector<std::uint8_t> bytes =
            samplegen::EncodeJpeg(pixels.data(), kSquaresWidth, kSquaresHeight, 3, 85);
        if (i == notJpeg)
            bytes.assign(400, 0x5A);
        data.write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
        samplegen::ArchiveRecord record;
        record.datOffset = offset;
        record.frameSize = std::int32_t(bytes.size());
        record.frameTime = kSquaresStart + i * kSquaresStep;
        record.inputNo = 1;
        record.systemNo = 1;
        records.push_back(record);
        offset += std::int64_t(bytes.size());
    }
    if (!data)
        return false;
    data.close();
    samplegen::WriteIndexFile(QFile::encodeName(dir.filePath(QStringLiteral("s.IND"))).toStdString(),
                              records);
    return true;
}

// Shows window and opens the squares' archive in dir.
bool ShowSquares(TViewer_Form &window, const QTemporaryDir &dir)
{
    window.show();
    return QTest::qWaitForWindowExposed(&window) &&
           testsupport::OpenArchive(window, dir.filePath(QStringLiteral("s.dat")),
                                    dir.filePath(QStringLiteral("s.IND")))
               .isEmpty();
}

std::int64_t SquaresKey(int record)
{
    return *FrameTimeKey(kSquaresStart + record * kSquaresStep);
}

// The intervals the dialog lists: first record, last record, peak as shown.
struct Listed {
    std::int64_t first = 0, last = 0;
    QString peak;
    bool operator==(const Listed &) const = default;
};

std::vector<Listed> ListedIntervals(const TViewer_Form &window)
{
    std::vector<Listed> out;
    const auto *list = Find<QTreeWidget>(window, QStringLiteral("ActivityHitsList"));
    for (int i = 0; i < list->topLevelItemCount(); ++i) {
        const QTreeWidgetItem *item = list->topLevelItem(i);
        out.push_back({item->data(0, Qt::UserRole).toLongLong(), item->data(1, Qt::UserRole).toLongLong(),
                       item->text(2)});
    }
    return out;
}

QString Describe(const std::vector<Listed> &intervals)
{
    QStringList parts;
    for (const Listed &l : intervals)
        parts << QStringLiteral("%1..%2 (%3)").arg(l.first).arg(l.last).arg(l.peak);
    return parts.join(QStringLiteral(", "));
}

// Each listed interval covers one square's records and nothing else of the recording.
bool CoversExactly(const std::vector<Listed> &intervals, const std::vector<Square> &squares)
{
    if (intervals.size() != squares.size())
        return false;
    for (std::size_t i = 0; i < squares.size(); ++i)
        // Frame to frame: the square's coming is a change, and so is its going, a frame after its last.
        if (std::abs(intervals[i].first - squares[i].enter) > 1 || intervals[i].last < squares[i].leave ||
            intervals[i].last > squares[i].leave + 2)
            return false;
    return true;
}

// Drags a rectangle over the dialog's picture as a hand would, from inside
// the region's first pixel to inside its last.
void DragRegion(RegionPicture &picture, const QRect &pixels)
{
    const QPoint from =
        picture.View().MapFromFrame(QPointF(pixels.left() + 0.5, pixels.top() + 0.5)).toPoint();
    const QPoint to =
        picture.View()
            .MapFromFrame(QPointF(pixels.left() + pixels.width() - 0.5, pixels.top() + pixels.height() - 0.5))
            .toPoint();
    QTest::mousePress(&picture, Qt::LeftButton, {}, from);
    QTest::mouseMove(&picture, (from + to) / 2);
    QTest::mouseMove(&picture, to);
    QTest::mouseRelease(&picture, Qt::LeftButton, {}, to);
}

// Until the search has come this far (its progress on the strip, in %).
bool WaitForProgress(TViewer_Form &window, int percent)
{
    const auto *strip = Find<TimeLine>(window, QStringLiteral("TimeLine"));
    const auto reached = [&] {
        const std::vector<StripMarker> &shown = strip->Layer(QStringLiteral("activity-progress"));
        return !shown.empty() && shown[0].text.section(u' ', 2, 2).toInt() >= percent;
    };
    QDeadlineTimer deadline(30000);
    while (!reached() && !deadline.hasExpired()) {
        if (!Item(window, "ActivityCancelItem")->isEnabled())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
    }
    return !deadline.hasExpired();
}

} // namespace

class ActivityWindowTest : public QObject {
    Q_OBJECT

private slots:
    void menuAndStates()
    {
        TViewer_Form window;
        QCOMPARE(Item(window, "ActivitySearchItem")->text(), QStringLiteral("Поиск движения…"));
        QCOMPARE(Item(window, "ActivitySearchItem")->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_F));
        QCOMPARE(Item(window, "ActivityCancelItem")->text(), QStringLiteral("Остановить поиск"));
        QCOMPARE(Item(window, "NextHitItem")->shortcut(), QKeySequence(Qt::Key_F3));
        QCOMPARE(Item(window, "PrevHitItem")->shortcut(), QKeySequence(Qt::SHIFT | Qt::Key_F3));
        // In Вид, in this order, at its end.
        const QList<QAction *> items = Find<QMenu>(window, QStringLiteral("ViewMenu")) != nullptr
                                           ? Find<QMenu>(window, QStringLiteral("ViewMenu"))->actions()
                                           : QList<QAction *>{};
        const qsizetype at = items.indexOf(Item(window, "ActivitySearchItem"));
        QVERIFY(at >= 0 && at + 3 < items.size() + 0);
        QCOMPARE(items[at + 1], Item(window, "ActivityCancelItem"));
        QCOMPARE(items[at + 2], Item(window, "NextHitItem"));
        QCOMPARE(items[at + 3], Item(window, "PrevHitItem"));
        // No archive: nothing of it is enabled.
        for (const char *name : {"ActivitySearchItem", "ActivityCancelItem", "NextHitItem", "PrevHitItem"})
            QVERIFY2(!Item(window, name)->isEnabled(), name);
    }

    // Hits where the object is and nowhere else; F3 and Shift+F3 go to the
    // intervals' first records; the bands lie over the input's lane.
    void searchAndGo_data()
    {
        QTest::addColumn<int>("input");
        QTest::addColumn<bool>("sample");
        QTest::newRow("input 1, frame to frame") << 1 << false;
        QTest::newRow("input 2, frame to frame") << 2 << false;
        QTest::newRow("input 1 against the frame on screen") << 1 << true;
    }

    void searchAndGo()
    {
        QFETCH(int, input);
        QFETCH(bool, sample);
        const samplegen::ArchiveOptions options = Street();
        TempArchive archive(options);
        QVERIFY2(archive.ok(), qPrintable(archive.error()));
        TViewer_Form window;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QVERIFY(testsupport::OpenArchive(window, archive.datPath(), archive.indPath()).isEmpty());
        testsupport::ModalAnswers noBoxes;
        QVERIFY(Item(window, "ActivitySearchItem")->isEnabled());
        QVERIFY(!Item(window, "NextHitItem")->isEnabled());
        // Each frame held back a little, so the progress is seen between the event loop's turns.
        window.Decoders()->SetDelayForTesting(3);
        QVERIFY(StartSearch(window, input, sample));
        QStringList progress;
        QVERIFY(WaitUntilSearched(window, &progress));
        // "Поиск движения… N %" in the input's lane while it runs, rising; gone at the end.
        QVERIFY(!progress.isEmpty());
        int last = -1;
        for (const QString &text : progress) {
            QVERIFY2(text.startsWith(QStringLiteral("Поиск движения… ")) &&
                         text.endsWith(QStringLiteral(" %")),
                     qPrintable(text));
            const int percent = text.section(u' ', 2, 2).toInt();
            QVERIFY(percent >= last && percent <= 100);
            last = percent;
        }
        QVERIFY(Find<TimeLine>(window, QStringLiteral("TimeLine"))
                    ->Layer(QStringLiteral("activity-progress"))
                    .empty());

        std::vector<samplegen::SceneEvent> events;
        for (const samplegen::SceneEvent &e : options.events)
            if (e.input == input)
                events.push_back(e);
        QCOMPARE(events.size(), std::size_t(2));
        // The strip's bands: one per event, over the event's stamps, on the input's lane alone.
        const std::vector<StripMarker> &bands =
            Find<TimeLine>(window, QStringLiteral("TimeLine"))->Layer(QStringLiteral("activity"));
        QCOMPARE(bands.size(), std::size_t(2));
        for (std::size_t i = 0; i < 2; ++i) {
            QCOMPARE(bands[i].colour, QColor(0x00, 0x83, 0x8F));
            QCOMPARE(bands[i].lanes, std::uint32_t{1} << (input - 1));
            const std::int64_t enter = *FrameTimeKey(options.startTime + events[i].enter * options.timeStep);
            const std::int64_t leave = *FrameTimeKey(options.startTime + events[i].leave * options.timeStep);
            // Frame to frame, the change of leaving is the frame after the last.
            QVERIFY2(bands[i].fromKey >= enter - 100 && bands[i].fromKey <= enter + 100,
                     qPrintable(QString::number(bands[i].fromKey - enter)));
            QVERIFY2(bands[i].toKey >= leave - 100 && bands[i].toKey <= leave + 200,
                     qPrintable(QString::number(bands[i].toKey - leave)));
        }

        // From record 0: F3 to each interval's first record, then no further; Shift+F3 back.
        QVERIFY(Item(window, "NextHitItem")->isEnabled());
        std::vector<std::int64_t> firsts;
        for (int i = 0; i < 3; ++i) {
            QVERIFY(testsupport::Trigger(window, QStringLiteral("NextHitItem")));
            testsupport::Settle();
            firsts.push_back(window.State().CurrentIndex);
        }
        QVERIFY2(std::abs(firsts[0] - events[0].enter) <= 2, qPrintable(QString::number(firsts[0])));
        QVERIFY2(std::abs(firsts[1] - events[1].enter) <= 2, qPrintable(QString::number(firsts[1])));
        QCOMPARE(firsts[2], firsts[1]);
        QCOMPARE(window.State().CurrentRecord.InputNo(), input);
        QVERIFY(testsupport::Trigger(window, QStringLiteral("PrevHitItem")));
        QCOMPARE(window.State().CurrentIndex, firsts[0]);
        // The dialog lists the intervals; a double click on the second goes there.
        auto *list = Find<QTreeWidget>(window, QStringLiteral("ActivityHitsList"));
        QCOMPARE(list->topLevelItemCount(), 2);
        QCOMPARE(list->topLevelItem(1)->text(0),
                 RecordTimeOrNothing(options.startTime + double(firsts[1]) * options.timeStep,
                                     RegionalFormatsFrom(QLocale())));
        emit list->itemDoubleClicked(list->topLevelItem(1), 0);
        QCOMPARE(window.State().CurrentIndex, firsts[1]);
        // "В отметки": two stretch marks over the intervals, on the strip's marks layer.
        Find<QAbstractButton>(window, QStringLiteral("ActivityToMarksBut"))->click();
        const std::vector<StripMarker> &marks =
            Find<TimeLine>(window, QStringLiteral("TimeLine"))->Layer(QStringLiteral("marks"));
        QCOMPARE(marks.size(), std::size_t(2));
        QCOMPARE(marks[0].fromKey, bands[0].fromKey);
        QCOMPARE(marks[1].toKey, bands[1].toKey);
        QVERIFY(noBoxes.seen().isEmpty());
    }

    // A typed stretch searches only the records whose stamps lie within it.
    void typedStretch()
    {
        const samplegen::ArchiveOptions options = Street();
        TempArchive archive(options);
        TViewer_Form window;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QVERIFY(testsupport::OpenArchive(window, archive.datPath(), archive.indPath()).isEmpty());
        std::vector<samplegen::SceneEvent> events;
        for (const samplegen::SceneEvent &e : options.events)
            if (e.input == 1)
                events.push_back(e);
        QVERIFY(testsupport::Trigger(window, QStringLiteral("ActivitySearchItem")));
        auto *dialog = Find<ActivitySearchDialog>(window, QStringLiteral("ActivitySearchDialog"));
        Find<QComboBox>(*dialog, QStringLiteral("ActivityStretchCB"))
            ->setCurrentText(QStringLiteral("от и до"));
        auto *from = Find<QDateTimeEdit>(*dialog, QStringLiteral("ActivityFromEd"));
        QVERIFY(from->isEnabled());
        // From the whole second after the first event's last record: only the second event.
        from->setDateTime(
            DateTimeOfKey(*FrameTimeKey(options.startTime + (events[0].leave + 30) * options.timeStep)));
        Find<QAbstractButton>(*dialog, QStringLiteral("ActivityStartBut"))->click();
        QVERIFY(WaitUntilSearched(window));
        const std::vector<StripMarker> &bands =
            Find<TimeLine>(window, QStringLiteral("TimeLine"))->Layer(QStringLiteral("activity"));
        QCOMPARE(bands.size(), std::size_t(1));
        QVERIFY(bands[0].fromKey >=
                *FrameTimeKey(options.startTime + events[1].enter * options.timeStep) - 100);
    }

    // A region drawn with the mouse on the frame on screen: the hits of the
    // squares within it and of nothing else (the light's jump is no hit), the
    // same intervals as `datview --activity --region` for that region, and
    // the search's parameters above them.
    void regionDrawnAsTheCommand_data()
    {
        QTest::addColumn<QRect>("region");
        QTest::addColumn<bool>("backToWhole");
        QTest::addColumn<QList<int>>("squares"); // 0: A, 1: B
        QTest::addColumn<bool>("sample");        // against the frame on screen, record 0
        QTest::newRow("the whole frame") << QRect() << false << QList<int>{0, 1} << false;
        QTest::newRow("around A") << kAroundA << false << QList<int>{0} << false;
        QTest::newRow("around B") << kAroundB << false << QList<int>{1} << false;
        QTest::newRow("where nothing moves but the light") << kStill << false << QList<int>{} << false;
        QTest::newRow("drawn, then a right click: the whole frame")
            << kAroundA << true << QList<int>{0, 1} << false;
        QTest::newRow("around B, against the frame on screen") << kAroundB << false << QList<int>{1} << true;
    }

    void regionDrawnAsTheCommand()
    {
        QFETCH(QRect, region);
        QFETCH(bool, backToWhole);
        QFETCH(QList<int>, squares);
        QFETCH(bool, sample);
        QTemporaryDir dir;
        QVERIFY(WriteSquares(dir));
        const QString dat = dir.filePath(QStringLiteral("s.dat"));
        auto owned = std::make_unique<TViewer_Form>();
        TViewer_Form &window = *owned;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QVERIFY(testsupport::OpenArchive(window, dat, dir.filePath(QStringLiteral("s.IND"))).isEmpty());
        testsupport::ModalAnswers noBoxes;
        QVERIFY(testsupport::Trigger(window, QStringLiteral("ActivitySearchItem")));
        auto *dialog = Find<ActivitySearchDialog>(window, QStringLiteral("ActivitySearchDialog"));
        QVERIFY(QTest::qWaitForWindowExposed(dialog));
        auto *picture = Find<RegionPicture>(*dialog, QStringLiteral("ActivityRegionPicture"));
        const auto *label = Find<QLabel>(*dialog, QStringLiteral("ActivityRegionLabel"));
        QCOMPARE(picture->FrameSize(), QSize(kSquaresWidth, kSquaresHeight));
        QCOMPARE(label->text(), QStringLiteral("Область: весь кадр 160 × 96"));
        QString regionText = QStringLiteral("весь кадр 160 × 96");
        if (!region.isNull()) {
            DragRegion(*picture, region);
            const QRect got = dialog->Region();
            // Where the hand went, to a pixel: the picture is about two screen pixels a frame pixel.
            QVERIFY2(std::abs(got.left() - region.left()) <= 1 && std::abs(got.top() - region.top()) <= 1 &&
                         std::abs(got.right() - region.right()) <= 1 &&
                         std::abs(got.bottom() - region.bottom()) <= 1,
                     qPrintable(label->text()));
            regionText = QStringLiteral("x %1, y %2, %3 × %4")
                             .arg(got.x())
                             .arg(got.y())
                             .arg(got.width())
                             .arg(got.height());
            QCOMPARE(label->text(), QStringLiteral("Область: ") + regionText);
        }
        if (backToWhole) {
            QTest::mouseClick(picture, Qt::RightButton, {}, picture->rect().center());
            QVERIFY(dialog->Region().isNull());
            QCOMPARE(label->text(), QStringLiteral("Область: весь кадр 160 × 96"));
            regionText = QStringLiteral("весь кадр 160 × 96");
        }
        const QRect searched = dialog->Region();
        if (sample)
            Find<QComboBox>(*dialog, QStringLiteral("ActivityKindCB"))->setCurrentIndex(1);
        Find<QAbstractButton>(*dialog, QStringLiteral("ActivityStartBut"))->click();
        QVERIFY(WaitUntilSearched(window));

        const std::vector<Listed> listed = ListedIntervals(window);
        std::vector<Square> expected;
        for (int i : squares)
            expected.push_back(i == 0 ? kSquareA : kSquareB);
        QVERIFY2(CoversExactly(listed, expected), qPrintable(Describe(listed)));
        QCOMPARE(Find<TimeLine>(window, QStringLiteral("TimeLine"))->Layer(QStringLiteral("activity")).size(),
                 listed.size());
        // The search's parameters with its results; they stay when the fields change for another.
        const auto *line = Find<QLabel>(*dialog, QStringLiteral("ActivityParametersLabel"));
        const QString parameters = QStringLiteral("Вход 1 · область: ") + regionText +
                                   QStringLiteral(" · вся запись · чувствительность 50 · ") +
                                   (sample ? QStringLiteral("отличие от образца (запись 0)")
                                           : QStringLiteral("изменение между кадрами"));
        QCOMPARE(line->text(), parameters);
        Find<QSpinBox>(*dialog, QStringLiteral("ActivitySensitivityEd"))->setValue(90);
        Find<QAbstractButton>(*dialog, QStringLiteral("ActivityWholeFrameBut"))->click();
        QVERIFY(dialog->Region().isNull());
        QCOMPARE(label->text(), QStringLiteral("Область: весь кадр 160 × 96"));
        QCOMPARE(line->text(), parameters);

        QVERIFY(noBoxes.seen().isEmpty());
        // The command, for the region the dialog shows, once the window has let the files go.
        owned.reset();
        QStringList arguments{QStringLiteral("--activity"), dat, QStringLiteral("--input"),
                              QStringLiteral("1")};
        if (!searched.isNull())
            arguments << QStringLiteral("--region")
                      << QStringLiteral("%1,%2,%3,%4")
                             .arg(searched.x())
                             .arg(searched.y())
                             .arg(searched.width())
                             .arg(searched.height());
        if (sample)
            arguments << QStringLiteral("--sample") << QStringLiteral("0");
        const testsupport::ProgramRun run =
            testsupport::RunWithoutDisplay(QStringLiteral(DATVIEW_BINARY), arguments, dir.path());
        QVERIFY2(run.exitCode == 0, qPrintable(run.err));
        const QStringList lines = run.out.split(u'\n', Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), qsizetype(listed.size()) + 1);
        for (std::size_t i = 0; i < listed.size(); ++i) {
            const QStringList fields = lines[qsizetype(i)].split(u'\t');
            QCOMPARE(fields.size(), 5);
            QCOMPARE((Listed{fields[0].toLongLong(), fields[1].toLongLong(), fields[4]}), listed[i]);
        }
    }

    // The picture in the dialog is the frame on screen: square A where the
    // shown record has it, in the single view and in the grid.
    void pictureIsTheFrameOnScreen_data()
    {
        QTest::addColumn<QString>("gridItem"); // empty: the single view
        QTest::newRow("single view") << QString();
        QTest::newRow("grid 2x2") << QStringLiteral("Grid4Item");
    }

    void pictureIsTheFrameOnScreen()
    {
        QFETCH(QString, gridItem);
        QTemporaryDir dir;
        QVERIFY(WriteSquares(dir));
        TViewer_Form window;
        QVERIFY(ShowSquares(window, dir));
        if (!gridItem.isEmpty())
            QVERIFY(testsupport::Trigger(window, gridItem));
        // Record 25: A spans x 18..33, y 8..23.
        for (int i = 0; i < 25; ++i)
            QVERIFY(testsupport::Click(window, QStringLiteral("R1But")));
        testsupport::Settle();
        QCOMPARE(window.State().CurrentIndex, std::int64_t(25));
        QVERIFY(testsupport::Trigger(window, QStringLiteral("ActivitySearchItem")));
        auto *dialog = Find<ActivitySearchDialog>(window, QStringLiteral("ActivitySearchDialog"));
        auto *picture = Find<RegionPicture>(*dialog, QStringLiteral("ActivityRegionPicture"));
        QCOMPARE(picture->FrameSize(), QSize(kSquaresWidth, kSquaresHeight));
        const QImage grabbed = picture->grab().toImage();
        const auto lumaAt = [&](double x, double y) {
            return qGray(grabbed.pixel(picture->View().MapFromFrame(QPointF(x, y)).toPoint()));
        };
        QVERIFY2(lumaAt(26, 16) > 200, qPrintable(QString::number(lumaAt(26, 16))));
        QVERIFY2(lumaAt(26, 40) < 120, qPrintable(QString::number(lumaAt(26, 40))));
        QVERIFY2(lumaAt(120, 72) < 140, qPrintable(QString::number(lumaAt(120, 72))));
    }

    // "видимый участок шкалы": off while the strip is hidden; then the
    // records whose stamps the strip shows, and only those.
    void visibleSpan()
    {
        QTemporaryDir dir;
        QVERIFY(WriteSquares(dir));
        TViewer_Form window;
        window.resize(900, 600);
        QVERIFY(ShowSquares(window, dir));
        testsupport::ModalAnswers noBoxes;
        QVERIFY(testsupport::Trigger(window, QStringLiteral("ActivitySearchItem")));
        auto *dialog = Find<ActivitySearchDialog>(window, QStringLiteral("ActivitySearchDialog"));
        auto *stretch = Find<QComboBox>(*dialog, QStringLiteral("ActivityStretchCB"));
        const auto visibleItem = [&] {
            return qobject_cast<QStandardItemModel *>(stretch->model())->item(1);
        };
        QCOMPARE(visibleItem()->text(), QStringLiteral("видимый участок шкалы"));
        QVERIFY(!visibleItem()->isEnabled());
        dialog->reject();

        QVERIFY(testsupport::Trigger(window, QStringLiteral("TimelineItem")));
        auto *strip = Find<TimeLine>(window, QStringLiteral("TimeLine"));
        QTRY_VERIFY(strip->isVisible() && !strip->Building());
        // Notches in (or out) at the right end.
        const auto zoom = [&](int notches) {
            const QPointF at(strip->width() - 1, 20);
            QWheelEvent wheel(at, strip->mapToGlobal(at), QPoint(), QPoint(0, 120 * notches), Qt::NoButton,
                              Qt::NoModifier, Qt::NoScrollPhase, false);
            QApplication::sendEvent(strip, &wheel);
            QTRY_VERIFY(!strip->Building());
        };
        QVERIFY(testsupport::Trigger(window, QStringLiteral("ActivitySearchItem")));
        QVERIFY(visibleItem()->isEnabled());
        stretch->setCurrentText(QStringLiteral("видимый участок шкалы"));
        // The whole recording shown, then a notch in with the dialog open: the
        // stretch follows the strip, to the last half of the recording (as far
        // as the strip zooms in on 16 s), B and not A.
        QCOMPARE(Find<QDateTimeEdit>(*dialog, QStringLiteral("ActivityFromEd"))->dateTime(),
                 DateTimeOfKey(SquaresKey(0)));
        zoom(1);
        testsupport::Settle();
        const double left = strip->TimeAtX(TimeLine::kLabelWidth),
                     right = strip->TimeAtX(TimeLine::kLabelWidth + strip->PlotWidth());
        QVERIFY2(left > double(SquaresKey(kSquareA.leave + 3)) &&
                     left < double(SquaresKey(kSquareB.enter - 3)) &&
                     right >= double(SquaresKey(kSquareB.leave + 3)),
                 qPrintable(QStringLiteral("%1 %2 of %3 %4")
                                .arg(left - double(SquaresKey(0)))
                                .arg(right - double(SquaresKey(0)))
                                .arg(0)
                                .arg(SquaresKey(79) - SquaresKey(0))));
        const std::int64_t from = std::int64_t(std::floor(left)), to = std::int64_t(std::ceil(right));
        const QString format = QStringLiteral("dd.MM.yyyy HH:mm:ss");
        QCOMPARE(Find<QDateTimeEdit>(*dialog, QStringLiteral("ActivityFromEd"))->dateTime().toString(format),
                 DateTimeOfKey(from).toString(format));
        QVERIFY(!Find<QDateTimeEdit>(*dialog, QStringLiteral("ActivityFromEd"))->isEnabled());
        Find<QAbstractButton>(*dialog, QStringLiteral("ActivityStartBut"))->click();
        QVERIFY(WaitUntilSearched(window));
        const std::vector<Listed> listed = ListedIntervals(window);
        QVERIFY2(CoversExactly(listed, {kSquareB}), qPrintable(Describe(listed)));
        for (const StripMarker &band : strip->Layer(QStringLiteral("activity")))
            QVERIFY(band.fromKey >= from && band.toKey <= to);
        QCOMPARE(Find<QLabel>(*dialog, QStringLiteral("ActivityParametersLabel"))->text(),
                 QStringLiteral("Вход 1 · область: весь кадр 160 × 96 · видимый участок шкалы, с %1 по %2 · "
                                "чувствительность 50 · изменение между кадрами")
                     .arg(DateTimeOfKey(from).toString(format), DateTimeOfKey(to).toString(format)));
        // The strip hidden with the dialog open: no span to search, the whole recording instead.
        QVERIFY(testsupport::Trigger(window, QStringLiteral("TimelineItem")));
        testsupport::Settle();
        QVERIFY(!visibleItem()->isEnabled());
        QCOMPARE(stretch->currentText(), QStringLiteral("вся запись"));
        QVERIFY(noBoxes.seen().isEmpty());
    }

    // The index grows, or is cut short, while the search runs. The stretch is
    // the records there were at the start: growth is not followed (the next
    // search sees it); records cut off end the search where the index now
    // ends, and no hit of theirs is shown. Nothing asks, nothing breaks.
    void indexChangesDuringTheSearch_data()
    {
        QTest::addColumn<bool>("grows");
        QTest::newRow("grows from 50 records to 80") << true;
        QTest::newRow("is cut from 80 records to 50") << false;
    }

    void indexChangesDuringTheSearch()
    {
        QFETCH(bool, grows);
        QTemporaryDir dir;
        QVERIFY(WriteSquares(dir));
        const QString ind = dir.filePath(QStringLiteral("s.IND"));
        QFile full(ind);
        QVERIFY(full.open(QIODevice::ReadOnly));
        const QByteArray all = full.readAll();
        full.close();
        constexpr qint64 kKept = 50 * 51;
        if (grows)
            QVERIFY(QFile::resize(ind, kKept));
        TViewer_Form window;
        QVERIFY(ShowSquares(window, dir));
        testsupport::ModalAnswers noBoxes;
        window.Decoders()->SetDelayForTesting(20);
        QVERIFY(StartSearch(window, 1));
        // Cut at half way, when the frames read ahead for the decoders may already hold B's.
        QVERIFY(WaitForProgress(window, grows ? 0 : 50));
        if (grows) {
            QFile file(ind);
            QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Append));
            QCOMPARE(file.write(all.mid(kKept)), all.size() - kKept);
        } else {
            QVERIFY(QFile::resize(ind, kKept));
        }
        QVERIFY(WaitUntilSearched(window));
        const auto *strip = Find<TimeLine>(window, QStringLiteral("TimeLine"));
        QVERIFY(strip->Layer(QStringLiteral("activity-progress")).empty());
        std::vector<Listed> listed = ListedIntervals(window);
        QVERIFY2(CoversExactly(listed, {kSquareA}), qPrintable(Describe(listed)));
        QCOMPARE(strip->Layer(QStringLiteral("activity")).size(), std::size_t(1));
        QVERIFY(strip->Layer(QStringLiteral("activity"))[0].toKey <= SquaresKey(49));
        // F3 goes to A, and no further.
        QVERIFY(testsupport::Trigger(window, QStringLiteral("NextHitItem")));
        QCOMPARE(window.State().CurrentIndex, listed[0].first);
        QVERIFY(testsupport::Trigger(window, QStringLiteral("NextHitItem")));
        QCOMPARE(window.State().CurrentIndex, listed[0].first);
        if (grows) {
            window.Decoders()->SetDelayForTesting(0);
            QVERIFY(StartSearch(window, 1));
            QVERIFY(WaitUntilSearched(window));
            listed = ListedIntervals(window);
            QVERIFY2(CoversExactly(listed, {kSquareA, kSquareB}), qPrintable(Describe(listed)));
        }
        QVERIFY(noBoxes.seen().isEmpty());
    }

    // A damaged frame the search meets is skipped, the frames around it
    // compared across it, and it turns red on the strip as a frame that
    // failed to show does; nothing asks.
    void damagedFrameOnTheStrip()
    {
        QTemporaryDir dir;
        QVERIFY(WriteSquares(dir, 40));
        TViewer_Form window;
        window.resize(900, 600);
        QVERIFY(ShowSquares(window, dir));
        testsupport::ModalAnswers noBoxes;
        QVERIFY(testsupport::Trigger(window, QStringLiteral("TimelineItem")));
        auto *strip = Find<TimeLine>(window, QStringLiteral("TimeLine"));
        QTRY_VERIFY(strip->isVisible() && !strip->Building());
        const auto laneColour = [&](int record) {
            const QImage shown = strip->grab().toImage();
            return QColor(shown.pixel(strip->XOfKey(SquaresKey(record)), strip->LaneTop(0) + 4)).name();
        };
        QCOMPARE(laneColour(40),
                 QStringLiteral("#2e7d32")); // not yet read: recorded, as far as the index says
        QVERIFY(StartSearch(window, 1));
        QVERIFY(WaitUntilSearched(window));
        testsupport::Settle();
        QCOMPARE(laneColour(40), QStringLiteral("#d32f2f"));
        QCOMPARE(laneColour(50), QStringLiteral("#2e7d32"));
        const std::vector<Listed> listed = ListedIntervals(window);
        QVERIFY2(CoversExactly(listed, {kSquareA, kSquareB}), qPrintable(Describe(listed)));
        QVERIFY(noBoxes.seen().isEmpty());
    }

    // "Остановить поиск" while it runs keeps the hits found so far, and nothing comes after.
    void cancelKeepsTheHits()
    {
        QTemporaryDir dir;
        QVERIFY(WriteSquares(dir));
        TViewer_Form window;
        QVERIFY(ShowSquares(window, dir));
        testsupport::ModalAnswers noBoxes;
        window.Decoders()->SetDelayForTesting(5);
        QVERIFY(StartSearch(window, 1));
        const auto *strip = Find<TimeLine>(window, QStringLiteral("TimeLine"));
        QDeadlineTimer deadline(30000);
        while (strip->Layer(QStringLiteral("activity")).empty() && !deadline.hasExpired() &&
               Item(window, "ActivityCancelItem")->isEnabled())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
        QVERIFY(Item(window, "ActivityCancelItem")->isEnabled());
        QVERIFY(testsupport::Trigger(window, QStringLiteral("ActivityCancelItem")));
        QVERIFY(!Item(window, "ActivityCancelItem")->isEnabled());
        QTest::qWait(100); // frames that were on their way
        const std::vector<Listed> listed = ListedIntervals(window);
        // A's beginning; B, 30 records later, was never reached.
        QCOMPARE(listed.size(), std::size_t(1));
        QVERIFY2(std::abs(listed[0].first - kSquareA.enter) <= 1 && listed[0].last <= kSquareA.leave + 2,
                 qPrintable(Describe(listed)));
        QCOMPARE(strip->Layer(QStringLiteral("activity")).size(), std::size_t(1));
        QVERIFY(strip->Layer(QStringLiteral("activity-progress")).empty());
        QVERIFY(Item(window, "NextHitItem")->isEnabled());
        QVERIFY(noBoxes.seen().isEmpty());
    }

    // Playing disables the search and the two items; a search can be stopped
    // at once, keeping what it found; another archive drops the hits.
    void statesCancelAndAnotherArchive()
    {
        TempArchive archive(Street());
        TempArchive other(Street(), QStringLiteral("other"));
        TViewer_Form window;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QVERIFY(testsupport::OpenArchive(window, archive.datPath(), archive.indPath()).isEmpty());
        testsupport::ModalAnswers noBoxes;
        QVERIFY(StartSearch(window, 1));
        QVERIFY(Item(window, "ActivityCancelItem")->isEnabled());
        QVERIFY(testsupport::Trigger(window, QStringLiteral("ActivityCancelItem")));
        QVERIFY(!Item(window, "ActivityCancelItem")->isEnabled());
        // A second search while one runs asks once; "Нет" leaves the first running.
        QVERIFY(StartSearch(window, 1));
        QVERIFY(Item(window, "ActivityCancelItem")->isEnabled());
        {
            testsupport::ModalAnswers answers;
            QString asked;
            answers.handle([&](QDialog &dialog) {
                auto *box = qobject_cast<QMessageBox *>(&dialog);
                asked = box != nullptr ? box->text() : QString();
                if (box != nullptr)
                    box->button(QMessageBox::No)->click();
                else
                    dialog.reject();
            });
            QVERIFY(testsupport::Trigger(window, QStringLiteral("ActivitySearchItem")));
            QVERIFY2(answers.finished(), qPrintable(answers.problems()));
            QCOMPARE(asked, QStringLiteral("Поиск движения ещё идёт. Остановить его и начать новый?"));
        }
        QVERIFY(testsupport::Trigger(window, QStringLiteral("ActivityCancelItem")));
        // Again, to the end.
        QVERIFY(StartSearch(window, 1));
        QVERIFY(WaitUntilSearched(window));
        QVERIFY(Item(window, "NextHitItem")->isEnabled());
        QVERIFY(testsupport::Click(window, QStringLiteral("RRevBut")));
        for (const char *name : {"ActivitySearchItem", "NextHitItem", "PrevHitItem"})
            QVERIFY2(!Item(window, name)->isEnabled(), name);
        QVERIFY(testsupport::Click(window, QStringLiteral("StopBut")));
        QVERIFY(Item(window, "ActivitySearchItem")->isEnabled());
        QVERIFY(Item(window, "NextHitItem")->isEnabled());
        QVERIFY(!Find<QLabel>(window, QStringLiteral("ActivityParametersLabel"))->text().isEmpty());
        QVERIFY(Find<ActivitySearchDialog>(window, QStringLiteral("ActivitySearchDialog"))->isVisible());
        QVERIFY(testsupport::OpenArchive(window, other.datPath(), other.indPath()).isEmpty());
        QVERIFY(!Item(window, "NextHitItem")->isEnabled());
        // The search's parameters and its list went with its hits, and the dialog of that archive.
        QVERIFY(!Find<ActivitySearchDialog>(window, QStringLiteral("ActivitySearchDialog"))->isVisible());
        QVERIFY(Find<QLabel>(window, QStringLiteral("ActivityParametersLabel"))->text().isEmpty());
        QCOMPARE(Find<QTreeWidget>(window, QStringLiteral("ActivityHitsList"))->topLevelItemCount(), 0);
        QVERIFY(
            Find<TimeLine>(window, QStringLiteral("TimeLine"))->Layer(QStringLiteral("activity")).empty());
        QVERIFY(noBoxes.seen().isEmpty());
    }
};

DATVIEW_VIEWER_TEST_MAIN(ActivityWindowTest)
#include "activity_window_test.moc"
