// Showing a record: the progress bar, the offset label, the input filter, the
// picture stretched over Image1, and the time, system and input label.
#include "testing/TestSupport.h"
#include "window/Unit1.h"

#include <QCheckBox>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>
#include <limits>

using testsupport::Find;
using testsupport::LabelText;
using testsupport::ModalAnswers;
using testsupport::TempArchive;

namespace {

// Two frames on inputs 1 and 2, so record 0, the one shown on opening, belongs to input 1. The
// input filter test relies on that.
samplegen::ArchiveOptions Options(int width, int height, bool grey = false)
{
    samplegen::ArchiveOptions options;
    options.frames = 2;
    options.width = width;
    options.height = height;
    options.grey = grey;
    options.inputs = 2;
    return options;
}

} // namespace

// Qt Test runs each slot once per row of the _data slot of the same name. Every run builds its own
// archive and window, so no row depends on what another left behind.
class FrameDisplayTest : public QObject {
    Q_OBJECT

private slots:
    void firstRecord_data();
    void firstRecord();
    void labelsFitTheirText();
    void pictureIsTheFrameStretched_data();
    void pictureIsTheFrameStretched();
    void inputFilter_data();
    void inputFilter();
};

void FrameDisplayTest::firstRecord_data()
{
    // Record 0 is rewritten with these fields; offset -1 keeps the frame's own.
    QTest::addColumn<qint64>("offset");
    // Days since 30.12.1899, with the time of day as the fraction; 0.0 therefore shows as that
    // date itself.
    QTest::addColumn<double>("time");
    QTest::addColumn<int>("input");
    QTest::addColumn<int>("system");
    // An empty label1 or label2 means the label holds no text, except in the -2 row, where
    // firstRecord fills in label1 once the file size is known.
    QTest::addColumn<QString>("label1");
    QTest::addColumn<QString>("label2");
    QTest::addColumn<QString>("boxPattern"); // empty: no error box
    QTest::addColumn<bool>("drawn");
    QTest::addColumn<bool>("barFull");

    const double march5 = 38051.0;
    // 14:07:09 is 50829 seconds, so the fraction is 50829 / 86400, about 0.5883 of a day.
    const double at140709 = march5 + (14 * 3600 + 7 * 60 + 9) / 86400.0;
    const QString zero = QStringLiteral("Смещение в DAT файле = 0");
    // The input column comes before the system column, while the label prints the system first: 3
    // and 1 here give "Система 1 : Вход 3".
    QTest::newRow("ordinary") << qint64(-1) << at140709 << 3 << 1 << zero
                              << QStringLiteral("Время 05.03.2004 14:07:09 Система 1 : Вход 3") << "" << true
                              << false;
    // With no fraction the label drops the time instead of printing 00:00:00.
    QTest::newRow("midnight shows the date alone")
        << qint64(-1) << march5 << 1 << 1 << zero << QStringLiteral("Время 05.03.2004 Система 1 : Вход 1")
        << "" << true << false;
    QTest::newRow("time stamp 0") << qint64(-1) << 0.0 << 1 << 1 << zero
                                  << QStringLiteral("Время 30.12.1899 Система 1 : Вход 1") << "" << true
                                  << false;
    // Two different negative values show that the signs are kept and that the two numbers are not
    // swapped in the label.
    QTest::newRow("negative system and input")
        << qint64(-1) << at140709 << -2 << -7 << zero
        << QStringLiteral("Время 05.03.2004 14:07:09 Система -7 : Вход -2") << "" << true << false;
    // The picture is expected although the time cannot be formatted, so drawing must not depend on
    // the label succeeding. Label2 is still empty because this is the window's first record.
    QTest::newRow("time not a number: drawn, label kept")
        << qint64(-1) << std::numeric_limits<double>::quiet_NaN() << 1 << 1 << zero << QString()
        << "^Invalid floating point operation\\.$" << true << false;
    // Label1 shows the offset even when the read at that offset fails, and the bar stays at its
    // minimum, 0, for a value below its range.
    QTest::newRow("negative offset") << qint64(-5) << at140709 << 1 << 1
                                     << QStringLiteral("Смещение в DAT файле = -5") << QString()
                                     << "^Stream read error\\.$" << false << false;
    // -2 stands for the data file's size: a frame starting at the very end.
    QTest::newRow("offset at the end: full bar") << qint64(-2) << at140709 << 1 << 1 << QString() << QString()
                                                 << "^Stream read error\\.$" << false << true;
}

