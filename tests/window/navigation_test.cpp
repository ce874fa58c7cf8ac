// Stepping, winding, bar clicks and playback through the real window: which
// record each event reaches, whether it is shown, which errors reach the box,
// and when playback stops.
#include "testing/TestSupport.h"
#include "window/Unit1.h"
#include "window/widgets/PictureWidget.h"

#include <QAbstractButton>
#include <QAction>
#include <QCheckBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProgressBar>
#include <QTimer>

#include <memory>

using testsupport::Click;
using testsupport::ClickBar;
using testsupport::Find;
using testsupport::LabelText;
using testsupport::ModalAnswers;
using testsupport::OffsetText;
using testsupport::PictureProblem;
using testsupport::Playing;
using testsupport::TempArchive;

namespace {

// Puts a real viewer window at a chosen record, fires one event or lets playback run, and compares
// the record, labels, picture, controls and message boxes with what the generated archive holds.
// The tables name an Event; StepTo and StartPlaybackFor set the scene, ForgetShown blanks the
// display, and Fire delivers the event, in that order, so that what is on screen afterwards comes
// from the event itself. Ticks are mostly called directly, so the test decides when they come,
// while a few tests wait for the real timer. A ModalAnswers object watches for boxes and has to
// exist before the event that may open one.
enum class Event { LRew, L1, R1, RRew, RevTick, RewTick, BarClick };

// ControlsProblem goes through these by object name; the one that differs from the rest is
// StopBut, which stays enabled during playback.
const QStringList kButtons = {QStringLiteral("LRewBut"), QStringLiteral("L1But"),   QStringLiteral("LRevBut"),
                              QStringLiteral("StopBut"), QStringLiteral("RRevBut"), QStringLiteral("R1But"),
                              QStringLiteral("RRewBut")};

samplegen::ArchiveOptions Small(int frames)
{
    return testsupport::SmallArchive(frames);
}

QAbstractButton *Button(const TViewer_Form &window, const QString &name)
{
    return Find<QAbstractButton>(window, name);
}
QProgressBar *Bar(const TViewer_Form &window)
{
    return Find<QProgressBar>(window, QStringLiteral("PB1"));
}
QTimer *Timer(const TViewer_Form &window, const char *name)
{
    return Find<QTimer>(window, QString::fromLatin1(name));
}

// Empty when the controls are as the playing (or stopped) state sets them.
QString ControlsProblem(const TViewer_Form &window, bool playing)
{
    // Collects each control that is off instead of stopping at the first, so a failure reads, for
    // example, "wrong state: L1But PB1". It applies to a window with an archive open: without one
    // the buttons are disabled even when stopped.
    QStringList wrong;
    for (const QString &name : kButtons) {
        // While stopped all seven buttons are expected to be enabled, StopBut among them; while
        // playing, StopBut alone.
        const bool expected = !playing || name == QLatin1String("StopBut");
        if (Button(window, name)->isEnabled() != expected)
            wrong << name;
    }
    // The bar and the N1 menu are enabled exactly when nothing plays, so being equal to the
    // playing flag is the wrong case.
    if (Bar(window)->isEnabled() == playing)
        wrong << QStringLiteral("PB1");
    if (Find<QMenu>(window, QStringLiteral("N1"))->menuAction()->isEnabled() == playing)
        wrong << QStringLiteral("N1");
    // The filter stays usable while playing.
    if (!Find<QCheckBox>(window, QStringLiteral("FiltrCB"))->isEnabled())
        wrong << QStringLiteral("FiltrCB");
    if (!Find<QLineEdit>(window, QStringLiteral("InputEd"))->isEnabled())
        wrong << QStringLiteral("InputEd");
    if (Playing(window) != playing)
        wrong << QStringLiteral("timers");
    return wrong.isEmpty() ? QString() : QStringLiteral("wrong state: ") + wrong.join(u' ');
}

// Forgets what is on screen, so a test sees whether the next event shows a record at all.
void ForgetShown(const TViewer_Form &window)
{
    // Clears just the offset label and the picture. The current index and Label2 stay, so a test
    // can still compare them afterwards.
    Find<QLabel>(window, QStringLiteral("Label1"))->clear();
    Find<PictureWidget>(window, QStringLiteral("Image1"))->Clear();
}

// From record 0, one record on at a time.
void StepTo(const TViewer_Form &window, int record)
{
    // R1But stays put on the last record, so a target past the end would leave the window there;
    // callers check CurrentIndex after the call.
    for (int i = 0; i < record; ++i)
        Click(window, "R1But");
}

// Playback is started by its button; the tick itself is called as the timer
// would, so the test decides exactly when it comes.
void StartPlaybackFor(const TViewer_Form &window, Event event)
{
    // For events other than the two ticks this does nothing, so a test can call it for any row.
    if (event == Event::RevTick)
        Click(window, "RRevBut");
    else if (event == Event::RewTick)
        Click(window, "LRevBut");
}

// Translates an event into the terms of testsupport::ReportsShowingError. Both ticks map to the
// same value, as the direction makes no difference to whether an error is reported.
testsupport::Reach ReachOf(Event event)
{
    using testsupport::Reach;
    switch (event) {
    case Event::LRew: return Reach::LRewBut;
    case Event::L1: return Reach::L1But;
    case Event::R1: return Reach::R1But;
    case Event::RRew: return Reach::RRewBut;
    case Event::RevTick:
    case Event::RewTick: return Reach::Tick;
    case Event::BarClick: return Reach::Bar;
    }
    // Reached just for a value outside the enum. Leaving out a default case lets the compiler warn
    // when an enumerator is added without a mapping.
    return Reach::Opening;
}

void Fire(TViewer_Form &window, Event event)
{
    switch (event) {
    case Event::LRew: Click(window, "LRewBut"); break;
    case Event::L1: Click(window, "L1But"); break;
    case Event::R1: Click(window, "R1But"); break;
    case Event::RRew: Click(window, "RRewBut"); break;
    // Calling the handler gives exactly one tick at once, whatever the timer's interval, and
    // leaves the timer itself running if playback was started.
    case Event::RevTick: window.RevTimerTimer(); break;
    case Event::RewTick: window.RewTimerTimer(); break;
    // Pixels count from 0, so width - 1 is the last one on the bar and stands for the last record.
    case Event::BarClick: ClickBar(window, Bar(window)->width() - 1); break;
    }
}

} // namespace

