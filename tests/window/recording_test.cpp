// A folder of pairs opened as one recording in the real window: the order of
// the pairs, stepping and playing across a boundary both ways, Label1 and PB1,
// the filter across a boundary, going to a time in the second pair, the files
// left out, and one pair found opening as that pair.
#include "core/BarMapping.h"
#include "testing/TestSupport.h"
#include "tools/SampleArchive.h"
#include "window/Unit1.h"
#include "window/widgets/TimeLine.h"

#include <QAction>
#include <QCheckBox>
#include <QDateTimeEdit>
#include <QDir>
#include <QFile>
#include <QHelpEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QProgressBar>
#include <QTemporaryDir>
#include <QToolTip>

#include <cmath>
#include <map>

using testsupport::Click;
using testsupport::Find;
using testsupport::LabelText;
using testsupport::ModalAnswers;
using testsupport::PictureProblem;

namespace {

// One recording of 12 frames in three pairs of four. The first pair in time
// is named z.dat, so the order of the names is not the order of the pairs.
struct Recording {
    // QVERIFY merely returns from the function it stands in, so a failure in this constructor
    // could not end the test. The outcome goes into ok instead, and a test that uses a Recording
    // checks it before opening anything.
    explicit Recording(int inputs = 1)
    {
        samplegen::ArchiveOptions options = testsupport::SmallArchive(12);
        options.inputs = inputs;
        // Cuts the 12 records into rec_01, rec_02 and rec_03. The returned vectors are the
        // expectations the tests compare with, and pairs[0] stays the earliest pair after its
        // files are renamed below.
        pairs = samplegen::WritePairs(QFile::encodeName(dir.path()).toStdString(), "rec", options, 3);
        // Data file and index are matched by base name, so both have to be renamed or z.dat would
        // be left without its index. By name z.dat would come last, yet by time it holds records 0
        // to 3, which shows up any ordering by name.
        ok = QFile::rename(dir.filePath(QStringLiteral("rec_01.dat")),
                           dir.filePath(QStringLiteral("z.dat"))) &&
             QFile::rename(dir.filePath(QStringLiteral("rec_01.IND")), dir.filePath(QStringLiteral("z.IND")));
    }
    QString path(const char *name) const { return dir.filePath(QString::fromLatin1(name)); }
    qint64 size(const char *name) const { return QFileInfo(path(name)).size(); }
    // The offset of record `local` of pair p (0: z.dat) as written.
    qint64 offset(std::size_t p, int local) const
    {
        return pairs.at(p).at(static_cast<std::size_t>(local)).datOffset;
    }
    // Owns the folder: the files are deleted when the Recording goes out of scope, so it has to
    // live for as long as a test reads them.
    QTemporaryDir dir;
    std::vector<std::vector<samplegen::ArchiveRecord>> pairs;
    bool ok = false;
};

// Delivers a drag onto the window and drops it there, as a file manager would.
bool Drop(TViewer_Form &window, const QList<QUrl> &urls)
{
    // Both events keep a pointer to this object rather than a copy, so it has to outlive the two
    // sendEvent calls.
    QMimeData data;
    data.setUrls(urls);
    const QPoint at(window.width() / 2, window.height() / 3);
    // The enter event goes first because a real drop reaches only a target that accepted the drag.
    // A refusal here returns false and no drop is sent.
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    // sendEvent delivers synchronously, so the accepted flag can be read straight after it. Work
    // the window posts for later has not run by then, and callers process events before looking at
    // the state.
    QApplication::sendEvent(&window, &enter);
    if (!enter.isAccepted())
        return false;
    QDropEvent drop(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&window, &drop);
    return drop.isAccepted();
}

// Label1's text while a recording of several pairs is open: it names the data file the current
// record lies in. A single pair has the same text without the name, as onePairOpensAsThatPair
// checks.
QString Offset(const char *file, qint64 offset)
{
    return QStringLiteral("Смещение в DAT файле %1 = %2").arg(QString::fromLatin1(file)).arg(offset);
}

} // namespace