void FrameDisplayTest::firstRecord()
{
    QFETCH(qint64, offset);
    QFETCH(double, time);
    QFETCH(int, input);
    QFETCH(int, system);
    QFETCH(QString, label1);
    QFETCH(QString, label2);
    QFETCH(QString, boxPattern);
    QFETCH(bool, drawn);
    QFETCH(bool, barFull);

    TempArchive archive(Options(64, 48));
    QVERIFY2(archive.ok(), qPrintable(archive.error()));
    // The size serves three times: as the offset of the -2 row, as the number in its label, and as
    // the maximum expected of the bar.
    const qint64 dataSize = QFileInfo(archive.datPath()).size();
    auto records = archive.records();
    // This has to come before the test against -1. Once replaced by the real size, the marker is
    // written to the record below like any other offset; otherwise -2 itself would be stored.
    if (offset == -2) {
        offset = dataSize;
        label1 = QStringLiteral("Смещение в DAT файле = ") + QString::number(dataSize);
    }
    if (offset != -1)
        records[0].datOffset = offset;
    records[0].frameTime = time;
    records[0].inputNo = input;
    records[0].systemNo = system;
    // The index is rewritten before the window opens it, so the changed fields are what the window
    // reads.
    QVERIFY2(archive.rewriteIndex(records), qPrintable(archive.error()));

    TViewer_Form window;
    window.show();
    ModalAnswers answers;
    // The answers are queued before the command is triggered, in the order the dialogs come: data
    // file, index file, then the error box if one is expected.
    answers.acceptFile(archive.datPath()).acceptFile(archive.indPath());
    if (!boxPattern.isEmpty())
        answers.closeBox();
    QVERIFY(testsupport::Trigger(window, "DatFileSelect"));
    QVERIFY2(answers.finished(), qPrintable(answers.problems()));
    const QList<ModalAnswers::Seen> boxes = answers.boxes();
    // Both directions are checked: a box that should not appear fails the row just as a missing
    // one does.
    if (boxPattern.isEmpty()) {
        QVERIFY(boxes.isEmpty());
    } else {
        QCOMPARE(boxes.size(), 1);
        QVERIFY2(QRegularExpression(boxPattern).match(boxes[0].text).hasMatch(), qPrintable(boxes[0].text));
    }

    QCOMPARE(LabelText(window, "Label1"), label1);
    QCOMPARE(LabelText(window, "Label2"), label2);
    auto *bar = Find<QProgressBar>(window, "PB1");
    QCOMPARE(bar->minimum(), 0);
    QCOMPARE(bar->maximum(), int(dataSize)); // scaled by bytes, not by records
    // An offset of 0 and one of -5 both leave the bar at 0; only the offset equal to the file size
    // fills it.
    QCOMPARE(bar->value(), barFull ? bar->maximum() : 0);
    QCOMPARE(!window.ShownPicture().isNull(), drawn);
}

