// The input grid through the real window: which frame each tile shows after
// steps, jumps and ticks, the look-back limit, the borders, a damaged frame,
// the double-click back to the single view, layouts changed while playing,
// and the single view left exactly as it was.
#include "decode/DecodePool.h"
#include "testing/TestSupport.h"
#include "window/Unit1.h"
#include "window/widgets/InputGrid.h"
#include "window/widgets/InputTile.h"

#include <QAbstractButton>
#include <QAction>
#include <QCheckBox>
#include <QLineEdit>
#include <QProgressBar>
#include <QWheelEvent>

using testsupport::Find;
using testsupport::LabelText;
using testsupport::ModalAnswers;
using testsupport::OffsetText;
using testsupport::TempArchive;

namespace {

const QRgb kNoFrameGrey = qRgb(0x30, 0x30, 0x30);
const QRgb kCurrentYellow = qRgb(0xFF, 0xD6, 0x00);
const QRgb kFailedRed = qRgb(0xD3, 0x2F, 0x2F);

// Records i of the sample archives are one second apart from 05.03.2004 14:07:09.
QString TimeOf(int record)
{
    return QDateTime(QDate(2004, 3, 5), QTime(14, 7, 9))
        .addSecs(record)
        .toString(QStringLiteral("dd.MM.yyyy H:mm:ss"));
}

QString Label2Of(int record, int input)
{
    return QStringLiteral("Время %1 Система 1 : Вход %2").arg(TimeOf(record)).arg(input);
}

samplegen::ArchiveOptions Interleaved(int frames, int inputs)
{
    samplegen::ArchiveOptions options = testsupport::SmallArchive(frames);
    options.inputs = inputs;
    return options;
}

InputTile *Tile(const TViewer_Form &window, int input)
{
    return Find<InputTile>(window, QStringLiteral("InputTile%1").arg(input));
}

bool Choose(TViewer_Form &window, const char *item)
{
    const bool done = testsupport::Trigger(window, QString::fromLatin1(item));
    testsupport::Settle();
    return done;
}

// Runs the moves: R1, L1, Rew, End (the four buttons), Bar<percent> (a click on
// the bar), Play and Back (playback forward or backward to its automatic stop).
QString Drive(TViewer_Form &window, const QString &moves)
{
    for (const QString &move : moves.split(u' ', Qt::SkipEmptyParts)) {
        bool done = true;
        if (move == u"R1")
            done = testsupport::Click(window, QStringLiteral("R1But"));
        else if (move == u"L1")
            done = testsupport::Click(window, QStringLiteral("L1But"));
        else if (move == u"Rew")
            done = testsupport::Click(window, QStringLiteral("LRewBut"));
        else if (move == u"End")
            done = testsupport::Click(window, QStringLiteral("RRewBut"));
        else if (move.startsWith(u"Bar")) {
            const auto *bar = Find<QProgressBar>(window, QStringLiteral("PB1"));
            // Rounded up: a click at half the bar's width goes to half the records.
            done = testsupport::ClickBar(window, (bar->width() * move.mid(3).toInt() + 99) / 100);
        } else if (move == u"Play" || move == u"Back") {
            done = testsupport::Click(window, move == u"Play" ? QStringLiteral("RRevBut")
                                                              : QStringLiteral("LRevBut")) &&
                   testsupport::WaitUntilStopped(window);
        } else {
            return QStringLiteral("unknown move %1").arg(move);
        }
        if (!done)
            return QStringLiteral("move %1 failed").arg(move);
    }
    testsupport::Settle();
    return {};
}

QString Hex(QRgb pixel)
{
    return QStringLiteral("#%1").arg(pixel & 0xFFFFFF, 6, 16, QLatin1Char('0'));
}

// Empty when tile `input` shows record `record` (-1: no frame) as it should:
// picture, caption and the accessible name a screen reader reads.
QString TileProblem(const TViewer_Form &window, int input, int record)
{
    InputTile *tile = Tile(window, input);
    if (tile == nullptr)
        return QStringLiteral("no InputTile%1").arg(input);
    const QString caption = record < 0 ? QStringLiteral("Вход %1 — нет кадра").arg(input)
                                       : QStringLiteral("Вход %1  %2").arg(input).arg(TimeOf(record));
    if (tile->Caption() != caption)
        return QStringLiteral("tile %1 reads \"%2\", expected \"%3\"")
            .arg(input)
            .arg(tile->Caption(), caption);
    if (tile->accessibleName() != caption)
        return QStringLiteral("tile %1 is named \"%2\"").arg(input).arg(tile->accessibleName());
    const QImage shot = testsupport::Grab(*tile);
    const QRgb centre = shot.pixel(shot.width() / 2, shot.height() / 2);
    if (record < 0 ? centre != kNoFrameGrey : !testsupport::Near(centre, samplegen::FrameColour(record), 14))
        return QStringLiteral("tile %1 shows %2, expected record %3").arg(input).arg(Hex(centre)).arg(record);
    // The caption bar darkens the top edge of the picture.
    const QRgb top = shot.pixel(shot.width() - 4, 8);
    if (qGray(top) >= qGray(centre) && qGray(centre) > 0)
        return QStringLiteral("tile %1 has no caption bar").arg(input);
    return {};
}

// "current", "failed" or "" by the colour of the tile's left edge.
QString Border(const TViewer_Form &window, int input)
{
    const QImage shot = testsupport::Grab(*Tile(window, input));
    const QRgb edge = shot.pixel(0, shot.height() / 2);
    const QRgb inside = shot.pixel(2, shot.height() / 2);
    if (edge == kCurrentYellow && inside != kCurrentYellow)
        return QStringLiteral("current");
    if (edge == kFailedRed && inside != kFailedRed)
        return QStringLiteral("failed");
    return {};
}

QString TilesProblem(const TViewer_Form &window, const QList<int> &records, int current)
{
    for (int input = 1; input <= records.size(); ++input) {
        if (const QString problem = TileProblem(window, input, records[input - 1]); !problem.isEmpty())
            return problem;
        const QString expected = input == current ? QStringLiteral("current") : QString();
        if (Border(window, input) != expected)
            return QStringLiteral("tile %1 border \"%2\", expected \"%3\"")
                .arg(input)
                .arg(Border(window, input), expected);
    }
    return {};
}

QImage ClientArea(TViewer_Form &window)
{
    return testsupport::Grab(*window.centralWidget());
}

} // namespace