// Qt Test runs the private slots in the order declared, and calls a slot named with _data first to
// supply the rows of its namesake. Each test builds its own folder and window, so no state passes
// from one to the next.
class RecordingTest : public QObject {
    Q_OBJECT

private slots:
    void stepsAcrossPairs_data();
    void stepsAcrossPairs();
    void playsAcrossPairs();
    void filterAcrossPairs();
    void goesToATimeInTheSecondPair();
    void namesWhatIsLeftOut();
    void onePairOpensAsThatPair();
    void dropsAFolder();
    void stripMarksEachPair();
    void stripHasLanesPerSystem();
    void gridLooksBackAcrossPairs();
    void badInput_data();
    void badInput();
};

// Each row starts from a newly opened recording at record 0 and clicks its buttons in turn. With
// four records to a pair, record = 4 * pair + localIndex: the last row goes to 11, then back four
// to 7, which is pair 1, place 3.
void RecordingTest::stepsAcrossPairs_data()
{
    QTest::addColumn<QStringList>("buttons");
    QTest::addColumn<int>("record");
    QTest::addColumn<QString>("file");   // Label1's data file
    QTest::addColumn<int>("localIndex"); // the record's place in its pair
    QTest::newRow("opened") << QStringList() << 0 << "z.dat" << 0;
    QTest::newRow("the last of the first pair")
        << QStringList{"R1But", "R1But", "R1But"} << 3 << "z.dat" << 3;
    QTest::newRow("over the boundary")
        << QStringList{"R1But", "R1But", "R1But", "R1But"} << 4 << "rec_02.dat" << 0;
    QTest::newRow("and back") << QStringList{"R1But", "R1But", "R1But", "R1But", "L1But"} << 3 << "z.dat"
                              << 3;
    QTest::newRow("wound to the end") << QStringList{"RRewBut"} << 11 << "rec_03.dat" << 3;
    QTest::newRow("back over the second boundary")
        << QStringList{"RRewBut", "L1But", "L1But", "L1But", "L1But"} << 7 << "rec_02.dat" << 3;
}

void RecordingTest::stepsAcrossPairs()
{
    QFETCH(QStringList, buttons);
    QFETCH(int, record);
    QFETCH(QString, file);
    QFETCH(int, localIndex);
    Recording recording;
    QVERIFY(recording.ok);
    TViewer_Form window;
    window.show();
    window.OpenRecording({recording.dir.path()});
    // Folder tells a recording of several pairs from a single pair opened from a folder, where it
    // stays false.
    QVERIFY(window.State().Folder);
    QCOMPARE(window.State().Archive().Count(), 12);
    for (const QString &button : buttons)
        QVERIFY(Click(window, button));
    QCOMPARE(window.State().CurrentIndex, record);
    // PictureProblem returns an empty string when the picture is that of the given record, and
    // otherwise a description, which is passed on as the failure message.
    QVERIFY2(PictureProblem(window, record).isEmpty(), qPrintable(PictureProblem(window, record)));
    // Turns the expected file name into the pair's place in time, the index that Recording::offset
    // takes: z.dat is 0, rec_02.dat 1 and rec_03.dat 2.
    const std::size_t pair = file == "z.dat" ? 0 : file == "rec_02.dat" ? 1 : 2;
    const qint64 offset = recording.offset(pair, localIndex);
    QCOMPARE(LabelText(window, QStringLiteral("Label1")), Offset(file.toLatin1().constData(), offset));
    // The bar: the data files end to end, in the recording's order.
    const qint64 before = file == "z.dat"        ? 0
                          : file == "rec_02.dat" ? recording.size("z.dat")
                                                 : recording.size("z.dat") + recording.size("rec_02.dat");
    const qint64 total =
        recording.size("z.dat") + recording.size("rec_02.dat") + recording.size("rec_03.dat");
    // The expected range and value come from the same mapping function the program's core
    // provides, so this checks which total and position the window feeds into it, not the scaling
    // itself.
    const BarRange bar = BarRangeFor(total, before + offset);
    QProgressBar *pb1 = Find<QProgressBar>(window, QStringLiteral("PB1"));
    QCOMPARE(pb1->maximum(), bar.maximum);
    QCOMPARE(pb1->value(), bar.value);
}