void FrameDisplayTest::labelsFitTheirText()
{
    // The window has to be shown, since isVisible() is false for a child of a hidden window.
    testsupport::OpenedArchive opened(Options(64, 48), testsupport::ShowWindow);
    QVERIFY2(opened.ok(), qPrintable(opened.problem()));
    TViewer_Form &window = opened.window;
    auto *label1 = Find<QLabel>(window, "Label1");
    auto *label2 = Find<QLabel>(window, "Label2");
    QCOMPARE(label1->pos(), QPoint(256, 16));
    QCOMPARE(label2->pos(), QPoint(256, 42));
    for (QLabel *label : {label1, label2}) {
        QVERIFY(!label->text().isEmpty());
        // Equality with sizeHint() means the label was resized to its text, with nothing clipped
        // and no spare width left from an earlier text.
        QCOMPARE(label->size(), label->sizeHint());
        QVERIFY(label->isVisible());
    }
    // The long time label is not cut off by the panel.
    QVERIFY(label2->geometry().right() < Find<QWidget>(window, "ControlPanel")->width());
}

void FrameDisplayTest::pictureIsTheFrameStretched_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<bool>("grey");
    QTest::newRow("colour 320x240") << 320 << 240 << false;
    QTest::newRow("grey 320x240") << 320 << 240 << true;
    // This frame is 4:1 and the others are 4:3. One Image1 cannot match both shapes, so a picture
    // drawn with its aspect kept would leave uncovered strips in at least one row.
    QTest::newRow("colour 256x64, distorted") << 256 << 64 << false;
    QTest::newRow("colour 1200x900, shrunk") << 1200 << 900 << false;
}

void FrameDisplayTest::pictureIsTheFrameStretched()
{
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(bool, grey);
    testsupport::OpenedArchive opened(Options(width, height, grey), testsupport::ShowWindow);
    QVERIFY2(opened.ok(), qPrintable(opened.problem()));
    TViewer_Form &window = opened.window;
    QCOMPARE(window.ShownPicture().size(), QSize(width, height)); // decoded at full size

    auto *image1 = Find<QWidget>(window, "Image1");
    const QImage shown = testsupport::Grab(*image1);
    QCOMPARE(shown.size(), image1->size());
    samplegen::Rgb colour = samplegen::FrameColour(0);
    // A grey frame stores brightness only, so the expected colour is the luma value repeated in
    // all three channels.
    if (grey) {
        const std::uint8_t luma = samplegen::Luma(colour);
        colour = {luma, luma, luma};
    }
    // Every sampled point of Image1 whose place in the frame is plain background
    // shows the frame's colour: the picture covers the whole area, both ways.
    int checked = 0;
    for (int gy = 0; gy < 16; ++gy) {
        for (int gx = 0; gx < 16; ++gx) {
            // Dividing by 15 puts the last of the 16 steps exactly on the last pixel: gx 0 gives x
            // 0 and gx 15 gives width - 1, so the edges are sampled too.
            const int x = gx * (shown.width() - 1) / 15;
            const int y = gy * (shown.height() - 1) / 15;
            // Maps the point back into the frame, each axis with its own ratio because the stretch
            // may differ. As x is at most shown.width() - 1, fx stays below width.
            const int fx = x * width / shown.width();
            const int fy = y * height / shown.height();
            // A block row (16 pixels) clear of the digits, which compression smears upwards.
            if (!samplegen::InBackgroundArea(fx, fy, width, height) ||
                !samplegen::InBackgroundArea(fx, std::min(fy + 16, height - 1), width, height))
                continue;
            ++checked;
            // The tolerance of 8 absorbs what JPEG compression and scaling do to a flat colour.
            QVERIFY2(testsupport::Near(shown.pixel(x, y), colour, 8),
                     qPrintable(QStringLiteral("at %1,%2: %3")
                                    .arg(x)
                                    .arg(y)
                                    .arg(testsupport::Describe(shown.pixel(x, y)))));
        }
    }
    // At least a quarter of the 256 points must have been compared; without this the loop could
    // skip them all and the test would still pass.
    QVERIFY(checked >= 64);
    // The corners of the top edge belong to the frame too.
    QVERIFY(testsupport::Near(shown.pixel(0, 0), colour, 8));
    QVERIFY(testsupport::Near(shown.pixel(shown.width() - 1, 0), colour, 8));
}

