// The activity search through the real window, on the street of make_archive
// --content scene whose truth is known: Вид → "Поиск движения…", the search
// beside stepping and playing, cyan bands on the input's lane, F3 and
// Shift+F3 to the intervals, the items' states, cancel, another archive.
#include "core/ActivitySearch.h"
#include "core/RecordText.h"
#include "core/TimeText.h"
#include "decode/DecodePool.h"
#include "testing/TestSupport.h"
#include "window/Unit1.h"
#include "window/dialogs/ActivitySearchDialog.h"
#include "window/widgets/TimeLine.h"

#include <QAbstractButton>
#include <QAction>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSpinBox>
#include <QTreeWidget>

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
        Find<QComboBox>(*dialog, QStringLiteral("ActivityStretchCB"))->setCurrentIndex(1);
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
        QVERIFY(testsupport::OpenArchive(window, other.datPath(), other.indPath()).isEmpty());
        QVERIFY(!Item(window, "NextHitItem")->isEnabled());
        QVERIFY(
            Find<TimeLine>(window, QStringLiteral("TimeLine"))->Layer(QStringLiteral("activity")).empty());
        QVERIFY(noBoxes.seen().isEmpty());
    }
};

DATVIEW_VIEWER_TEST_MAIN(ActivityWindowTest)
#include "activity_window_test.moc"