// Needed to pass these types through the data tables, where QFETCH reads them back out of a
// QVariant.
Q_DECLARE_METATYPE(Event)
Q_DECLARE_METATYPE(samplegen::FrameDamage)

class NavigationTest : public QObject {
    Q_OBJECT

private slots:
    void eventReachesRecord_data();
    void eventReachesRecord();
    void barClick_data();
    void barClick();
    void barClickWhilePlayingDoesNothing();
    void playbackStopsAtTheEnd_data();
    void playbackStopsAtTheEnd();
    void stopButtonEndsPlayback();
    void damagedFrame_data();
    void damagedFrame();
    void damagedFramesInARow();
    void filterSwitchedOnDuringPlayback();
    void recordCountReadAtEveryEvent();
    void playbackFollowsGrowingIndex();
    void emptyIndex_data();
    void emptyIndex();
};

// A row gives the event, the number of records, the record to start from, the record expected and
// whether playback goes on. With five records the starts 0, 2 and 4 cover both ends and the
// middle.
void NavigationTest::eventReachesRecord_data()
{
    QTest::addColumn<Event>("event");
    QTest::addColumn<int>("records");
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("expected");
    QTest::addColumn<bool>("playingAfter");

    // One record: every button and every tick shows record 0; a tick stops at once.
    QTest::newRow("1 record LRew") << Event::LRew << 1 << 0 << 0 << false;
    QTest::newRow("1 record L1") << Event::L1 << 1 << 0 << 0 << false;
    QTest::newRow("1 record R1") << Event::R1 << 1 << 0 << 0 << false;
    QTest::newRow("1 record RRew") << Event::RRew << 1 << 0 << 0 << false;
    QTest::newRow("1 record forward tick") << Event::RevTick << 1 << 0 << 0 << false;
    QTest::newRow("1 record backward tick") << Event::RewTick << 1 << 0 << 0 << false;

    QTest::newRow("first LRew") << Event::LRew << 5 << 0 << 0 << false;
    QTest::newRow("first L1 shows it again") << Event::L1 << 5 << 0 << 0 << false;
    QTest::newRow("first R1") << Event::R1 << 5 << 0 << 1 << false;
    QTest::newRow("first RRew") << Event::RRew << 5 << 0 << 4 << false;
    // A tick that moves leaves playback on, even when it arrives at an end. It is the next tick,
    // finding nowhere to go, that stops it.
    QTest::newRow("first forward tick") << Event::RevTick << 5 << 0 << 1 << true;
    QTest::newRow("first backward tick stops") << Event::RewTick << 5 << 0 << 0 << false;

    QTest::newRow("middle LRew") << Event::LRew << 5 << 2 << 0 << false;
    QTest::newRow("middle L1") << Event::L1 << 5 << 2 << 1 << false;
    QTest::newRow("middle R1") << Event::R1 << 5 << 2 << 3 << false;
    QTest::newRow("middle RRew") << Event::RRew << 5 << 2 << 4 << false;
    QTest::newRow("middle forward tick") << Event::RevTick << 5 << 2 << 3 << true;
    QTest::newRow("middle backward tick") << Event::RewTick << 5 << 2 << 1 << true;

    QTest::newRow("last LRew") << Event::LRew << 5 << 4 << 0 << false;
    QTest::newRow("last L1") << Event::L1 << 5 << 4 << 3 << false;
    QTest::newRow("last R1 shows it again") << Event::R1 << 5 << 4 << 4 << false;
    QTest::newRow("last RRew") << Event::RRew << 5 << 4 << 4 << false;
    QTest::newRow("last forward tick stops") << Event::RevTick << 5 << 4 << 4 << false;
    QTest::newRow("last backward tick") << Event::RewTick << 5 << 4 << 3 << true;
}