void RecordingTest::playsAcrossPairs()
{
    Recording recording;
    QVERIFY(recording.ok);
    TViewer_Form window;
    window.show();
    window.OpenRecording({recording.dir.path()});
    std::vector<std::int64_t> shown;
    // Connected after the recording is open, so the showing of record 0 on opening is not
    // collected and the list begins with record 1.
    connect(&window, &TViewer_Form::FrameShown, &window, [&](std::int64_t i) { shown.push_back(i); });
    // Plays forward from record 0 until playback stops by itself at the last record. The click
    // back below must wait for that, or the two runs would mix in the list.
    QVERIFY(Click(window, QStringLiteral("RRevBut")));
    QVERIFY(testsupport::WaitUntilStopped(window));
    QCOMPARE(window.State().CurrentIndex, 11);
    QVERIFY(Click(window, QStringLiteral("LRevBut")));
    QVERIFY(testsupport::WaitUntilStopped(window));
    QCOMPARE(window.State().CurrentIndex, 0);
    // Every record once each way, the ends shown once more as playback stops there.
    std::vector<std::int64_t> expected;
    // The whole list is 1 to 11, 11 again, 10 down to 0, and 0 again: 24 entries. A record skipped
    // or repeated at the boundaries 3/4 or 7/8 would break the equality.
    for (int i = 1; i <= 11; ++i)
        expected.push_back(i);
    expected.push_back(11);
    for (int i = 10; i >= 0; --i)
        expected.push_back(i);
    expected.push_back(0);
    QCOMPARE(shown, expected);
}

void RecordingTest::filterAcrossPairs()
{
    Recording recording(3); // inputs 1, 2, 3, 1, ...: record 3 is input 1, record 4 input 2
    QVERIFY(recording.ok);
    TViewer_Form window;
    window.show();
    window.OpenRecording({recording.dir.path()});
    QVERIFY(Click(window, QStringLiteral("R1But")));
    QVERIFY(Click(window, QStringLiteral("R1But")));
    QVERIFY(Click(window, QStringLiteral("R1But"))); // record 3, input 1, the first pair's last
    // Ticked while record 3 is current, so input 1 is the one the filter lets through from here
    // on.
    Find<QCheckBox>(window, QStringLiteral("FiltrCB"))->setChecked(true);
    QVERIFY(Click(window, QStringLiteral("R1But"))); // record 4, input 2: passed by
    // The position moves on although the picture does not: the current index is 4 while record 3
    // stays on screen. Label1 follows the position, so it already names the second pair's file.
    QCOMPARE(window.State().CurrentIndex, 4);
    QVERIFY(PictureProblem(window, 3).isEmpty());
    QCOMPARE(LabelText(window, QStringLiteral("Label1")), Offset("rec_02.dat", 0));
    // This click passes by record 5, which is input 3, and the next one reaches record 6, where 6
    // % 3 = 0 gives input 1 again.
    QVERIFY(Click(window, QStringLiteral("R1But")));
    QVERIFY(Click(window, QStringLiteral("R1But"))); // record 6, input 1: shown
    QVERIFY2(PictureProblem(window, 6).isEmpty(), qPrintable(PictureProblem(window, 6)));
}