class InputGridTest : public QObject {
    Q_OBJECT

private slots:
    void tilesFollowTheRecords_data();
    void tilesFollowTheRecords();
    void lookBackLimit_data();
    void lookBackLimit();
    void damagedFrame_data();
    void damagedFrame();
    void doubleClickIsTheFilterByHand();
    void layoutsChangedWhilePlaying();
    void gridBeforeAnyArchive();
    void singleViewUnchanged_data();
    void singleViewUnchanged();
    void menu();
    void keysAndWheelStepInTheGrid();
    void neverAnOlderFrame_data();
    void neverAnOlderFrame();

private:
    // A shown window with the archive open; null-free or the test fails.
    void Open(TViewer_Form &window, const TempArchive &archive);
};

void InputGridTest::Open(TViewer_Form &window, const TempArchive &archive)
{
    QVERIFY2(archive.ok(), qPrintable(archive.error()));
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    const QString problem = testsupport::OpenArchive(window, archive.datPath(), archive.indPath());
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
}

void InputGridTest::tilesFollowTheRecords_data()
{
    QTest::addColumn<int>("inputs");     // of the archive, interleaved 1, 2, ..., inputs, 1, ...
    QTest::addColumn<QString>("layout"); // item chosen right after opening
    QTest::addColumn<QString>("moves");
    QTest::addColumn<int>("index");
    QTest::addColumn<QList<int>>("tiles"); // the record each tile shows, -1 none

    // 12 records of 4 inputs: record i is of input i % 4 + 1.
    QTest::newRow("opened") << 4 << "Grid4Item"
                            << "" << 0 << QList<int>{0, -1, -1, -1};
    QTest::newRow("forward steps") << 4 << "Grid4Item"
                                   << "R1 R1 R1 R1 R1" << 5 << QList<int>{4, 5, 2, 3};
    QTest::newRow("forward, then back") << 4 << "Grid4Item"
                                        << "R1 R1 R1 R1 R1 L1 L1" << 3 << QList<int>{0, 1, 2, 3};
    QTest::newRow("back to the start") << 4 << "Grid4Item"
                                       << "R1 R1 L1 L1 L1" << 0 << QList<int>{0, -1, -1, -1};
    QTest::newRow("to the end") << 4 << "Grid4Item"
                                << "End" << 11 << QList<int>{8, 9, 10, 11};
    QTest::newRow("end, then back") << 4 << "Grid4Item"
                                    << "End L1" << 10 << QList<int>{8, 9, 10, 7};
    QTest::newRow("bar click") << 4 << "Grid4Item"
                               << "Bar50" << 6 << QList<int>{4, 5, 6, 3};
    QTest::newRow("end, then to the start") << 4 << "Grid4Item"
                                            << "End Rew" << 0 << QList<int>{0, -1, -1, -1};
    QTest::newRow("ticks forward") << 4 << "Grid4Item"
                                   << "Play" << 11 << QList<int>{8, 9, 10, 11};
    QTest::newRow("ticks backward from the end") << 4 << "Grid4Item"
                                                 << "End Back" << 0 << QList<int>{0, -1, -1, -1};
    QTest::newRow("ticks backward part-way") << 4 << "Grid4Item"
                                             << "Bar50 R1 Back" << 0 << QList<int>{0, -1, -1, -1};
    // Inputs 5 and 6 have no tile in a 2 x 2 grid: their records change none.
    QTest::newRow("inputs past the grid") << 6 << "Grid4Item"
                                          << "R1 R1 R1 R1 R1" << 5 << QList<int>{0, 1, 2, 3};
    QTest::newRow("inputs past the grid, back") << 6 << "Grid4Item"
                                                << "End L1 L1 L1" << 8 << QList<int>{6, 7, 8, 3};
    QTest::newRow("3 x 3 of 6 inputs") << 6 << "Grid9Item"
                                       << "End" << 11 << QList<int>{6, 7, 8, 9, 10, 11, -1, -1, -1};
    QTest::newRow("one input in 4 x 4")
        << 1 << "Grid16Item"
        << "R1 R1 L1" << 1 << QList<int>{1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
    QTest::newRow("grid chosen part-way") << 4 << ""
                                          << "R1 R1 R1 R1 R1" << 5 << QList<int>{4, 5, 2, 3};
}

void InputGridTest::tilesFollowTheRecords()
{
    QFETCH(int, inputs);
    QFETCH(QString, layout);
    QFETCH(QString, moves);
    QFETCH(int, index);
    QFETCH(QList<int>, tiles);

    TempArchive archive(Interleaved(12, inputs));
    TViewer_Form window;
    Open(window, archive);
    ModalAnswers noBoxes;
    if (!layout.isEmpty())
        QVERIFY(Choose(window, qPrintable(layout)));
    const QString problem = Drive(window, moves);
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    if (layout.isEmpty())
        QVERIFY(Choose(window, "Grid4Item"));

    QCOMPARE(window.State().CurrentIndex, qint64(index));
    const int current = index % inputs + 1;
    const QString tilesProblem = TilesProblem(window, tiles, current);
    QVERIFY2(tilesProblem.isEmpty(), qPrintable(tilesProblem));
    // The labels and the bar follow the current record as in the single view.
    QCOMPARE(LabelText(window, "Label1"), OffsetText(archive.records()[std::size_t(index)].datOffset));
    QCOMPARE(LabelText(window, "Label2"), Label2Of(index, current));
    QVERIFY(noBoxes.seen().isEmpty());
}

void InputGridTest::lookBackLimit_data()
{
    QTest::addColumn<int>("records");
    QTest::addColumn<QString>("moves");
    QTest::addColumn<int>("index");
    QTest::addColumn<int>("tile2");

    // Record 0 is of input 2; all records after it of input 1.
    QTest::newRow("jump to 10,000 records on: too far back") << 10001 << "End" << 10000 << -1;
    QTest::newRow("stepping back brings it within reach") << 10001 << "End L1" << 9999 << 0;
    QTest::newRow("stepping on drops it again") << 10001 << "End L1 R1" << 10000 << -1;
    QTest::newRow("jump to 9,999 records on: found") << 10000 << "End" << 9999 << 0;
}

void InputGridTest::lookBackLimit()
{
    QFETCH(int, records);
    QFETCH(QString, moves);
    QFETCH(int, index);
    QFETCH(int, tile2);

    TempArchive archive(Interleaved(2, 2));
    QVERIFY2(archive.ok(), qPrintable(archive.error()));
    std::vector<samplegen::ArchiveRecord> index1(std::size_t(records), archive.records()[0]);
    index1[0] = archive.records()[1];
    for (std::size_t i = 0; i < index1.size(); ++i)
        index1[i].frameTime = archive.records()[0].frameTime + double(i) / 86400.0;
    QVERIFY(archive.rewriteIndex(index1));

    TViewer_Form window;
    Open(window, archive);
    QVERIFY(Choose(window, "Grid4Item"));
    QString problem = Drive(window, moves);
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    QCOMPARE(window.State().CurrentIndex, qint64(index));
    // Tile 2 shows frame 1 of the data file when it has its record.
    InputTile *tile = Tile(window, 2);
    if (tile2 < 0) {
        QCOMPARE(tile->Caption(), QStringLiteral("Вход 2 — нет кадра"));
        QVERIFY(tile->Picture().isNull());
    } else {
        QCOMPARE(tile->Caption(), QStringLiteral("Вход 2  %1").arg(TimeOf(0)));
        const QRgb centre = testsupport::Grab(*tile).pixel(tile->width() / 2, tile->height() / 2);
        QVERIFY2(testsupport::Near(centre, samplegen::FrameColour(1), 14), qPrintable(Hex(centre)));
    }
    problem = TileProblem(window, 3, -1);
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
}

void InputGridTest::damagedFrame_data()
{
    QTest::addColumn<QString>("moves");
    QTest::addColumn<int>("index");
    QTest::addColumn<bool>("reported"); // the error box, as the single view gives it for the same event
    QTest::addColumn<QList<int>>("tiles");
    QTest::addColumn<QString>("borders"); // per tile: c current, f failed, - none

    // Record 6 (input 3) is not a JPEG.
    QTest::newRow("stepped onto") << "R1 R1 R1 R1 R1 R1" << 6 << false << QList<int>{4, 5, 2, 3} << "--f-";
    QTest::newRow("played over, then stopped after it")
        << "Play" << 11 << false << QList<int>{8, 9, 10, 11} << "---c";
    QTest::newRow("bar click onto it") << "Bar55" << 6 << true << QList<int>{4, 5, -1, 3} << "--f-";
    // From record 0 tile 3 had no frame, and keeps none.
    QTest::newRow("jump past it: another tile's frame")
        << "Bar60" << 7 << false << QList<int>{4, 5, -1, 7} << "--fc";
    QTest::newRow("stepped back past it") << "Bar60 L1 L1" << 5 << false << QList<int>{4, 5, 2, 3} << "-c--";
}

void InputGridTest::damagedFrame()
{
    QFETCH(QString, moves);
    QFETCH(int, index);
    QFETCH(bool, reported);
    QFETCH(QList<int>, tiles);
    QFETCH(QString, borders);

    samplegen::ArchiveOptions options = Interleaved(12, 4);
    options.damage[6] = samplegen::FrameDamage::NotJpeg;
    TempArchive archive(options);
    TViewer_Form window;
    Open(window, archive);
    QVERIFY(Choose(window, "Grid4Item"));

    // What the single view reports for the same moves (on a copy: an open archive is locked).
    TempArchive copy(options);
    TViewer_Form single;
    Open(single, copy);
    QStringList expectedBoxes;
    {
        ModalAnswers answers;
        for (int i = 0; i < (reported ? 1 : 0); ++i)
            answers.closeBox();
        QVERIFY(Drive(single, moves).isEmpty());
        QVERIFY2(answers.finished(), qPrintable(answers.problems()));
        for (const ModalAnswers::Seen &box : answers.boxes())
            expectedBoxes << box.text;
    }
    QCOMPARE(expectedBoxes.size(), reported ? 1 : 0);

    ModalAnswers answers;
    for (int i = 0; i < expectedBoxes.size(); ++i)
        answers.closeBox();
    QVERIFY(Drive(window, moves).isEmpty());
    QVERIFY2(answers.finished(), qPrintable(answers.problems()));
    QStringList boxes;
    for (const ModalAnswers::Seen &box : answers.boxes())
        boxes << box.text;
    QCOMPARE(boxes, expectedBoxes);

    QCOMPARE(window.State().CurrentIndex, qint64(index));
    for (int input = 1; input <= 4; ++input) {
        // A failed frame leaves the tile with the frame it had.
        const QString problem = TileProblem(window, input, tiles[input - 1]);
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
        const QChar mark = borders[input - 1];
        const QString expected = mark == u'c' ? "current" : mark == u'f' ? "failed" : "";
        QCOMPARE(Border(window, input), expected);
    }
    // Labels and the bytes export writes are those of the single view.
    QCOMPARE(LabelText(window, "Label1"), LabelText(single, "Label1"));
    QCOMPARE(LabelText(window, "Label2"), LabelText(single, "Label2"));
    QVERIFY(std::ranges::equal(window.State().JpegImage->Bytes(), single.State().JpegImage->Bytes()));
}

void InputGridTest::doubleClickIsTheFilterByHand()
{
    TempArchive archive(Interleaved(12, 4));
    TViewer_Form window;
    Open(window, archive);
    QVERIFY(Choose(window, "Grid4Item"));
    QVERIFY(Drive(window, "R1 R1 R1 R1 R1").isEmpty());
    ModalAnswers noBoxes;

    QTest::mouseDClick(Tile(window, 3), Qt::LeftButton);
    testsupport::Settle();

    QVERIFY(Find<QAction>(window, QStringLiteral("GridSingleItem"))->isChecked());
    QVERIFY(Find<InputGrid>(window, QStringLiteral("InputGrid"))->isHidden());
    QVERIFY(Find<QCheckBox>(window, QStringLiteral("FiltrCB"))->isChecked());
    QCOMPARE(Find<QLineEdit>(window, QStringLiteral("InputEd"))->text(), QStringLiteral("3"));
    QCOMPARE(window.State().FilterInput, 3);
    // Input 3's frame at record 5 is record 2, held as the filter holds it.
    const QString picture = testsupport::PictureProblem(window, 2);
    QVERIFY2(picture.isEmpty(), qPrintable(picture));
    QCOMPARE(LabelText(window, "Label1"), OffsetText(archive.records()[5].datOffset));
    QCOMPARE(LabelText(window, "Label2"), Label2Of(2, 3));

    // The single view that filtered input 3 from the start stands exactly there.
    TempArchive copy(Interleaved(12, 4));
    TViewer_Form byHand;
    Open(byHand, copy);
    Find<QCheckBox>(byHand, QStringLiteral("FiltrCB"))->setChecked(true);
    Find<QLineEdit>(byHand, QStringLiteral("InputEd"))->setText(QStringLiteral("3"));
    QVERIFY(Drive(byHand, "R1 R1 R1 R1 R1").isEmpty());
    QCOMPARE(ClientArea(window), ClientArea(byHand));
    QVERIFY(std::ranges::equal(window.State().JpegImage->Bytes(), byHand.State().JpegImage->Bytes()));
    QVERIFY(noBoxes.seen().isEmpty());

    // The filter works on as usual: the next record of input 3 is drawn, others not.
    QVERIFY(Drive(window, "R1").isEmpty());
    QCOMPARE(testsupport::PictureProblem(window, 6), QString());
    QVERIFY(Drive(window, "R1 R1 R1").isEmpty());
    QCOMPARE(testsupport::PictureProblem(window, 6), QString());
    QVERIFY(Drive(window, "R1").isEmpty());
    QCOMPARE(testsupport::PictureProblem(window, 10), QString());
}

void InputGridTest::layoutsChangedWhilePlaying()
{
    TempArchive archive(Interleaved(300, 16));
    TViewer_Form window;
    Open(window, archive);
    ModalAnswers noBoxes;
    QVERIFY(testsupport::Click(window, QStringLiteral("RRevBut")));
    const char *layouts[] = {"Grid16Item", "Grid9Item", "GridSingleItem", "Grid4Item", "Grid16Item"};
    int changes = 0;
    // Each change lands between two ticks; the window is resized on the way.
    while (testsupport::Playing(window) && changes < 5) {
        QVERIFY(testsupport::Trigger(window, QString::fromLatin1(layouts[changes])));
        window.resize(window.width() + 40 * (changes % 2 ? -1 : 1), window.height());
        ++changes;
        QTest::qWait(1);
    }
    QVERIFY(testsupport::WaitUntilStopped(window));
    testsupport::Settle();
    QCOMPARE(window.State().CurrentIndex, qint64(299));
    // Whatever the order of events, the tiles end as the last 16 records.
    // Record i is of input i % 16 + 1; record 299 of input 12.
    QList<int> tiles;
    for (int input = 1; input <= 16; ++input)
        tiles << (input <= 12 ? 287 : 271) + input;
    const QString problem = TilesProblem(window, tiles, 12);
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    QVERIFY(noBoxes.seen().isEmpty());

    // Back to the single view: the last frame, as if the grid had never been.
    QVERIFY(Choose(window, "GridSingleItem"));
    QCOMPARE(testsupport::PictureProblem(window, 299), QString());
}

void InputGridTest::gridBeforeAnyArchive()
{
    TViewer_Form window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QVERIFY(Choose(window, "Grid16Item"));
    for (int input = 1; input <= 16; ++input) {
        const QString problem = TileProblem(window, input, -1);
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
        QCOMPARE(Border(window, input), QString());
    }
    // Equal cells with a 2-pixel gap, filling the panel inside its bevel.
    const auto *grid = Find<InputGrid>(window, QStringLiteral("InputGrid"));
    QCOMPARE(grid->geometry(), Find<QWidget>(window, QStringLiteral("Image_Panel"))->contentsRect());
    QCOMPARE(Tile(window, 2)->x() - Tile(window, 1)->geometry().right(), 3);
    QCOMPARE(Tile(window, 5)->y() - Tile(window, 1)->geometry().bottom(), 3);
    QVERIFY(qAbs(Tile(window, 16)->width() - Tile(window, 1)->width()) <= 1);
    QCOMPARE(Tile(window, 16)->geometry().right(), grid->width() - 1);
    QVERIFY(Find<QWidget>(window, QStringLiteral("Image1"))->isHidden());

    // An archive opened in the grid fills it.
    TempArchive archive(Interleaved(12, 4));
    const QString problem = testsupport::OpenArchive(window, archive.datPath(), archive.indPath());
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    testsupport::Settle();
    QVERIFY(TilesProblem(window, {0, -1, -1, -1}, 1).isEmpty());
}

void InputGridTest::singleViewUnchanged_data()
{
    QTest::addColumn<int>("damaged"); // record whose frame is not a JPEG, -1 none
    QTest::addColumn<bool>("filter");
    QTest::addColumn<QString>("moves");

    QTest::newRow("steps") << -1 << false << "R1 R1 R1";
    QTest::newRow("the last step onto a damaged frame") << 3 << false << "R1 R1 R1";
    QTest::newRow("filter on input 1") << -1 << true << "R1 R1 R1 R1 R1 R1";
    QTest::newRow("a jump, then back") << -1 << false << "Bar70 L1";
}

void InputGridTest::singleViewUnchanged()
{
    QFETCH(int, damaged);
    QFETCH(bool, filter);
    QFETCH(QString, moves);

    samplegen::ArchiveOptions options = Interleaved(12, 4);
    if (damaged >= 0)
        options.damage[damaged] = samplegen::FrameDamage::NotJpeg;
    TempArchive archive(options);

    TViewer_Form plain;
    Open(plain, archive);
    Find<QCheckBox>(plain, QStringLiteral("FiltrCB"))->setChecked(filter);
    QVERIFY(Drive(plain, moves).isEmpty());
    QVERIFY(Find<InputGrid>(plain, QStringLiteral("InputGrid")) == nullptr);

    TempArchive copy(options);
    TViewer_Form gridded;
    Open(gridded, copy);
    Find<QCheckBox>(gridded, QStringLiteral("FiltrCB"))->setChecked(filter);
    QVERIFY(Choose(gridded, "Grid9Item"));
    QVERIFY(Drive(gridded, moves).isEmpty());
    QVERIFY(Choose(gridded, "GridSingleItem"));

    QCOMPARE(ClientArea(gridded), ClientArea(plain));
    QVERIFY(std::ranges::equal(gridded.State().JpegImage->Bytes(), plain.State().JpegImage->Bytes()));
    // And it goes on the same way.
    QVERIFY(Drive(plain, "R1 L1 L1").isEmpty());
    QVERIFY(Drive(gridded, "R1 L1 L1").isEmpty());
    QCOMPARE(ClientArea(gridded), ClientArea(plain));
}

void InputGridTest::menu()
{
    TViewer_Form window;
    const auto *view = Find<QMenu>(window, QStringLiteral("ViewMenu"));
    QVERIFY(view != nullptr);
    QCOMPARE(view->title(), QStringLiteral("Вид"));
    const auto *grid = Find<QMenu>(window, QStringLiteral("GridMenu"));
    QVERIFY(grid != nullptr);
    QCOMPARE(grid->title(), QStringLiteral("Сетка входов"));
    QStringList captions, names;
    for (QAction *item : grid->actions()) {
        captions << item->text();
        names << item->objectName();
        QVERIFY(item->isCheckable());
        QCOMPARE(item->isChecked(), item->objectName() == u"GridSingleItem");
    }
    QCOMPARE(names, QStringList({"GridSingleItem", "Grid4Item", "Grid9Item", "Grid16Item"}));
    QCOMPARE(captions,
             QStringList({"Один кадр", "2 × 2 (входы 1–4)", "3 × 3 (входы 1–9)", "4 × 4 (входы 1–16)"}));
    // Usable while playing, when "Файл" is not.
    QVERIFY(view->menuAction()->isEnabled());
}

void InputGridTest::keysAndWheelStepInTheGrid()
{
    TempArchive archive(Interleaved(12, 4));
    TViewer_Form window;
    Open(window, archive);
    QApplication::setActiveWindow(&window);
    auto *picture = Find<QWidget>(window, QStringLiteral("Image1"));
    QCOMPARE(window.focusWidget(), picture);
    QVERIFY(Choose(window, "Grid4Item"));
    auto *grid = Find<InputGrid>(window, QStringLiteral("InputGrid"));
    // The grid takes the picture's place for the keys too.
    QCOMPARE(window.focusWidget(), grid);
    QTest::keyClick(window.focusWidget(), Qt::Key_Right);
    QCOMPARE(window.State().CurrentIndex, qint64(1));
    // A wheel notch down: one record on. (A real one over a tile, which ignores
    // it, reaches the grid; Qt passes on only the wheel events of the system.)
    const QPointF at(10, 10);
    QWheelEvent wheel(at, grid->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(grid, &wheel);
    QCOMPARE(window.State().CurrentIndex, qint64(2));
    testsupport::Settle();
    QVERIFY(TilesProblem(window, {0, 1, 2, -1}, 3).isEmpty());
    QVERIFY(Choose(window, "GridSingleItem"));
    QCOMPARE(window.focusWidget(), picture);
}

void InputGridTest::neverAnOlderFrame_data()
{
    QTest::addColumn<QString>("before"); // settled before the watching starts
    QTest::addColumn<QString>("moves");
    QTest::addColumn<int>("index");
    QTest::addColumn<int>("direction"); // +1: records only grow per tile; -1: only shrink
    QTest::addColumn<QList<int>>("tiles");

    const QString thirtyNine = QStringLiteral("R1 ").repeated(39);
    QTest::newRow("steps on") << "" << thirtyNine << 39 << 1 << QList<int>{36, 37, 38, 39};
    QTest::newRow("steps back from the end")
        << "End" << QStringLiteral("L1 ").repeated(30) << 9 << -1 << QList<int>{8, 9, 6, 7};
    QTest::newRow("ticks on") << ""
                              << "Play" << 39 << 1 << QList<int>{36, 37, 38, 39};
    QTest::newRow("ticks back from the end") << "End"
                                             << "Back" << 0 << -1 << QList<int>{0, -1, -1, -1};
}

// Jobs held back on purpose, each for its own time, come back out of order;
// still no tile ever shows an older frame after a newer one, and each ends on
// the frame the single-thread grid shows.
void InputGridTest::neverAnOlderFrame()
{
    QFETCH(QString, before);
    QFETCH(QString, moves);
    QFETCH(int, index);
    QFETCH(int, direction);
    QFETCH(QList<int>, tiles);

    TempArchive archive(Interleaved(40, 4));
    TViewer_Form window;
    window.SetDecoderThreads(3);
    Open(window, archive);
    QVERIFY(Choose(window, "Grid4Item"));
    window.Decoders()->SetDelayForTesting(12, true);
    ModalAnswers noBoxes;
    QVERIFY(Drive(window, before).isEmpty()); // settled: every tile drawn

    // After each answer the window has drawn (its connection came first):
    // the record every tile shows, read from its caption.
    const QDateTime start(QDate(2004, 3, 5), QTime(14, 7, 9));
    std::vector<std::vector<int>> seen(4);
    int answers = 0;
    connect(window.Decoders(), &DecodePool::Finished, this, [&](const DecodeResult &) {
        ++answers;
        for (int input = 1; input <= 4; ++input) {
            const QString caption = Tile(window, input)->Caption();
            const QString time = caption.mid(QStringLiteral("Вход 1  ").size());
            const QDateTime at = QDateTime::fromString(time, QStringLiteral("dd.MM.yyyy H:mm:ss"));
            const int record = at.isValid() ? int(start.secsTo(at)) : -1;
            if (seen[std::size_t(input - 1)].empty() || seen[std::size_t(input - 1)].back() != record)
                seen[std::size_t(input - 1)].push_back(record);
        }
    });
    const QString problem = Drive(window, moves);
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    QVERIFY(answers > 0);

    for (int input = 1; input <= 4; ++input) {
        const std::vector<int> &records = seen[std::size_t(input - 1)];
        QStringList text;
        for (int record : records)
            text << QString::number(record);
        for (std::size_t i = 1; i < records.size(); ++i)
            if (records[i] >= 0 && records[i - 1] >= 0)
                QVERIFY2((records[i] - records[i - 1]) * direction > 0,
                         qPrintable(QStringLiteral("tile %1 showed %2").arg(input).arg(text.join(u' '))));
    }
    QCOMPARE(window.State().CurrentIndex, qint64(index));
    const QString tilesProblem = TilesProblem(window, tiles, index % 4 + 1);
    QVERIFY2(tilesProblem.isEmpty(), qPrintable(tilesProblem));
    QCOMPARE(window.Decoders()->Pending(), 0);
}

DATVIEW_VIEWER_TEST_MAIN(InputGridTest)
#include "input_grid_test.moc"