// Runs one event from one starting record and checks the state, the screen and the controls
// together, since a record could be selected without being drawn.
void NavigationTest::eventReachesRecord()
{
    QFETCH(Event, event);
    QFETCH(int, records);
    QFETCH(int, start);
    QFETCH(int, expected);
    QFETCH(bool, playingAfter);

    testsupport::OpenedArchive opened(Small(records));
    QVERIFY2(opened.ok(), qPrintable(opened.problem()));
    TViewer_Form &window = opened.window;
    TempArchive &archive = opened.archive;
    ModalAnswers noBoxes; // any error box is a failure, not a hang

    StepTo(window, start);
    // Makes sure the start is right, so that a failure further down can be put down to the event
    // and not to the steps before it.
    QCOMPARE(window.State().CurrentIndex, start);
    StartPlaybackFor(window, event);
    // Has to come after the steps, which draw records themselves. In a row such as "last R1 shows
    // it again" the index stays 4, and just the redrawn label and picture tell that the event did
    // anything.
    ForgetShown(window);
    Fire(window, event);

    QCOMPARE(window.State().CurrentIndex, expected);
    const samplegen::ArchiveRecord &record = archive.records().at(std::size_t(expected));
    // The index alone could be right while the record read from the file is another one; the
    // frame's offset identifies it.
    QCOMPARE(window.State().CurrentRecord.DatOffset(), record.datOffset);
    // Shown, not merely selected: also at an end, where the step is not refused.
    QCOMPARE(LabelText(window, "Label1"), OffsetText(record.datOffset));
    const QString picture = PictureProblem(window, expected);
    QVERIFY2(picture.isEmpty(), qPrintable(picture));
    const QString controls = ControlsProblem(window, playingAfter);
    QVERIFY2(controls.isEmpty(), qPrintable(controls));
    QVERIFY2(noBoxes.seen().isEmpty(), qPrintable(noBoxes.problems()));

    // Rows that leave playback on also test the way back: Stop must enable the controls again and
    // keep the record.
    if (playingAfter) {
        Click(window, "StopBut");
        const QString stopped = ControlsProblem(window, false);
        QVERIFY2(stopped.isEmpty(), qPrintable(stopped));
        QCOMPARE(window.State().CurrentIndex, expected); // stopping shows nothing
    }
}

// Places are given as words because the bar's width is known only once the window exists; barClick
// turns them into pixels.
void NavigationTest::barClick_data()
{
    QTest::addColumn<int>("records");
    QTest::addColumn<QString>("where");
    QTest::addColumn<Qt::MouseButton>("button");
    QTest::addColumn<int>("expected");

    QTest::newRow("left edge") << 5 << "left" << Qt::LeftButton << 0;
    QTest::newRow("right edge") << 5 << "right" << Qt::LeftButton << 4;
    // Odd counts keep count / 2 exact for the integer pixel w / 2 of an odd-width bar.
    QTest::newRow("half of 5") << 5 << "half" << Qt::LeftButton << 2;
    // On a bar 101 pixels wide w / 2 is 50, and 50 / 101 of 7 records is 3.47, so record 3. With 4
    // records the same pixel would give 1.98, record 1 instead of 2.
    QTest::newRow("half of 7") << 7 << "half" << Qt::LeftButton << 3;
    // The bar takes any of the three mouse buttons; the position alone decides.
    QTest::newRow("right button, right edge") << 5 << "right" << Qt::RightButton << 4;
    QTest::newRow("middle button, half") << 5 << "half" << Qt::MiddleButton << 2;
    // With a single record both edges lead to record 0, so the right edge must not run past the
    // end.
    QTest::newRow("one record, right edge") << 1 << "right" << Qt::LeftButton << 0;
    QTest::newRow("one record, left edge") << 1 << "left" << Qt::LeftButton << 0;
}

// Clicks the bar once while stopped and expects the record under the pixel to be selected and
// drawn, with the controls unchanged.
void NavigationTest::barClick()
{
    QFETCH(int, records);
    QFETCH(QString, where);
    QFETCH(Qt::MouseButton, button);
    QFETCH(int, expected);

    testsupport::OpenedArchive opened(Small(records));
    QVERIFY2(opened.ok(), qPrintable(opened.problem()));
    TViewer_Form &window = opened.window;
    TempArchive &archive = opened.archive;
    ModalAnswers noBoxes;

    // Start away from the target where there is room, so the click has to move.
    if (expected == 0)
        Click(window, "RRewBut");
    // Rows expecting record 0 have just been moved to the last record. The others start from
    // record 0, where opening leaves the window. With one record there is no room, and the redraw
    // is the evidence.
    ForgetShown(window);
    const int w = Bar(window)->width();
    // The right edge is w - 1, because pixel w lies outside the widget.
    const int x = where == QLatin1String("left") ? 0 : where == QLatin1String("right") ? w - 1 : w / 2;
    ClickBar(window, x, button);

    QCOMPARE(window.State().CurrentIndex, expected);
    QCOMPARE(LabelText(window, "Label1"), OffsetText(archive.records().at(std::size_t(expected)).datOffset));
    const QString picture = PictureProblem(window, expected);
    QVERIFY2(picture.isEmpty(), qPrintable(picture));
    const QString controls = ControlsProblem(window, false);
    QVERIFY2(controls.isEmpty(), qPrintable(controls));
    QVERIFY2(noBoxes.seen().isEmpty(), qPrintable(noBoxes.problems()));
}