void RecordingTest::goesToATimeInTheSecondPair()
{
    Recording recording;
    QVERIFY(recording.ok);
    TViewer_Form window;
    window.show();
    window.OpenRecording({recording.dir.path()});
    ModalAnswers answers;
    // The handler has to be in place before the menu item is triggered, because the modal dialog
    // holds up the Trigger call until something closes it.
    answers.handle([](QDialog &dialog) {
        // Record 6 is stamped 14:07:15, six seconds after the first.
        dialog.findChild<QDateTimeEdit *>(QStringLiteral("TimeEd"))
            ->setDateTime(QDateTime(QDate(2004, 3, 5), QTime(14, 7, 15), Qt::UTC));
        dialog.accept();
    });
    QVERIFY(testsupport::Trigger(window, QStringLiteral("GoToTimeItem")));
    QVERIFY2(answers.finished(), qPrintable(answers.problems()));
    QCOMPARE(window.State().CurrentIndex, 6);
    QVERIFY2(PictureProblem(window, 6).isEmpty(), qPrintable(PictureProblem(window, 6)));
    // Record 6 is the third record of the second pair, hence pair 1, place 2. The label must give
    // the offset within rec_02.dat, not within the whole recording.
    QCOMPARE(LabelText(window, QStringLiteral("Label1")), Offset("rec_02.dat", recording.offset(1, 2)));
}

void RecordingTest::namesWhatIsLeftOut()
{
    Recording recording;
    QVERIFY(recording.ok);
    // The contents of these files do not matter: lone.dat is turned down for having no index file,
    // and two.dat for having two that could both be its index.
    QVERIFY(testsupport::WriteBytes(recording.path("lone.dat"), QByteArray(10, 'x')));
    QVERIFY(testsupport::WriteBytes(recording.path("two.dat"), QByteArray(10, 'x')));
    QVERIFY(testsupport::WriteBytes(recording.path("two.IN1"), QByteArray()));
    QVERIFY(testsupport::WriteBytes(recording.path("two.IN2"), QByteArray()));
    // Another program holds this pair: it is left out with the error opening it gives.
    testsupport::FileLock held(recording.path("rec_03.IND"));
    QVERIFY(held.locked());
    TViewer_Form window;
    window.show();
    ModalAnswers answers;
    // Set up before OpenRecording, which would otherwise wait on the message box with nobody to
    // close it.
    answers.closeBox();
    window.OpenRecording({recording.dir.path()});
    QVERIFY2(answers.finished(), qPrintable(answers.problems()));
    QCOMPARE(answers.boxes().size(), 1);
    QCOMPARE(answers.boxes().front().objectName, QStringLiteral("RecordingLeftOutBox"));
    // One box reports all the files left out, a line for each with its own reason. The two data
    // files without a clear index come first, then the pair that failed to open, with the full
    // path of the locked file.
    QCOMPARE(answers.boxes().front().text,
             QStringLiteral("Не открыты файлы записи:\nlone.dat: нет индексного файла\n"
                            "two.dat: несколько индексных файлов (two.IN1, two.IN2)\n"
                            "rec_03.dat: Cannot open file ") +
                 recording.path("rec_03.IND"));
    // The rest opens: two pairs, eight records.
    QCOMPARE(window.State().Archive().Count(), 8);
    // Goes to the last record. With rec_03 left out that is record 7, the last of rec_02.dat, so
    // the pairs that did open still form one continuous recording.
    QVERIFY(Click(window, QStringLiteral("RRewBut")));
    QVERIFY(PictureProblem(window, 7).isEmpty());
}

// A folder holding one pair must give the same state as opening that pair directly: Folder is
// false, DatFileName is the pair's data file, and Label1 has the wording without a file name.
void RecordingTest::onePairOpensAsThatPair()
{
    QTemporaryDir dir;
    samplegen::WritePairs(QFile::encodeName(dir.path()).toStdString(), "one", testsupport::SmallArchive(3),
                          1);
    TViewer_Form window;
    window.show();
    window.OpenRecording({dir.path()});
    QVERIFY(!window.State().Folder);
    QCOMPARE(window.State().DatFileName, dir.filePath(QStringLiteral("one_01.dat")));
    QCOMPARE(LabelText(window, QStringLiteral("Label1")), QStringLiteral("Смещение в DAT файле = 0"));
}