void FrameDisplayTest::inputFilter_data()
{
    QTest::addColumn<bool>("archiveBefore");
    QTest::addColumn<bool>("checked");
    QTest::addColumn<QString>("input"); // typed into InputEd; record 0 is of input 1
    QTest::addColumn<bool>("drawn");
    QTest::newRow("filter off, other input") << false << false << "2" << true;
    QTest::newRow("filter on, same input") << false << true << "1" << true;
    QTest::newRow("filter on, other input") << false << true << "2" << false;
    // The only row with an earlier picture on screen, which shows that a skipped record leaves it
    // alone instead of clearing it.
    QTest::newRow("filter on, other input, while shown") << true << true << "2" << false;
}

void FrameDisplayTest::inputFilter()
{
    QFETCH(bool, archiveBefore);
    QFETCH(bool, checked);
    QFETCH(QString, input);
    QFETCH(bool, drawn);
    // Both records of the earlier archive are of input 1, and it is opened before the filter is
    // touched, so its first frame is drawn.
    samplegen::ArchiveOptions beforeOptions = Options(64, 48);
    beforeOptions.inputs = 1;
    TempArchive before(beforeOptions, QStringLiteral("before"));
    TempArchive archive(Options(64, 48));
    QVERIFY2(before.ok() && archive.ok(), qPrintable(before.error() + archive.error()));
    QCOMPARE(archive.records()[0].inputNo, 1);

    TViewer_Form window;
    window.show();
    if (archiveBefore) {
        const QString problem = testsupport::OpenArchive(window, before.datPath(), before.indPath());
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
    }
    // The cache key tells one image from another without comparing pixels. Decoding an identical
    // frame again would still give a new key, so an equal key means the picture was not replaced.
    const qint64 pictureBefore = window.ShownPicture().cacheKey();
    const auto heldBefore = window.State().JpegImage->Bytes();
    // A copy, because the held bytes may be overwritten in place when the next archive is opened.
    const std::vector<std::uint8_t> bytesBefore(heldBefore.begin(), heldBefore.end());
    // Both controls are set before opening, because the filter decides about record 0 while the
    // archive opens. The check below confirms that the typed number takes effect at once.
    Find<QCheckBox>(window, "FiltrCB")->setChecked(checked);
    Find<QLineEdit>(window, "InputEd")->setText(input);
    QCOMPARE(window.State().FilterInput, input.toInt());

    const QString problem = testsupport::OpenArchive(window, archive.datPath(), archive.indPath());
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    // Skipped or not, the archive is open and the bar and offset follow the record.
    QVERIFY(Find<QWidget>(window, "R1But")->isEnabled());
    QVERIFY(Find<QWidget>(window, "PB1")->isEnabled());
    QCOMPARE(LabelText(window, "Label1"), QStringLiteral("Смещение в DAT файле = 0"));
    QCOMPARE(Find<QProgressBar>(window, "PB1")->maximum(), int(QFileInfo(archive.datPath()).size()));
    if (drawn) {
        QVERIFY(window.ShownPicture().cacheKey() != pictureBefore);
        QVERIFY(!window.ShownPicture().isNull());
        QCOMPARE(LabelText(window, "Label2"), QStringLiteral("Время 05.03.2004 14:07:09 Система 1 : Вход 1"));
    } else {
        // Nothing read or decoded: the last picture and frame bytes stay.
        QCOMPARE(window.ShownPicture().cacheKey(), pictureBefore);
        QCOMPARE(window.ShownPicture().isNull(), !archiveBefore);
        QVERIFY(std::ranges::equal(window.State().JpegImage->Bytes(), bytesBefore));
        // Unlike the picture, the time label does not survive: it is empty even in the row where
        // an earlier archive had filled it.
        QCOMPARE(LabelText(window, "Label2"), QString());
    }
}

// A Q_OBJECT class defined in a .cpp needs its moc output included in the same file, after the
// class.
DATVIEW_VIEWER_TEST_MAIN(FrameDisplayTest)
#include "frame_display_test.moc"