// Clicks where the last record would be, so a bar that still listened during playback would jump
// from 0 to 4.
void NavigationTest::barClickWhilePlayingDoesNothing()
{
    testsupport::OpenedArchive opened(Small(5));
    QVERIFY2(opened.ok(), qPrintable(opened.problem()));
    TViewer_Form &window = opened.window;
    ModalAnswers noBoxes;

    Click(window, "RRevBut");
    ForgetShown(window);
    ClickBar(window, Bar(window)->width() - 1);

    // Index 0 and an empty label also show that no tick came in between; a tick would have moved
    // to record 1 and filled the label.
    QCOMPARE(window.State().CurrentIndex, 0);
    QCOMPARE(LabelText(window, "Label1"), QString());
    Click(window, "StopBut");
    QVERIFY2(noBoxes.seen().isEmpty(), qPrintable(noBoxes.problems()));
}

void NavigationTest::playbackStopsAtTheEnd_data()
{
    QTest::addColumn<bool>("forward");
    QTest::newRow("forward to the last record") << true;
    QTest::newRow("backward to the first record") << false;
}

// Plays six records from one end to the other on the real timer and checks the whole sequence, not
// just where it ends.
void NavigationTest::playbackStopsAtTheEnd()
{
    QFETCH(bool, forward);
    constexpr int kRecords = 6;
    const int first = forward ? 0 : kRecords - 1;
    const int last = forward ? kRecords - 1 : 0;
    // Forward runs from 0 to 5 in steps of 1, backward from 5 to 0 in steps of -1; the code below
    // is the same for both.
    const int step = forward ? 1 : -1;

    testsupport::OpenedArchive opened(Small(kRecords));
    QVERIFY2(opened.ok(), qPrintable(opened.problem()));
    TViewer_Form &window = opened.window;
    TempArchive &archive = opened.archive;
    ModalAnswers noBoxes;
    if (!forward)
        Click(window, "RRewBut");
    QCOMPARE(window.State().CurrentIndex, first);
    QList<int> barPositions; // one per record shown: the bar stands at each frame's offset
    // Connected after the jump to the last record, so that jump is not in the list. QProgressBar
    // emits valueChanged only for a new value, so the final tick, which shows the end record
    // again, adds no entry either.
    connect(Bar(window), &QProgressBar::valueChanged, this, [&](int value) { barPositions.append(value); });

    ForgetShown(window);
    Click(window, forward ? "RRevBut" : "LRevBut");
    // Starting shows nothing; the first tick does.
    QCOMPARE(LabelText(window, "Label1"), QString());
    QCOMPARE(window.State().CurrentIndex, first);
    QVERIFY(Timer(window, forward ? "RevTimer" : "RewTimer")->isActive());
    QString controls = ControlsProblem(window, true);
    QVERIFY2(controls.isEmpty(), qPrintable(controls));

    // Waits while the event loop delivers the timer's ticks; nothing in this test calls a tick
    // handler itself.
    QVERIFY(testsupport::WaitUntilStopped(window));

    QCOMPARE(window.State().CurrentIndex, last);
    QCOMPARE(LabelText(window, "Label1"), OffsetText(archive.records().at(std::size_t(last)).datOffset));
    const QString picture = PictureProblem(window, last);
    QVERIFY2(picture.isEmpty(), qPrintable(picture));
    controls = ControlsProblem(window, false);
    QVERIFY2(controls.isEmpty(), qPrintable(controls));
    QList<int> expected;
    // The starting record is left out: forward lists the offsets of records 1 to 5, backward those
    // of 4 down to 0. The loop ends at 6 or -1 before that index is used.
    for (int i = first + step; i != last + step; i += step)
        expected << int(archive.records().at(std::size_t(i)).datOffset);
    QCOMPARE(barPositions, expected); // every record once, in order, none skipped
    QVERIFY2(noBoxes.seen().isEmpty(), qPrintable(noBoxes.problems()));
}

// Stops playback in the middle of 20 records, far from either end, so the stop cannot be mistaken
// for the one at the end.
void NavigationTest::stopButtonEndsPlayback()
{
    testsupport::OpenedArchive opened(Small(20));
    QVERIFY2(opened.ok(), qPrintable(opened.problem()));
    TViewer_Form &window = opened.window;
    ModalAnswers noBoxes;
    // The user presses Stop right after the tick that shows record 3.
    QTimer *revTimer = Timer(window, "RevTimer");
    // Qt calls slots in the order they were connected, so the window's own slot, connected
    // earlier, has already shown the record when this one looks at the index.
    connect(revTimer, &QTimer::timeout, this, [&] {
        if (window.State().CurrentIndex == 3)
            Click(window, "StopBut");
    });

    Click(window, "RRevBut");
    // The ticks lead through records 1, 2 and 3, and the press of Stop inside the third one ends
    // the wait.
    QVERIFY(testsupport::WaitUntilStopped(window));
    QCOMPARE(window.State().CurrentIndex, 3);
    const QString controls = ControlsProblem(window, false);
    QVERIFY2(controls.isEmpty(), qPrintable(controls));
    // No tick may come after the stop: both timers are off, and pending events change nothing.
    QVERIFY(!revTimer->isActive());
    QVERIFY(!Timer(window, "RewTimer")->isActive());
    // Gives a tick that might still be queued the chance to be delivered; record 3 must stand
    // before and after.
    QCoreApplication::processEvents();
    QCOMPARE(window.State().CurrentIndex, 3);
    const QString picture = PictureProblem(window, 3);
    QVERIFY2(picture.isEmpty(), qPrintable(picture));
    QVERIFY2(noBoxes.seen().isEmpty(), qPrintable(noBoxes.problems()));
}