void RecordingTest::dropsAFolder()
{
    Recording recording;
    QVERIFY(recording.ok);
    TViewer_Form window;
    window.show();
    QVERIFY(Drop(window, {QUrl::fromLocalFile(recording.dir.path())}));
    // Runs what the drop may have posted to the event loop, so the state below is the one after
    // opening.
    QCoreApplication::processEvents();
    QCOMPARE(window.State().Archive().Count(), 12);
    // DatFileName is the data file of the current record. Record 0 is current after opening, so it
    // names the earliest pair and not the first by name.
    QCOMPARE(window.State().DatFileName, recording.path("z.dat"));
    // Several data files, by name.
    QVERIFY(Drop(window, {QUrl::fromLocalFile(recording.path("rec_03.dat")),
                          QUrl::fromLocalFile(recording.path("rec_02.dat"))}));
    QCoreApplication::processEvents();
    // The later pair was dropped first in the list, yet rec_02.dat must open first. A count of 8
    // rather than 20 shows that the drop replaced the open recording instead of adding to it.
    QCOMPARE(window.State().Archive().Count(), 8);
    QCOMPARE(window.State().DatFileName, recording.path("rec_02.dat"));
}

void RecordingTest::stripMarksEachPair()
{
    Recording recording;
    QVERIFY(recording.ok);
    TViewer_Form window;
    window.show();
    window.OpenRecording({recording.dir.path()});
    TimeLine *strip = Find<TimeLine>(window, QStringLiteral("TimeLine"));
    Find<QAction>(window, QStringLiteral("TimelineItem"))->setChecked(true);
    // The strip gathers its summary after the action is ticked, not at once, so lanes, counts and
    // pixels can be read only when Building() turns false. The wait gives up after 20 seconds.
    QVERIFY(QTest::qWaitFor([&] { return !strip->Building(); }, 20000));
    // One lane: a single input of a single system, across all three pairs.
    QCOMPARE(strip->Summary().LanesPresent(), 1u);
    QCOMPARE(strip->Summary().Records(), 12);
    // The pairs begin at records 0, 4 and 8: 14:07:09, :13 and :17 over a strip of 11 seconds.
    const QImage image = testsupport::Grab(*strip);
    const int plot = strip->PlotWidth();
    int last = -1;
    const char *names[] = {"z.dat", "rec_02.dat", "rec_03.dat"};
    for (std::size_t pair = 0; pair < 3; ++pair) {
        const int x = strip->PairTickX(pair);
        // The pair begins 4 * pair seconds into the 11 between the first and last stamps, scaled
        // to the plot and shifted past the labels. With a plot 1000 pixels wide the ticks fall at
        // 0, 363 and 727. The limit of plot - 1 keeps a moment at the very end inside the plot.
        const int expected =
            TimeLine::kLabelWidth + std::min(int(std::floor(4.0 * pair / 11 * plot)), plot - 1);
        QCOMPARE(x, expected);
        // Ticks must lie strictly further right for each later pair. Starting last at -1 lets the
        // first tick pass at any valid position.
        QVERIFY(x > last);
        last = x;
        QCOMPARE(QColor(image.pixel(x, 1)), TimeLine::kPairTick);
        const QPoint at(x, 2);
        // Sent by hand, as no pointer hovers over the strip in a test. The point lies on the tick
        // itself, so the tooltip must be the pair's file name and nothing else.
        QHelpEvent event(QEvent::ToolTip, at, strip->mapToGlobal(at));
        QApplication::sendEvent(strip, &event);
        QCOMPARE(QToolTip::text(), QString::fromLatin1(names[pair]));
        // The tooltip is shared by the whole application, so it is put away before the next pair's
        // text is checked.
        QToolTip::hideText();
    }
    // One pair: no ticks.
    QTemporaryDir one;
    samplegen::WritePairs(QFile::encodeName(one.path()).toStdString(), "one", testsupport::SmallArchive(3),
                          1);
    window.OpenRecording({one.path()});
    // -1 stands for no tick. It also shows that the three ticks of the recording opened before are
    // gone.
    QCOMPARE(strip->PairTickX(0), -1);
}