// In these rows start is always a good record, so there is a picture to keep. The neighbours 1 and
// 2 serve the single steps and ticks, the ends 0 and 3 the jumps and the bar.
void NavigationTest::damagedFrame_data()
{
    QTest::addColumn<samplegen::FrameDamage>("damage");
    QTest::addColumn<int>("damaged");
    QTest::addColumn<int>("start");
    QTest::addColumn<Event>("event");

    using samplegen::FrameDamage;
    // Four records; the event takes the window from `start` to `damaged`. Whether
    // the error shows in a box is the rule ReportsShowingError states.
    QTest::newRow("R1, not JPEG") << FrameDamage::NotJpeg << 2 << 1 << Event::R1;
    QTest::newRow("R1, past the end") << FrameDamage::PastEnd << 2 << 1 << Event::R1;
    QTest::newRow("L1, not JPEG") << FrameDamage::NotJpeg << 1 << 2 << Event::L1;
    QTest::newRow("RRew, not JPEG") << FrameDamage::NotJpeg << 3 << 1 << Event::RRew;
    QTest::newRow("RRew, past the end") << FrameDamage::PastEnd << 3 << 1 << Event::RRew;
    QTest::newRow("forward tick, not JPEG") << FrameDamage::NotJpeg << 2 << 1 << Event::RevTick;
    QTest::newRow("backward tick, past the end") << FrameDamage::PastEnd << 1 << 2 << Event::RewTick;
    // Record 0 is also the one shown on opening, so these two rows fail once before the event
    // under test; damagedFrame opens them in its own way.
    QTest::newRow("LRew, not JPEG") << FrameDamage::NotJpeg << 0 << 2 << Event::LRew;
    QTest::newRow("LRew, past the end") << FrameDamage::PastEnd << 0 << 2 << Event::LRew;
    QTest::newRow("bar click, not JPEG") << FrameDamage::NotJpeg << 3 << 1 << Event::BarClick;
    QTest::newRow("bar click, past the end") << FrameDamage::PastEnd << 3 << 1 << Event::BarClick;
    // Every row of these is decoded before the decoder fails: the picture must
    // still be the last good frame's, pixel for pixel.
    QTest::newRow("R1, fails at its end") << FrameDamage::FailsAtEnd << 2 << 1 << Event::R1;
    QTest::newRow("L1, fails at its end") << FrameDamage::FailsAtEnd << 1 << 2 << Event::L1;
    QTest::newRow("forward tick, fails at its end") << FrameDamage::FailsAtEnd << 2 << 1 << Event::RevTick;
    QTest::newRow("backward tick, fails at its end") << FrameDamage::FailsAtEnd << 1 << 2 << Event::RewTick;
    QTest::newRow("bar click, fails at its end") << FrameDamage::FailsAtEnd << 3 << 1 << Event::BarClick;
}