void RecordingTest::stripHasLanesPerSystem()
{
    // Two recorders, systems 1 and 5, inputs 1 and 2 each: every second pair is system 5's.
    QTemporaryDir dir;
    samplegen::ArchiveOptions options = testsupport::SmallArchive(16);
    options.inputs = 2;
    // Four pairs of four records, with no overlap in time. Inputs alternate within a pair, so each
    // of the four system and input combinations gets 2 records from each of its two pairs, 4 in
    // all.
    const auto pairs =
        samplegen::WritePairs(QFile::encodeName(dir.path()).toStdString(), "rec", options, 4, 0, 5);
    std::map<QString, std::uint32_t> written; // "system/input" -> records, from the fixture
    for (const auto &pair : pairs)
        for (const auto &record : pair)
            ++written[QStringLiteral("%1/%2").arg(record.systemNo).arg(record.inputNo)];
    QCOMPARE(int(written.size()), 4);
    TViewer_Form window;
    window.show();
    window.OpenRecording({dir.path()});
    TimeLine *strip = Find<TimeLine>(window, QStringLiteral("TimeLine"));
    Find<QAction>(window, QStringLiteral("TimelineItem"))->setChecked(true);
    QVERIFY(QTest::qWaitFor([&] { return !strip->Building(); }, 20000));
    testsupport::Settle();
    // Top to bottom: system 1's inputs, then system 5's, each labelled "s/k", each with its records.
    const timeline::TimelineSummary &summary = strip->Summary();
    QStringList labels;
    int lastTop = -1;
    for (const int lane : summary.LaneOrder()) {
        // LaneOrder gives lane numbers from top to bottom, so each lane's top edge must lie below
        // the one before.
        QVERIFY(strip->LaneTop(lane) > lastTop);
        lastTop = strip->LaneTop(lane);
        labels << strip->LaneLabel(lane);
        // A lane's records are spread over the strip's columns by time. Their sum must equal what
        // the fixture wrote, so no record is lost or counted twice between columns.
        std::uint32_t counted = 0;
        for (int column = 0; column < summary.Columns(); ++column)
            counted += summary.Count(lane, column);
        // Looking up an unknown label here would insert a zero rather than fail. The comparison of
        // the label list after the loop is what catches a wrong label.
        QCOMPARE(counted, written[strip->LaneLabel(lane)]);
    }
    QCOMPARE(labels, QStringList({"1/1", "1/2", "5/1", "5/2"}));
    QCOMPARE(strip->height(), TimeLine::kRulerHeight + 4 * TimeLine::kLaneHeight);
    // System 5's input 2 records in the second and fourth pairs only: white over the first.
    const int lane = summary.LaneOrder()[3];
    // The moment of the first pair's second record, which is system 1, input 2. At this one column
    // the lane "1/2" must be drawn as recorded and the lane "5/2" as a gap, so the systems are
    // told apart although the input number is the same.
    const int x = strip->XOfKey(*FrameTimeKey(pairs[0][1].frameTime));
    const QImage image = testsupport::Grab(*strip);
    // Three pixels below the lane's top edge, to sample the lane's body rather than its border.
    QCOMPARE(QColor(image.pixel(x, strip->LaneTop(lane) + 3)), TimeLine::kGap);
    QCOMPARE(QColor(image.pixel(x, strip->LaneTop(summary.LaneOrder()[1]) + 3)), TimeLine::kRecorded);
    const QPoint at(x, strip->LaneTop(lane) + 3);
    QHelpEvent event(QEvent::ToolTip, at, strip->mapToGlobal(at));
    QApplication::sendEvent(strip, &event);
    QVERIFY2(QToolTip::text().contains(QStringLiteral("\nСистема 5 : Вход 2\nЗаписей: 0")),
             qPrintable(QToolTip::text()));
    QToolTip::hideText();

    // The same recording of one system: the input lanes alone, labelled "k".
    QTemporaryDir one;
    samplegen::WritePairs(QFile::encodeName(one.path()).toStdString(), "rec", options, 4);
    window.OpenRecording({one.path()});
    // Opening another recording makes the strip build again, so the wait is repeated before the
    // lanes are read.
    QVERIFY(QTest::qWaitFor([&] { return !strip->Building(); }, 20000));
    labels.clear();
    for (const int each : strip->Summary().LaneOrder())
        labels << strip->LaneLabel(each);
    QCOMPARE(labels, QStringList({"1", "2"}));
    QCOMPARE(strip->Summary().LaneOrder(), std::vector<int>({0, 1}));
}