// Moves onto a damaged frame and checks both halves of the outcome: the index and offset go to the
// new record, while the picture and time remain those of the old one.
void NavigationTest::damagedFrame()
{
    QFETCH(samplegen::FrameDamage, damage);
    QFETCH(int, damaged);
    QFETCH(int, start);
    QFETCH(Event, event);
    // The start of the box's text; empty: no box.
    const QString error = damage == samplegen::FrameDamage::PastEnd ? QStringLiteral("Stream read error.")
                                                                    : QStringLiteral("JPEG error #");
    // An empty text stands for no box in the rest of the test: it decides whether an answer is
    // queued and how many boxes are counted.
    const QString box = testsupport::ReportsShowingError(ReachOf(event)) ? error : QString();

    samplegen::ArchiveOptions options = Small(4);
    // Damage is set by record number; the other three frames stay good.
    options.damage[damaged] = damage;
    TempArchive archive(options);
    QVERIFY2(archive.ok(), qPrintable(archive.error()));
    TViewer_Form window;
    if (damaged == 0) {
        // Opening shows record 0 and fails; after an earlier archive the
        // controls stay enabled and act on the new files.
        TempArchive previous(Small(4), QStringLiteral("previous"));
        QVERIFY2(previous.ok(), qPrintable(previous.error()));
        const QString problem = testsupport::OpenArchive(window, previous.datPath(), previous.indPath());
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
        // Opening takes two file dialogs, data file first and index second, and then the box for
        // the failed record 0. This object ends with the block, so its box is not counted with
        // those of the event.
        ModalAnswers answers;
        answers.acceptFile(archive.datPath()).acceptFile(archive.indPath()).closeBox();
        QVERIFY(testsupport::Trigger(window, QStringLiteral("DatFileSelect")));
        QVERIFY2(answers.finished(), qPrintable(answers.problems()));
    } else {
        const QString problem = testsupport::OpenArchive(window, archive.datPath(), archive.indPath());
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
    }
    ModalAnswers answers;
    // Counts from record 0 on both paths. After the failed opening the window stands at 0 of the
    // new files, and two steps lead to the good record 2.
    StepTo(window, start);
    QCOMPARE(window.State().CurrentIndex, start);
    QString picture = PictureProblem(window, start);
    QVERIFY2(picture.isEmpty(), qPrintable(picture));
    // Taken while the good frame is on screen, as Label2 must still read the same after the
    // failure.
    const QString goodTime = LabelText(window, "Label2");
    QVERIFY(!goodTime.isEmpty());
    const QImage goodPicture =
        window.ShownPicture().copy(); // a copy of its own: sharing would change nothing
    StartPlaybackFor(window, event);
    // Queued before the event, because Fire does not return while a box is open. Without a box
    // nothing is queued, and the count below must be 0.
    if (!box.isEmpty())
        answers.closeBox();

    Fire(window, event);

    QVERIFY2(answers.finished(), qPrintable(answers.problems()));
    QCOMPARE(answers.boxes().size(), box.isEmpty() ? 0 : 1);
    if (!box.isEmpty()) {
        const QString text = answers.boxes().at(0).text;
        // Just the beginning and the closing full stop are compared, since the rest of a JPEG
        // message depends on the damage.
        QVERIFY2(text.startsWith(box) && text.endsWith(u'.'), qPrintable(text));
    }
    // The offset moves on; the picture and the time label keep the last good frame.
    QCOMPARE(window.State().CurrentIndex, damaged);
    QCOMPARE(LabelText(window, "Label1"), OffsetText(archive.records().at(std::size_t(damaged)).datOffset));
    QCOMPARE(LabelText(window, "Label2"), goodTime);
    // Compared with record `start`, not `damaged`: the frame that failed must leave no trace. The
    // next check compares with the copy taken before the event.
    picture = PictureProblem(window, start);
    QVERIFY2(picture.isEmpty(), qPrintable(picture));
    QVERIFY(window.ShownPicture() == goodPicture);
    // A dropped error during playback does not stop it.
    const bool tick = event == Event::RevTick || event == Event::RewTick;
    // Expects playback to be still on after a tick and off after the other events.
    const QString controls = ControlsProblem(window, tick);
    QVERIFY2(controls.isEmpty(), qPrintable(controls));
    if (tick)
        Click(window, "StopBut");
}

// Steps over three bad frames and back again, to show that one failure does not spoil the picture
// kept through the next and that a good frame still decodes afterwards.
void NavigationTest::damagedFramesInARow()
{
    // Good, two that fail once every row is decoded, one that fails at once, good.
    samplegen::ArchiveOptions options = Small(5);
    options.damage[1] = samplegen::FrameDamage::FailsAtEnd;
    options.damage[2] = samplegen::FrameDamage::FailsAtEnd;
    options.damage[3] = samplegen::FrameDamage::NotJpeg;
    testsupport::OpenedArchive opened(options);
    QVERIFY2(opened.ok(), qPrintable(opened.problem()));
    TViewer_Form &window = opened.window;
    // Once loaded, a failed frame's bytes are what export writes.
    const auto holds = [&](int record) {
        // Compares lengths: the bytes held must be as long as the frame of the given record, even
        // though the picture shown belongs to another one.
        return window.State().JpegImage->Bytes().size() ==
               std::size_t(opened.archive.records().at(std::size_t(record)).frameSize);
    };
    // Record 0 is the last good frame for the whole way forward, so this copy is what records 1 to
    // 3 must leave on screen.
    const QImage first = window.ShownPicture().copy();
    QString picture = PictureProblem(window, 0);
    QVERIFY2(picture.isEmpty(), qPrintable(picture));

    // Steps drop the errors; every failed frame leaves the last good one.
    for (int record = 1; record <= 3; ++record) {
        Click(window, "R1But");
        QCOMPARE(window.State().CurrentIndex, record);
        QVERIFY2(window.ShownPicture() == first, qPrintable(QStringLiteral("at record %1").arg(record)));
        QVERIFY(holds(record));
    }
    // Record 4 is good and replaces the kept picture, so on the way back records 3 to 1 must show
    // this one instead.
    Click(window, "R1But");
    picture = PictureProblem(window, 4);
    QVERIFY2(picture.isEmpty(), qPrintable(picture));
    const QImage last = window.ShownPicture().copy();
    for (int record = 3; record >= 1; --record) {
        Click(window, "L1But");
        QCOMPARE(window.State().CurrentIndex, record);
        QVERIFY2(window.ShownPicture() == last, qPrintable(QStringLiteral("back at record %1").arg(record)));
        QVERIFY(holds(record));
    }
    // The last step reaches record 0, which must decode to the same pixels as before the six
    // failures.
    Click(window, "L1But");
    QVERIFY(window.ShownPicture() == first);
    QVERIFY(holds(0));
}