// In the grid each tile shows the latest record of its input at or before the current position.
// This test puts the position just past a boundary, where that record may lie in the previous
// pair.
void RecordingTest::gridLooksBackAcrossPairs()
{
    Recording recording(3); // record i is input i % 3 + 1
    QVERIFY(recording.ok);
    TViewer_Form window;
    window.show();
    window.OpenRecording({recording.dir.path()});
    QVERIFY(testsupport::Trigger(window, QStringLiteral("Grid4Item")));
    testsupport::Settle();
    for (int i = 0; i < 4; ++i)
        QVERIFY(Click(window, QStringLiteral("R1But"))); // record 4, input 2: the second pair's first
    testsupport::Settle();
    // Inputs 1 and 3 show their last records, 3 and 2, from the pair before; input 4 has none.
    const int shows[] = {3, 4, 2, -1};
    for (int input = 1; input <= 4; ++input) {
        auto *tile = Find<QWidget>(window, QStringLiteral("InputTile%1").arg(input));
        QVERIFY(tile);
        const QImage shot = testsupport::Grab(*tile);
        // Generated frames have a colour of their own by record number, so the centre pixel tells
        // which record a tile shows. The tolerance of 14 allows for small colour changes on the
        // way to the screen.
        const QRgb centre = shot.pixel(shot.width() / 2, shot.height() / 2);
        const int record = shows[input - 1];
        if (record >= 0)
            QVERIFY2(testsupport::Near(centre, samplegen::FrameColour(record), 14),
                     qPrintable(QStringLiteral("tile %1: %2").arg(input).arg(testsupport::Describe(centre))));
        else
            QVERIFY2(!testsupport::Near(centre, samplegen::FrameColour(0), 14) &&
                         !testsupport::Near(centre, samplegen::FrameColour(4), 14),
                     qPrintable(QStringLiteral("tile 4 shows a frame")));
    }
    // And back over the boundary: input 2's tile goes back to its record in the first pair.
    QVERIFY(Click(window, QStringLiteral("L1But")));
    testsupport::Settle();
    const QImage shot = testsupport::Grab(*Find<QWidget>(window, QStringLiteral("InputTile2")));
    QVERIFY(
        testsupport::Near(shot.pixel(shot.width() / 2, shot.height() / 2), samplegen::FrameColour(1), 14));
}

// The records column counts what remains after unusable pairs are dropped: 8 with the empty pair
// between two of four, 8 for two pairs of four with equal stamps, and 12 where nothing is lost.
void RecordingTest::badInput_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("records"); // what opens; -1: nothing
    QTest::addColumn<QString>("box"); // the box's text, a part of it; empty: none
    QTest::newRow("a folder with no pairs") << "empty" << -1 << "Здесь нет файлов записи (DAT).";
    QTest::newRow("only data files without an index") << "no index" << -1 << "a.dat: нет индексного файла";
    QTest::newRow("an empty index between two pairs") << "empty index" << 8 << "";
    QTest::newRow("two pairs with the same first stamp") << "same stamp" << 8 << "";
    QTest::newRow("two recorders overlapping in time") << "overlap" << 12 << "";
    QTest::newRow("a pair removed while open") << "removed" << 12 << "";
}

void RecordingTest::badInput()
{
    QFETCH(QString, kind);
    QFETCH(int, records);
    QFETCH(QString, box);
    QTemporaryDir dir;
    const std::string folder = QFile::encodeName(dir.path()).toStdString();
    samplegen::ArchiveOptions options = testsupport::SmallArchive(12);
    // The kind "empty" has no branch here: the folder is simply left without files.
    if (kind == "no index") {
        QVERIFY(testsupport::WriteBytes(dir.filePath(QStringLiteral("a.dat")), QByteArray(10, 'x')));
    } else if (kind == "empty index") {
        options.frames = 8;
        samplegen::WritePairs(folder, "rec", options, 2);
        // Frees the name rec_02 for the empty pair created below, so that it sits between two good
        // ones. Data file and index move together to stay a pair.
        QVERIFY(QFile::rename(dir.filePath(QStringLiteral("rec_02.dat")),
                              dir.filePath(QStringLiteral("rec_03.dat"))));
        QVERIFY(QFile::rename(dir.filePath(QStringLiteral("rec_02.IND")),
                              dir.filePath(QStringLiteral("rec_03.IND"))));
        QVERIFY(testsupport::WriteBytes(dir.filePath(QStringLiteral("rec_02.dat")), QByteArray()));
        QVERIFY(testsupport::WriteBytes(dir.filePath(QStringLiteral("rec_02.IND")), QByteArray(50, '\0')));
    } else if (kind == "same stamp") {
        options.frames = 4;
        // Written in the order b, a, so the order of writing is the opposite of the order by name
        // that is expected below.
        samplegen::WritePairs(folder, "b", options, 1);
        samplegen::WritePairs(folder, "a", options, 1);
    } else if (kind == "overlap") {
        samplegen::WritePairs(folder, "rec", options, 3, 3.0,
                              2); // each pair 3 s before the last ends, system 2 between
    } else if (kind == "removed") {
        samplegen::WritePairs(folder, "rec", options, 3);
    }
    TViewer_Form window;
    window.show();
    ModalAnswers answers;
    // Armed only where the row expects a box. The same finished() check then serves both kinds of
    // row.
    if (!box.isEmpty())
        answers.closeBox();
    window.OpenRecording({dir.path()});
    QVERIFY2(answers.finished(), qPrintable(answers.problems()));
    if (!box.isEmpty())
        QVERIFY2(answers.boxes().value(0).text.contains(box), qPrintable(answers.boxes().value(0).text));
    if (records < 0) {
        // Either nothing is open or what is open holds no records. Both count as nothing to show,
        // and saving a picture must then be disabled.
        QVERIFY(!window.State().IndStream.isOpen() || window.State().Archive().Count() == 0);
        QVERIFY(!Find<QAction>(window, QStringLiteral("JPEGSaveMenu"))->isEnabled());
        // The playing below needs at least one record, so rows where nothing opens end here.
        return;
    }
    QCOMPARE(window.State().Archive().Count(), records);
    if (kind == "same stamp")
        QCOMPARE(window.State().DatFileName,
                 dir.filePath(QStringLiteral("a_01.dat"))); // the tie goes by name
    if (kind == "removed") {
        // Open files outlive their names: the recording reads on, as one pair does.
        for (const char *name : {"rec_02.dat", "rec_02.IND"})
            QVERIFY(QFile::remove(dir.filePath(QString::fromLatin1(name))));
    }
    // Every record is reached both ways and the window answers all along.
    QVERIFY(Click(window, QStringLiteral("RRevBut")));
    QVERIFY(testsupport::WaitUntilStopped(window));
    QCOMPARE(window.State().CurrentIndex, records - 1);
    QVERIFY(Click(window, QStringLiteral("LRevBut")));
    QVERIFY(testsupport::WaitUntilStopped(window));
    QCOMPARE(window.State().CurrentIndex, 0);
    if (kind != "same stamp")
        QVERIFY2(PictureProblem(window, 0).isEmpty(), qPrintable(PictureProblem(window, 0)));
}

// The class with Q_OBJECT is defined in this source file and not in a header, so the code moc
// generates for it has to be included here, after the class.
DATVIEW_VIEWER_TEST_MAIN(RecordingTest)
#include "recording_test.moc"