// Turns the input filter on in mid-playback and follows which records are drawn: the position
// moves through all of them, the picture only through those of the chosen input.
void NavigationTest::filterSwitchedOnDuringPlayback()
{
    samplegen::ArchiveOptions options = Small(8);
    // Records of two inputs give the filter something to hold back; the check below confirms that
    // record 1 belongs to input 2.
    options.inputs = 2;
    testsupport::OpenedArchive opened(options);
    QVERIFY2(opened.ok(), qPrintable(opened.problem()));
    TViewer_Form &window = opened.window;
    const auto &records = opened.archive.records();
    ModalAnswers noBoxes;

    Click(window, "RRevBut");
    window.RevTimerTimer();
    QCOMPARE(window.State().CurrentIndex, 1);
    QCOMPARE(records.at(1).inputNo, 2);
    QString picture = PictureProblem(window, 1);
    QVERIFY2(picture.isEmpty(), qPrintable(picture));

    // Switched on while playing, with the controls the user has.
    auto *filterBox = Find<QCheckBox>(window, QStringLiteral("FiltrCB"));
    QTest::mouseClick(filterBox, Qt::LeftButton);
    QVERIFY(filterBox->isChecked());
    auto *inputField = Find<QLineEdit>(window, QStringLiteral("InputEd"));
    // Selecting the text first makes the typed 2 replace it; otherwise it would be added to the
    // digit already there.
    inputField->selectAll();
    QTest::keyClick(inputField, Qt::Key_2);
    QCOMPARE(inputField->text(), QStringLiteral("2"));
    // The filter takes effect as the digit is typed, with no Enter and no tick needed.
    QCOMPARE(window.State().FilterInput, 2);
    QVERIFY(Playing(window));

    // Holds the last record that should have been drawn. It starts at 1, which is on screen
    // already and comes from the chosen input.
    int drawn = 1;
    for (int i = 2; i <= 7; ++i) {
        window.RevTimerTimer();
        // The index and offset advance on every tick, whether or not the filter lets the record
        // through.
        QCOMPARE(window.State().CurrentIndex, i);
        QCOMPARE(LabelText(window, "Label1"), OffsetText(records.at(std::size_t(i)).datOffset));
        if (records.at(std::size_t(i)).inputNo == 2)
            drawn = i;
        picture = PictureProblem(window, drawn);
        QVERIFY2(picture.isEmpty(), qPrintable(QStringLiteral("after record %1: ").arg(i) + picture));
        // The time label goes with the drawn frame, so it keeps naming input 2 while a record of
        // the other input is current.
        QVERIFY2(LabelText(window, "Label2").endsWith(QStringLiteral("Вход 2")),
                 qPrintable(LabelText(window, "Label2")));
    }
    // Ending at 7 shows that the filter let later records through too, so the loop did not just
    // compare with record 1 all along.
    QCOMPARE(drawn, 7);
    Click(window, "StopBut");
    QVERIFY2(noBoxes.seen().isEmpty(), qPrintable(noBoxes.problems()));
}

// Shortens the index behind the open window and checks that the navigation goes by the new length,
// with no reopening.
void NavigationTest::recordCountReadAtEveryEvent()
{
    testsupport::OpenedArchive opened(Small(6));
    QVERIFY2(opened.ok(), qPrintable(opened.problem()));
    TViewer_Form &window = opened.window;
    TempArchive &archive = opened.archive;
    ModalAnswers noBoxes;

    // The index shrinks to three whole records and a part of a fourth.
    QVERIFY(QFile::resize(archive.indPath(), 3 * 51 + 10));
    // Record 2 is now the last; a count remembered from opening would lead to record 5.
    Click(window, "RRewBut");
    QCOMPARE(window.State().CurrentIndex, 2);
    Click(window, "R1But");
    QCOMPARE(window.State().CurrentIndex, 2);
    // Going back to record 0 first makes sure that the click has to move, as the window was
    // already at the expected record.
    Click(window, "LRewBut");
    ClickBar(window, Bar(window)->width() - 1);
    QCOMPARE(window.State().CurrentIndex, 2);
    QCOMPARE(LabelText(window, "Label1"), OffsetText(archive.records().at(2).datOffset));
    const QString picture = PictureProblem(window, 2);
    QVERIFY2(picture.isEmpty(), qPrintable(picture));
    QVERIFY2(noBoxes.seen().isEmpty(), qPrintable(noBoxes.problems()));
}

void NavigationTest::playbackFollowsGrowingIndex()
{
    // As an archive still being recorded: the index holds three records when
    // playback starts, and three more arrive while it plays.
    std::vector<samplegen::ArchiveRecord> all;
    testsupport::OpenedArchive opened(Small(6), [&all](TViewer_Form &, TempArchive &archive) {
        // The full list is copied before the index is cut to its first three records, so that it
        // can be written back whole later.
        all = archive.records();
        archive.rewriteIndex({all.begin(), all.begin() + 3});
    });
    QVERIFY2(opened.ok(), qPrintable(opened.problem()));
    TViewer_Form &window = opened.window;
    TempArchive &archive = opened.archive;
    ModalAnswers noBoxes;

    Click(window, "RRevBut");
    // Two ticks lead to record 2, the last of the three. Playback is still on, because just a tick
    // that finds no further record ends it.
    window.RevTimerTimer();
    window.RevTimerTimer();
    QCOMPARE(window.State().CurrentIndex, 2);
    // Has to happen before the next tick, which would otherwise find the end at record 2 and stop.
    QVERIFY(archive.rewriteIndex(all));
    for (int record = 3; record <= 5; ++record) {
        window.RevTimerTimer();
        QCOMPARE(window.State().CurrentIndex, record);
        // Holds for record 5 as well: arriving at the last record does not end playback yet.
        QVERIFY(Playing(window));
        const QString picture = PictureProblem(window, record);
        QVERIFY2(picture.isEmpty(), qPrintable(picture));
    }
    window.RevTimerTimer(); // past the new end
    QCOMPARE(window.State().CurrentIndex, 5);
    QVERIFY(!Playing(window));
    QVERIFY2(noBoxes.seen().isEmpty(), qPrintable(noBoxes.problems()));
}

// Makes two rows for each button and tick, one for a window that never had an index and one for an
// index that lost its records while open.
void NavigationTest::emptyIndex_data()
{
    QTest::addColumn<bool>("opened"); // false: a new window, no index ever opened
    QTest::addColumn<Event>("event");

    const std::pair<const char *, Event> events[] = {
        {"LRew", Event::LRew},
        {"L1", Event::L1},
        {"R1", Event::R1},
        {"RRew", Event::RRew},
        {"forward tick", Event::RevTick},
        {"backward tick", Event::RewTick},
    };
    for (const auto &[name, event] : events) {
        // addRow formats the name like printf, so both rows of an event carry the same ending,
        // such as "no index, LRew".
        QTest::addRow("no index, %s", name) << false << event;
        QTest::addRow("index emptied, %s", name) << true << event;
    }
    // The bar gets no row without an index, since it is disabled then and the test has no handler
    // to call in its place.
    QTest::newRow("index emptied, bar click") << true << Event::BarClick;
}

// Has two separate paths: without an archive the handlers are called directly and the function
// returns early; with one, the index is cut down and the event is fired as in the other tests.
void NavigationTest::emptyIndex()
{
    QFETCH(bool, opened);
    QFETCH(Event, event);

    TempArchive archive(Small(4));
    QVERIFY2(archive.ok(), qPrintable(archive.error()));
    TViewer_Form window;

    if (!opened) {
        ModalAnswers noBoxes;
        // The buttons are disabled here, so the handlers are called as their signals would.
        switch (event) {
        case Event::LRew: window.LRewButClick(); break;
        case Event::L1: window.L1ButClick(); break;
        case Event::R1: window.R1ButClick(); break;
        case Event::RRew: window.RRewButClick(); break;
        case Event::RevTick: window.RevTimerTimer(); break;
        case Event::RewTick: window.RewTimerTimer(); break;
        case Event::BarClick: QFAIL("the bar takes no clicks without an archive"); break;
        }
        // Nothing may have changed from a new window: index 0, no text, no picture, no playback
        // and the controls still disabled.
        QCOMPARE(window.State().CurrentIndex, 0);
        QCOMPARE(LabelText(window, "Label1"), QString());
        QVERIFY(window.ShownPicture().isNull());
        for (const QString &name : kButtons)
            QVERIFY2(!Button(window, name)->isEnabled(), qPrintable(name));
        QVERIFY(!Bar(window)->isEnabled());
        // Also covers the two tick rows, where a handler was called although no timer was running.
        QVERIFY(!Playing(window));
        QVERIFY2(noBoxes.seen().isEmpty(), qPrintable(noBoxes.problems()));
        return;
    }

    const QString problem = testsupport::OpenArchive(window, archive.datPath(), archive.indPath());
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    ModalAnswers noBoxes;
    // The steps and the start of playback need the whole index, so they come before it is cut.
    StepTo(window, 2);
    StartPlaybackFor(window, event);
    // Less than one whole record is left.
    QVERIFY(QFile::resize(archive.indPath(), 50));
    ForgetShown(window);

    Fire(window, event);

    // With no record to go to, the window keeps record 2 as its current one and draws nothing, so
    // the screen blanked above stays blank.
    QCOMPARE(window.State().CurrentIndex, 2);
    QCOMPARE(window.State().CurrentRecord.DatOffset(), archive.records().at(2).datOffset);
    QCOMPARE(LabelText(window, "Label1"), QString());
    QVERIFY(window.ShownPicture().isNull());
    // A tick that finds no whole record ends playback, as a tick at an end does.
    const QString controls = ControlsProblem(window, false);
    QVERIFY2(controls.isEmpty(), qPrintable(controls));
    QVERIFY2(noBoxes.seen().isEmpty(), qPrintable(noBoxes.problems()));
}

// The class uses Q_OBJECT in a source file, so the output of moc is included below, after the
// class is complete.
DATVIEW_VIEWER_TEST_MAIN(NavigationTest)
#include "navigation_test.moc"
