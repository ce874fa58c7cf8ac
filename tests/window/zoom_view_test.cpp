// Zoom, pan and proportions through the real window, read from the widgets'
// grabs: the fit exactly as before, Ctrl+wheel around the cursor, frame pixels
// at 1:1 and above repeated exactly (the grid from 8x), pan limits, the pixel
// readout, the zoom kept across steps and reset by a new frame size, the
// letterbox of each proportion, and the grid's tiles zoomed one by one.
#include "testing/TestSupport.h"
#include "window/Unit1.h"
#include "window/widgets/InputGrid.h"
#include "window/widgets/InputTile.h"
#include "window/widgets/PictureWidget.h"

#include <QAction>
#include <QCheckBox>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QToolButton>
#include <QWheelEvent>

#include <cmath>
#include <fstream>

using testsupport::Find;

namespace {

// Both colours are opaque, as qRgb() sets alpha to 255, and they are compared with whole pixels of
// the grabs, alpha included.
const QRgb kLetterboxGrey = qRgb(0x20, 0x20, 0x20);
const QRgb kGridGrey = qRgb(0x80, 0x80, 0x80);

// Frames of gradient and noise: neighbouring pixels differ, so a pixel out of place shows.
samplegen::ArchiveOptions Noise(int frames, int width, int height, bool grey = false)
{
    // The settings left alone keep their defaults; tests that need several inputs or a damaged
    // record change the returned options before opening.
    samplegen::ArchiveOptions options;
    options.frames = frames;
    options.width = width;
    options.height = height;
    options.grey = grey;
    options.content = samplegen::Content::GradientNoise;
    options.quality = 90;
    return options;
}

// The single main picture, as distinct from the grid's tiles, which are found as InputTile1,
// InputTile2 and so on.
PictureWidget *Picture(const TViewer_Form &window)
{
    return Find<PictureWidget>(window, QStringLiteral("Image1"));
}

// Settles after the action so that a grab or a read that follows sees its effect. The result tells
// whether the item could be triggered, so callers wrap it in QVERIFY.
bool Choose(TViewer_Form &window, const QString &item)
{
    const bool done = testsupport::Trigger(window, item);
    testsupport::Settle();
    return done;
}

// A delta of 120 is one notch of an ordinary wheel, positive for zooming in; 240 sends two notches
// in one event. The pixel delta is left empty, so the widget has to go by the angle.
void CtrlWheel(QWidget *widget, QPointF at, int delta)
{
    QWheelEvent wheel(at, widget->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton,
                      Qt::ControlModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(widget, &wheel);
    testsupport::Settle();
}

// Qt tells apart the button that caused an event and the buttons held after it. A press carries
// the button in both, a move has no causing button, and a release leaves the held set empty; Drag
// follows this.
void Mouse(QWidget *widget, QEvent::Type type, QPointF at, Qt::MouseButton button, Qt::MouseButtons held)
{
    QMouseEvent event(type, at, widget->mapToGlobal(at), button, held, Qt::NoModifier);
    QApplication::sendEvent(widget, &event);
}

// Sends the events straight to the widget, so the points may lie far outside it, as panLimits
// uses. The stop halfway makes a pan take two moves, so adding up the steps wrongly would show in
// the final position.
void Drag(QWidget *widget, QPoint from, QPoint to)
{
    Mouse(widget, QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
    Mouse(widget, QEvent::MouseMove, (from + to) / 2, Qt::NoButton, Qt::LeftButton);
    Mouse(widget, QEvent::MouseMove, to, Qt::NoButton, Qt::LeftButton);
    Mouse(widget, QEvent::MouseButtonRelease, to, Qt::LeftButton, Qt::NoButton);
    testsupport::Settle();
}

// The picture as the window painted it before zoom and proportions existed.
QImage OldStretch(const QImage &picture, QSize size)
{
    // Without a smoothing hint QPainter picks the nearest source pixel, so this is an exact
    // reference to compare for equality and not just for likeness. The picture covers the whole
    // image, so its uninitialised pixels are all painted over.
    QImage reference(size, QImage::Format_RGB32);
    QPainter painter(&reference);
    painter.drawImage(reference.rect(), picture);
    return reference;
}

// Drops the alpha and pads to six digits, so a pure blue of 0x20 reads #000020.
QString Hex(QRgb pixel)
{
    return QStringLiteral("#%1").arg(pixel & 0xFFFFFF, 6, 16, QLatin1Char('0'));
}

// Empty when every pixel of the grab shows what an integer zoom of `scale`
// with the frame's top left corner at origin must show: each frame pixel as a
// scale x scale block of exactly its colour, from 8x on a grey line at each
// block's first row and column, and #202020 where no frame pixel is.
QString ZoomedPixelsProblem(const QImage &grab, const QImage &picture, QPoint origin, int scale)
{
    // Brings grey and colour frames to one format, so that the pixels below compare as plain
    // opaque colours.
    const QImage frame = picture.convertToFormat(QImage::Format_RGB32);
    for (int y = 0; y < grab.height(); ++y) {
        for (int x = 0; x < grab.width(); ++x) {
            const int dx = x - origin.x(), dy = y - origin.y();
            // Integer division rounds towards zero, so a point 3 pixels left of the frame would
            // give -3 / 8 = 0 and pass for the first column. Negative distances are therefore set
            // to -1 by hand. With the origin at 10 and a scale of 8, x = 27 gives dx = 17 and
            // frame column 2.
            const int fx = dx >= 0 ? dx / scale : -1, fy = dy >= 0 ? dy / scale : -1;
            QRgb expected = kLetterboxGrey;
            if (fx >= 0 && fy >= 0 && fx < frame.width() && fy < frame.height()) {
                // The line takes the first row and column of each block and hides that part of the
                // frame pixel. At 8x, dx = 16 falls on a line and dx = 17 shows the frame; below
                // 8x no line is expected.
                const bool line = scale >= 8 && (dx % scale == 0 || dy % scale == 0);
                expected = line ? kGridGrey : frame.pixel(fx, fy);
            }
            // Stops at the first wrong pixel and reports where it is and which frame pixel was due
            // there, which tells a shift from a wrong colour.
            if (grab.pixel(x, y) != expected)
                return QStringLiteral("pixel (%1, %2) is %3, expected %4 (frame pixel %5, %6)")
                    .arg(x)
                    .arg(y)
                    .arg(Hex(grab.pixel(x, y)), Hex(expected))
                    .arg(fx)
                    .arg(fy);
        }
    }
    return {};
}

// Writes an archive whose frames have these sizes (noise, one input), for size changes.
bool WriteMixedSizes(const QString &dat, const QString &ind, const QList<QSize> &sizes)
{
    std::ofstream out(dat.toStdString(), std::ios::binary);
    std::vector<samplegen::ArchiveRecord> records;
    // The running sum of the JPEG sizes. The frames are written back to back, so it is also the
    // place where the next frame starts in the data file.
    std::int64_t offset = 0;
    for (int i = 0; i < sizes.size(); ++i) {
        samplegen::ArchiveOptions options = Noise(1, sizes[i].width(), sizes[i].height());
        const std::vector<std::uint8_t> pixels = samplegen::FramePixels(i, options);
        // Encoded with the frame's own size, in colour (3 channels) and at the same quality of 90
        // that Noise sets. The frame number goes into FramePixels, so records of equal size can
        // still be told apart.
        const std::vector<std::uint8_t> jpeg =
            samplegen::EncodeJpeg(pixels.data(), sizes[i].width(), sizes[i].height(), 3, 90);
        out.write(reinterpret_cast<const char *>(jpeg.data()), static_cast<std::streamsize>(jpeg.size()));
        samplegen::ArchiveRecord record;
        record.datOffset = offset;
        record.frameSize = static_cast<std::int32_t>(jpeg.size());
        // The time is counted in days: i / 86400.0 puts each record one second after the one
        // before it.
        record.frameTime = 38051.5 + i / 86400.0;
        record.inputNo = 1;
        record.systemNo = 1;
        records.push_back(record);
        offset += static_cast<std::int64_t>(jpeg.size());
    }
    // Closing flushes the frames to disk before the index that points into them is written.
    out.close();
    samplegen::WriteIndexFile(ind.toStdString(), records);
    return out.good() || !out.bad();
}

} // namespace

// Each test opens its own window and works it through the same menu items, buttons and events a
// user would. The helpers above keep no state between calls, so the tests can be run singly or in
// any order.
class ZoomViewTest : public QObject {
    Q_OBJECT

private slots:
    void fitUnchangedToThePixel_data();
    void fitUnchangedToThePixel();
    void zoomAroundTheCursor_data();
    void zoomAroundTheCursor();
    void pixelsExactFromOneToOne_data();
    void pixelsExactFromOneToOne();
    void panLimits_data();
    void panLimits();
    void readout_data();
    void readout();
    void zoomKeptAcrossStepsAndResetByNewSize();
    void damagedFrameWhileZoomed();
    void zoomWhilePlayingFiltered();
    void extremeFrames_data();
    void extremeFrames();
    void letterbox_data();
    void letterbox();
    void tilesZoomAlone();
};

// The last row is larger than the picture area, so the fit has to shrink it; the others are
// enlarged. In each case the frame fills the widget, whatever its own proportions.
void ZoomViewTest::fitUnchangedToThePixel_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<bool>("grey");
    QTest::newRow("4:3 colour") << 64 << 48 << false;
    QTest::newRow("16:9 colour") << 160 << 90 << false;
    QTest::newRow("grey") << 64 << 48 << true;
    QTest::newRow("larger than the window") << 1024 << 768 << false;
}

void ZoomViewTest::fitUnchangedToThePixel()
{
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(bool, grey);
    testsupport::OpenedArchive opened(Noise(3, width, height, grey), testsupport::ShowWindow);
    QVERIFY2(opened.ok(), qPrintable(opened.problem()));
    TViewer_Form &window = opened.window;
    PictureWidget *image = Picture(window);
    testsupport::Settle();
    // The grab is of the whole window, so the comparison after the round trip also catches a menu,
    // label or button left in another state.
    const QImage before = testsupport::Grab(window);
    QCOMPARE(testsupport::Grab(*image), OldStretch(window.ShownPicture(), image->size()));

    // Every new control used and put back: the window is again exactly as it was.
    QVERIFY(Choose(window, QStringLiteral("AspectFrameItem")));
    // Proportions, zoom and pan are all moved away from the start before going back. The order at
    // the end matters: the stretch is chosen first, then one more zoom in makes sure the view is
    // not already fitted when ZoomFitItem has to bring it back.
    QVERIFY(Choose(window, QStringLiteral("ZoomInItem")));
    CtrlWheel(image, QPointF(10, 10), 240);
    Drag(image, QPoint(40, 40), QPoint(10, 20));
    QVERIFY(Choose(window, QStringLiteral("AspectStretchItem")));
    QVERIFY(Choose(window, QStringLiteral("ZoomInItem")));
    QVERIFY(Choose(window, QStringLiteral("ZoomFitItem")));
    QVERIFY(Find<QAction>(window, QStringLiteral("ZoomFitItem"))->isChecked());
    QCOMPARE(testsupport::Grab(window), before);

    // The tiles of the grid too.
    QVERIFY(Choose(window, QStringLiteral("Grid4Item")));
    InputTile *tile = Find<InputTile>(window, QStringLiteral("InputTile1"));
    QVERIFY(tile);
    // Stretched to the whole tile and not to the part below the caption, since the caption bar is
    // drawn over the picture and takes no room from it.
    QImage expected = OldStretch(tile->Picture(), tile->size());
    QImage shot = testsupport::Grab(*tile);
    // Below the caption bar and inside the yellow border, every pixel as stretched before.
    const QRect inside = tile->rect().adjusted(2, 16, -2, -2);
    QCOMPARE(shot.copy(inside), expected.copy(inside));
}

// Positions are shares of the widget, so they hold for whatever size the layout gives it. They lie
// off centre in most rows because zooming around the middle would pass even if the cursor were
// ignored.
void ZoomViewTest::zoomAroundTheCursor_data()
{
    QTest::addColumn<double>("fx"); // the cursor, as a share of the picture's width and height
    QTest::addColumn<double>("fy");
    QTest::addColumn<int>("notches");
    QTest::newRow("centre, one notch") << 0.5 << 0.5 << 1;
    QTest::newRow("top left quarter, two notches") << 0.25 << 0.25 << 2;
    QTest::newRow("right, low, three notches") << 0.8 << 0.7 << 3;
    QTest::newRow("beyond 32x stops at 32x") << 0.3 << 0.6 << 6;
}

void ZoomViewTest::zoomAroundTheCursor()
{
    QFETCH(double, fx);
    QFETCH(double, fy);
    QFETCH(int, notches);
    testsupport::OpenedArchive opened(Noise(2, 64, 48), testsupport::ShowWindow);
    QVERIFY2(opened.ok(), qPrintable(opened.problem()));
    TViewer_Form &window = opened.window;
    PictureWidget *image = Picture(window);
    testsupport::Settle();
    // Rounded down and moved by a half, the point is the centre of a widget pixel, where rounding
    // can't tip it into a neighbour.
    const QPointF at(std::floor(image->width() * fx) + 0.5, std::floor(image->height() * fy) + 0.5);
    // Taken before the wheel turns: the frame point that has to stay put. Asked afterwards, it
    // would agree with any zoom.
    const QPointF held = image->mapToFrame(at);
    // The fit's scale with square pixels: the picture's area against the frame's.
    const double fit = std::min(image->width() / 64.0, image->height() / 48.0);

    // All notches come in one event, and each doubles the scale up to 32. From a fit of 9, one
    // notch gives 18 and two give 32, not 36.
    CtrlWheel(image, at, 120 * notches);
    QVERIFY(!image->View().Fitted());
    QVERIFY(!Find<QAction>(window, QStringLiteral("ZoomFitItem"))->isChecked());
    QCOMPARE(image->View().Scale(), std::min(fit * std::pow(2, notches), 32.0));
    // The frame point under the cursor stays under it, to the half pixel the view rounds to.
    const QPointF now = image->mapFromFrame(held);
    QVERIFY2(
        std::abs(now.x() - at.x()) <= 0.5 && std::abs(now.y() - at.y()) <= 0.5,
        qPrintable(
            QStringLiteral("(%1, %2) moved to (%3, %4)").arg(at.x()).arg(at.y()).arg(now.x()).arg(now.y())));
    // And the pixel painted there is that frame pixel.
    const QPoint pixel(static_cast<int>(std::floor(held.x())), static_cast<int>(std::floor(held.y())));
    // Aims at the middle of the enlarged frame pixel, well away from its edges, so that rounding
    // to a widget pixel stays inside it and off the grid line along its first row and column.
    const QPoint shownAt = image->mapFromFrame(QPointF(pixel) + QPointF(0.5, 0.5)).toPoint();
    QCOMPARE(testsupport::Grab(*image).pixel(shownAt),
             window.ShownPicture().convertToFormat(QImage::Format_RGB32).pixel(pixel));

    // Zooming out as far as it goes returns to the fit.
    CtrlWheel(image, at, -120 * (notches + 1));
    QVERIFY(image->View().Fitted());
    QVERIFY(Find<QAction>(window, QStringLiteral("ZoomFitItem"))->isChecked());
    QCOMPARE(testsupport::Grab(*image), OldStretch(window.ShownPicture(), image->size()));
}

// Each step doubles the scale, starting at 1:1, so the scale is 1 << steps: 0 gives 1 and 5 gives
// 32. The grid is due from step 3, which is 8x.
void ZoomViewTest::pixelsExactFromOneToOne_data()
{
    QTest::addColumn<int>("steps"); // Ctrl++ presses after Ctrl+1
    QTest::addColumn<bool>("grey");
    QTest::newRow("1:1") << 0 << false;
    QTest::newRow("2x") << 1 << false;
    QTest::newRow("4x grey") << 2 << true;
    QTest::newRow("8x, grid") << 3 << false;
    QTest::newRow("32x, grid") << 5 << false;
}

void ZoomViewTest::pixelsExactFromOneToOne()
{
    QFETCH(int, steps);
    QFETCH(bool, grey);
    testsupport::OpenedArchive opened(Noise(2, 64, 48, grey), testsupport::ShowWindow);
    QVERIFY2(opened.ok(), qPrintable(opened.problem()));
    TViewer_Form &window = opened.window;
    PictureWidget *image = Picture(window);
    testsupport::Settle();
    // Starts from 1:1 and not from the fit, whose scale depends on the widget and is seldom a
    // whole number.
    QVERIFY(Choose(window, QStringLiteral("Zoom1Item")));
    for (int i = 0; i < steps; ++i)
        QVERIFY(Choose(window, QStringLiteral("ZoomInItem")));
    const int scale = 1 << steps;
    QCOMPARE(image->View().Scale(), double(scale));
    // The frame's corner has to fall on a whole widget pixel, or the blocks could not all be
    // equally large. Once that is checked, toPoint() loses nothing.
    const QPointF corner = image->mapFromFrame(QPointF(0, 0));
    QCOMPARE(corner, QPointF(std::round(corner.x()), std::round(corner.y())));
    // The whole grab is compared, including the area outside the frame. At 1:1 a 64 x 48 frame
    // leaves a letterbox all round, and at 32x its corner lies outside the widget.
    const QString problem =
        ZoomedPixelsProblem(testsupport::Grab(*image), window.ShownPicture(), corner.toPoint(), scale);
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
}

// The letters name the edges that must meet, and an edge not named must not. The drags are longer
// than the frame at 32x, which is 2048 x 1536, so they run into the limits on any ordinary window
// size.
void ZoomViewTest::panLimits_data()
{
    QTest::addColumn<QPoint>("drag");
    QTest::addColumn<QString>("edges"); // which edges of the frame meet the widget's: l, r, t, b
    QTest::newRow("far right and down: the top left corner") << QPoint(5000, 5000) << "lt";
    QTest::newRow("far left and up: the bottom right corner") << QPoint(-5000, -5000) << "rb";
    QTest::newRow("left only") << QPoint(-5000, 0) << "r";
    QTest::newRow("down only") << QPoint(0, 5000) << "t";
}

void ZoomViewTest::panLimits()
{
    QFETCH(QPoint, drag);
    QFETCH(QString, edges);
    testsupport::OpenedArchive opened(Noise(2, 64, 48), testsupport::ShowWindow);
    QVERIFY2(opened.ok(), qPrintable(opened.problem()));
    TViewer_Form &window = opened.window;
    PictureWidget *image = Picture(window);
    testsupport::Settle();
    QVERIFY(Choose(window, QStringLiteral("Zoom1Item")));
    for (int i = 0; i < 5; ++i)
        QVERIFY(Choose(window, QStringLiteral("ZoomInItem"))); // 32x: 2048 x 1536
    // The position before the drags, kept to show that an axis not dragged stays in place.
    const QRectF centred = image->View().FrameRect();
    const QPoint middle = image->rect().center();
    // The way is split into two drags that both start in the middle. Half of 5000 is more than the
    // frame's 2048, so the first already reaches the limit and the second checks that pushing on
    // from there changes nothing.
    Drag(image, middle, middle + drag / 2);
    Drag(image, middle, middle + drag / 2);
    const QRectF rect = image->View().FrameRect();
    const QImage shot = testsupport::Grab(*image);
    const QImage frame = window.ShownPicture().convertToFormat(QImage::Format_RGB32);
    // Comparing two truths tests both directions: for "lt" the left edge must meet the widget's
    // and the right must not. The exact comparison with 0 and the size holds because the limits
    // put the frame there precisely.
    QCOMPARE(rect.left() == 0, edges.contains(u'l'));
    QCOMPARE(rect.right() == image->width(), edges.contains(u'r'));
    QCOMPARE(rect.top() == 0, edges.contains(u't'));
    QCOMPARE(rect.bottom() == image->height(), edges.contains(u'b'));
    // Never past an edge: the frame still covers the whole widget.
    QVERIFY(rect.left() <= 0 && rect.top() <= 0 && rect.right() >= image->width() &&
            rect.bottom() >= image->height());
    // One pixel in from the corner, because at 32x the first row and column of a block are grid
    // lines.
    if (edges.contains(u'l') && edges.contains(u't'))
        QCOMPARE(shot.pixel(1, 1), frame.pixel(0, 0));
    // The frame's last pixel is (63, 47). Two from the end of the grab is inside its block, which
    // is 32 pixels wide and high.
    if (edges.contains(u'r') && edges.contains(u'b'))
        QCOMPARE(shot.pixel(shot.width() - 2, shot.height() - 2), frame.pixel(63, 47));
    // An axis not dragged stays where it was.
    if (drag.y() == 0)
        QCOMPARE(rect.top(), centred.top());
    if (drag.x() == 0)
        QCOMPARE(rect.left(), centred.left());
}

// The corners of the frame are included because an error of one in the mapping would show there as
// a pixel outside the frame. A step count of -1 leaves the window at the fit, where no readout is
// expected.
void ZoomViewTest::readout_data()
{
    QTest::addColumn<int>("steps"); // Ctrl++ presses after Ctrl+1; -1: the fit
    QTest::addColumn<bool>("grey");
    QTest::addColumn<QPoint>("pixel"); // the frame pixel the cursor is put on
    QTest::newRow("1:1, top left pixel") << 0 << false << QPoint(0, 0);
    QTest::newRow("1:1, bottom right pixel") << 0 << false << QPoint(63, 47);
    QTest::newRow("8x, inside") << 3 << false << QPoint(30, 20);
    QTest::newRow("grey frame, 4x") << 2 << true << QPoint(10, 40);
    QTest::newRow("the fit shows none") << -1 << false << QPoint(30, 20);
}

void ZoomViewTest::readout()
{
    QFETCH(int, steps);
    QFETCH(bool, grey);
    QFETCH(QPoint, pixel);
    testsupport::OpenedArchive opened(Noise(2, 64, 48, grey), testsupport::ShowWindow);
    QVERIFY2(opened.ok(), qPrintable(opened.problem()));
    TViewer_Form &window = opened.window;
    PictureWidget *image = Picture(window);
    testsupport::Settle();
    if (steps >= 0)
        QVERIFY(Choose(window, QStringLiteral("Zoom1Item")));
    for (int i = 0; i < steps; ++i)
        QVERIFY(Choose(window, QStringLiteral("ZoomInItem")));
    // Taken before the cursor comes, as the reference for what the overlay changes and for what
    // must be back when it has gone.
    const QImage plain = testsupport::Grab(*image);
    // Adding a half aims at the middle of the frame pixel. At 1:1 that is the centre of one widget
    // pixel, so the readout has no neighbour to confuse it with.
    const QPointF at = image->mapFromFrame(QPointF(pixel) + QPointF(0.5, 0.5));
    // No button is held, so this counts as hovering and does not pan the picture.
    Mouse(image, QEvent::MouseMove, at, Qt::NoButton, Qt::NoButton);
    testsupport::Settle();
    const QImage shot = testsupport::Grab(*image);
    // At the fit the move must leave no trace at all: no text, and a grab equal to the one before.
    if (steps < 0) {
        QCOMPARE(image->ReadoutText(), QString());
        QCOMPARE(shot, plain);
        return;
    }
    // The readout has to give the colour of the frame pixel itself, not that of the screen, where
    // a grid line or the overlay could lie over it.
    const QRgb shown = window.ShownPicture().pixel(pixel); // a grey frame's as shown
    QCOMPARE(image->ReadoutText(), QStringLiteral("x %1, y %2 · R %3 G %4 B %5")
                                       .arg(pixel.x())
                                       .arg(pixel.y())
                                       .arg(qRed(shown))
                                       .arg(qGreen(shown))
                                       .arg(qBlue(shown)));
    if (grey)
        QVERIFY(qRed(shown) == qGreen(shown) && qGreen(shown) == qBlue(shown));
    // Painted in the lower left corner, nowhere else.
    const QRect corner(0, shot.height() / 2, shot.width() / 2, shot.height() / 2);
    QVERIFY(shot.copy(corner) != plain.copy(corner));
    QCOMPARE(shot.copy(0, 0, shot.width(), shot.height() / 2),
             plain.copy(0, 0, shot.width(), shot.height() / 2));
    // The cursor gone, the overlay goes.
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(image, &leave);
    testsupport::Settle();
    QCOMPARE(image->ReadoutText(), QString());
    QCOMPARE(testsupport::Grab(*image), plain);
}

void ZoomViewTest::zoomKeptAcrossStepsAndResetByNewSize()
{
    // Used for its temporary folder: the mixed archive is written beside the small one, which this
    // test does not open.
    testsupport::TempArchive archive(testsupport::SmallArchive(1));
    QVERIFY2(archive.ok(), qPrintable(archive.error()));
    const QString dat = archive.path(QStringLiteral("mixed.dat"));
    const QString ind = archive.path(QStringLiteral("mixed.IND"));
    // Three records of one size leave room to step forward and back without a reset; the fourth,
    // 16 pixels wider, is the one that must cause it.
    QVERIFY(WriteMixedSizes(dat, ind, {QSize(64, 48), QSize(64, 48), QSize(64, 48), QSize(80, 48)}));
    TViewer_Form window;
    window.show();
    QVERIFY2(testsupport::OpenArchive(window, dat, ind).isEmpty(), "the mixed archive did not open");
    PictureWidget *image = Picture(window);
    testsupport::Settle();
    CtrlWheel(image, QPointF(100.5, 80.5), 240);
    Drag(image, QPoint(200, 200), QPoint(150, 170));
    // Zoomed by two notches and panned, so that the rectangle holds both a scale and a position to
    // be kept.
    const QRectF zoomed = image->View().FrameRect();
    const QImage first = testsupport::Grab(*image);

    QVERIFY(testsupport::Click(window, QStringLiteral("R1But")));
    testsupport::Settle();
    QCOMPARE(image->View().FrameRect(), zoomed);
    QVERIFY(testsupport::Grab(*image) != first); // the next frame, in the same place
    // One step on and one back, from record 1 to 2 and again to 1, shows that the zoom is kept in
    // both directions.
    QVERIFY(testsupport::Click(window, QStringLiteral("R1But")));
    QVERIFY(testsupport::Click(window, QStringLiteral("L1But")));
    testsupport::Settle();
    QCOMPARE(image->View().FrameRect(), zoomed);

    // Record 3 is 80 x 48: back to the fit, and the fit item says so.
    QVERIFY(testsupport::Click(window, QStringLiteral("RRewBut")));
    testsupport::Settle();
    // A zoom position is measured in pixels of the frame, so it would point elsewhere in a frame
    // of another size. The view starts over at the fit instead.
    QVERIFY(image->View().Fitted());
    QVERIFY(Find<QAction>(window, QStringLiteral("ZoomFitItem"))->isChecked());
    QCOMPARE(testsupport::Grab(*image), OldStretch(window.ShownPicture(), image->size()));
}

void ZoomViewTest::damagedFrameWhileZoomed()
{
    samplegen::ArchiveOptions options = Noise(4, 64, 48);
    // Record 2 holds bytes that are not a JPEG; the records around it stay readable.
    options.damage[2] = samplegen::FrameDamage::NotJpeg;
    testsupport::OpenedArchive opened(options, testsupport::ShowWindow);
    QVERIFY2(opened.ok(), qPrintable(opened.problem()));
    TViewer_Form &window = opened.window;
    PictureWidget *image = Picture(window);
    // Moves to record 1 first, so the picture that has to survive is not simply the one shown at
    // opening.
    QVERIFY(testsupport::Click(window, QStringLiteral("R1But")));
    testsupport::Settle();
    CtrlWheel(image, QPointF(60.5, 60.5), 360);
    const QRectF zoomed = image->View().FrameRect();
    const QImage before = testsupport::Grab(*image);
    // A deep copy, because frames are decoded into the storage of the picture on show. The
    // comparison below must be with the old pixels and not with the same memory.
    const QImage picture = window.ShownPicture().copy();
    // A step drops the error; the picture stays as it was, zoomed as it was.
    QVERIFY(testsupport::Click(window, QStringLiteral("R1But")));
    testsupport::Settle();
    // The position moves on to the damaged record although the picture is still that of record 1;
    // otherwise a further step would run into the same record again.
    QCOMPARE(window.State().CurrentIndex, qint64(2));
    QCOMPARE(image->View().FrameRect(), zoomed);
    QCOMPARE(window.ShownPicture(), picture);
    QCOMPARE(testsupport::Grab(*image), before);
}

// Sends wheel events between the ticks of a filtered playback, to show that zooming neither stops
// it nor disturbs which frame is shown at the end.
void ZoomViewTest::zoomWhilePlayingFiltered()
{
    samplegen::ArchiveOptions options = Noise(40, 64, 48);
    options.inputs = 2;
    testsupport::OpenedArchive opened(options, testsupport::ShowWindow);
    QVERIFY2(opened.ok(), qPrintable(opened.problem()));
    TViewer_Form &window = opened.window;
    PictureWidget *image = Picture(window);
    // Filter and input are set before playback starts, so every step of it goes through the
    // filter.
    Find<QCheckBox>(window, QStringLiteral("FiltrCB"))->setChecked(true);
    Find<QLineEdit>(window, QStringLiteral("InputEd"))->setText(QStringLiteral("2"));
    QVERIFY(testsupport::Click(window, QStringLiteral("RRevBut")));
    int zooms = 0;
    // The limit of 200 ends the loop even if playback should hang; WaitUntilStopped then gives the
    // verdict.
    while (testsupport::Playing(window) && zooms < 200) {
        // The cursor moves from x = 30.5 to 79.5 and starts again. Six notches in are followed by
        // a double notch out, so the view keeps changing instead of resting at the upper limit.
        CtrlWheel(image, QPointF(30.5 + zooms % 50, 40.5), zooms % 7 == 6 ? -240 : 120);
        ++zooms;
    }
    QVERIFY(testsupport::WaitUntilStopped(window));
    // With 40 records numbered from 0, the last is 39, and playback filtered to input 2 has to get
    // that far.
    QCOMPARE(window.State().CurrentIndex, qint64(39));
    // The last frame of input 2 is shown, as the filter holds it.
    const QImage frame = window.ShownPicture();
    QCOMPARE(frame.size(), QSize(64, 48));
    const QPoint pixel = image->View().PixelAt(QPointF(30.5, 40.5));
    // How many wheel events fit into the playback depends on timing, so the final view differs
    // from run to run. The pixel is compared only when the view is zoomed and the point lies on
    // the frame; PixelAt gives a negative x where it does not.
    if (!image->View().Fitted() && pixel.x() >= 0) {
        const QPointF shownAt = image->mapFromFrame(QPointF(pixel) + QPointF(0.5, 0.5));
        QCOMPARE(testsupport::Grab(*image).pixel(shownAt.toPoint()),
                 frame.convertToFormat(QImage::Format_RGB32).pixel(pixel));
    }
}

// The two ends of the fit: a single pixel is blown up far beyond 32x, while 8000 x 8000 has to
// shrink to a small fraction of its size.
void ZoomViewTest::extremeFrames_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::newRow("1 x 1") << 1 << 1;
    QTest::newRow("8000 x 8000") << 8000 << 8000;
}

void ZoomViewTest::extremeFrames()
{
    QFETCH(int, width);
    QFETCH(int, height);
    samplegen::ArchiveOptions options = Noise(1, width, height, true);
    // Replaces the noise and the quality of 90 that Noise sets; the size and the grey format are
    // kept.
    options.content = samplegen::Content::Blocks;
    options.quality = 50;
    testsupport::OpenedArchive opened(options, testsupport::ShowWindow);
    QVERIFY2(opened.ok(), qPrintable(opened.problem()));
    TViewer_Form &window = opened.window;
    PictureWidget *image = Picture(window);
    testsupport::Settle();
    // Twelve doublings multiply by 4096, enough to reach the upper limit even from a fit of 0.05,
    // which would come to about 205 without it.
    for (int i = 0; i < 12; ++i)
        CtrlWheel(image, QPointF(5.5, 7.5), 120);
    // As far as zooming goes: 32x, or the fit where that is larger still.
    QCOMPARE(image->View().Scale(),
             std::max(32.0, std::min(image->width() / double(width), image->height() / double(height))));
    const QImage shot = testsupport::Grab(*image);
    // The centre of widget pixel (5, 7), the same point the wheel was turned at, so the colour
    // read from the grab belongs to the frame pixel found here.
    const QPoint pixel = image->View().PixelAt(QPointF(5.5, 7.5));
    QVERIFY(pixel.x() >= 0);
    QCOMPARE(shot.pixel(5, 7), window.ShownPicture().convertToFormat(QImage::Format_RGB32).pixel(pixel));
    // Drags far beyond the widget at the largest scale; afterwards 1:1 must still be reachable,
    // although for the single pixel it is much smaller than the fit.
    Drag(image, QPoint(50, 50), QPoint(-3000, -3000));
    QVERIFY(Choose(window, QStringLiteral("Zoom1Item")));
    QCOMPARE(image->View().Scale(), 1.0);
}

// The ratio is that of the picture on screen, which the chosen proportion may force away from the
// frame's own: 704 x 576 is 1.22 in its pixels but has to appear as 1.78 or 1.33. A ratio of 0
// marks the stretch, which has no fixed shape.
void ZoomViewTest::letterbox_data()
{
    QTest::addColumn<QString>("item");
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<bool>("grey");
    QTest::addColumn<double>("ratio"); // width to height on screen; 0: stretched over the widget
    QTest::newRow("as in the frame, 16:9") << "AspectFrameItem" << 160 << 90 << false << 16.0 / 9;
    QTest::newRow("as in the frame, portrait") << "AspectFrameItem" << 48 << 96 << false << 0.5;
    QTest::newRow("4:3 of a 16:9 frame") << "Aspect43Item" << 160 << 90 << false << 4.0 / 3;
    QTest::newRow("16:9 of 704 x 576") << "Aspect169Item" << 704 << 576 << false << 16.0 / 9;
    QTest::newRow("4:3 of 704 x 576, grey") << "Aspect43Item" << 704 << 576 << true << 4.0 / 3;
    QTest::newRow("stretch") << "AspectStretchItem" << 160 << 90 << false << 0.0;
}

void ZoomViewTest::letterbox()
{
    QFETCH(QString, item);
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(bool, grey);
    QFETCH(double, ratio);
    samplegen::ArchiveOptions options;
    options.frames = 2;
    options.width = width;
    options.height = height;
    options.grey = grey;
    // Two records over two inputs, so once the second is shown both tiles have a picture.
    options.inputs = 2;
    // Plain frames: one colour, never #202020.
    testsupport::OpenedArchive opened(options, testsupport::ShowWindow);
    QVERIFY2(opened.ok(), qPrintable(opened.problem()));
    TViewer_Form &window = opened.window;
    PictureWidget *image = Picture(window);
    QVERIFY(testsupport::Click(window, QStringLiteral("R1But"))); // a frame for both tiles
    QVERIFY(Choose(window, item));
    QVERIFY(Find<QAction>(window, item)->isChecked());

    // Measured on the grab: the frame's extent along the middle row and column.
    const auto extent = [](const QImage &shot, QRect inside) {
        int left = inside.right() + 1, right = -1, top = inside.bottom() + 1, bottom = -1;
        const int row = inside.center().y(), column = inside.center().x();
        for (int x = inside.left(); x <= inside.right(); ++x)
            if (shot.pixel(x, row) != kLetterboxGrey) {
                left = std::min(left, x);
                right = std::max(right, x);
            }
        for (int y = inside.top(); y <= inside.bottom(); ++y)
            if (shot.pixel(column, y) != kLetterboxGrey) {
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
        return QRect(QPoint(left, top), QPoint(right, bottom));
    };
    const auto check = [&](const QImage &shot, QRect inside) -> QString {
        const QRect frame = extent(shot, inside);
        if (ratio == 0)
            return frame == inside ? QString() : QStringLiteral("stretch leaves a letterbox");
        // The frame fills one dimension and keeps the ratio in the other, centred, within a pixel.
        const double shown = double(frame.width()) / frame.height();
        // The allowance is about what a pixel of rounding in either direction can do to the ratio.
        // A 687 x 386 frame gives 1.780 against 16:9 = 1.778, well within 2 / 386 = 0.005.
        if (std::abs(shown - ratio) > 2.0 / std::min(frame.width(), frame.height()))
            return QStringLiteral("shown at %1:1, expected %2:1").arg(shown).arg(ratio);
        // A frame that touches neither pair of edges would have the right shape and still be too
        // small, so one dimension has to be filled completely.
        const bool fillsWidth = frame.width() == inside.width(),
                   fillsHeight = frame.height() == inside.height();
        if (!fillsWidth && !fillsHeight)
            return QStringLiteral("the frame %1 x %2 fills neither dimension")
                .arg(frame.width())
                .arg(frame.height());
        // When the space left over is odd the two gaps can't be equal, which is why a difference
        // of one pixel passes.
        const int leftGap = frame.left() - inside.left(), rightGap = inside.right() - frame.right();
        const int topGap = frame.top() - inside.top(), bottomGap = inside.bottom() - frame.bottom();
        if (std::abs(leftGap - rightGap) > 1 || std::abs(topGap - bottomGap) > 1)
            return QStringLiteral("not centred: gaps %1 %2 %3 %4")
                .arg(leftGap)
                .arg(rightGap)
                .arg(topGap)
                .arg(bottomGap);
        return {};
    };
    const QImage shot = testsupport::Grab(*image);
    QString problem = check(shot, shot.rect());
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    // Record 1 is on show after the step, so its colour is the one expected. A grey archive stores
    // only the brightness, so all three channels take that value.
    samplegen::Rgb colour = samplegen::FrameColour(1);
    if (grey)
        colour.r = colour.g = colour.b = samplegen::Luma(colour);
    // JPEG coding shifts colours a little, so the centre has to come near the expected value and
    // not equal it.
    QVERIFY(testsupport::Near(shot.pixel(shot.rect().center()), colour, 14));

    // The tiles follow, below their caption bar.
    QVERIFY(Choose(window, QStringLiteral("Grid4Item")));
    InputTile *tile = Find<InputTile>(window, QStringLiteral("InputTile1")); // not current: no border
    QVERIFY(tile && !tile->Picture().isNull());
    const QImage tileShot = testsupport::Grab(*tile);
    // Across the row at three quarters of the height, and down the middle column
    // below the caption bar: where the frame is, not #202020.
    int left = tileShot.width(), right = -1, bottom = -1;
    for (int x = 0; x < tileShot.width(); ++x)
        if (tileShot.pixel(x, tileShot.height() * 3 / 4) != kLetterboxGrey) {
            left = std::min(left, x);
            right = std::max(right, x);
        }
    // Starts at row 16, below the caption bar, whose pixels would pass for frame. The top edge
    // can't be measured for that reason, so only the bottom one is checked.
    for (int y = 16; y < tileShot.height(); ++y)
        if (tileShot.pixel(tileShot.width() / 2, y) != kLetterboxGrey)
            bottom = y;
    // For the stretch the frame is as large as the tile, so both margins below come out as 0.
    double w = tile->width(), h = tile->height();
    if (ratio != 0) {
        // Where the frame must lie in the tile; the caption bar hides its top edge.
        const double tileRatio = double(tile->width()) / tile->height();
        const double shownRatio = item == QLatin1String("AspectFrameItem")
                                      ? double(tile->Picture().width()) / tile->Picture().height()
                                      : ratio;
        // The wider shape decides which side is filled. In a tile of 340 x 230, ratio 1.48, a 4:3
        // picture fills the height and is 306.7 wide, with 16.7 left on each side; a 16:9 one
        // fills the width and is 191.25 high.
        w = tileRatio > shownRatio ? tile->height() * shownRatio : tile->width();
        h = tileRatio > shownRatio ? tile->height() : tile->width() / shownRatio;
    }
    QVERIFY2(
        std::abs((right - left + 1) - w) <= 1.5 && std::abs(left - (tile->width() - w) / 2) <= 1,
        qPrintable(
            QStringLiteral("tile frame from %1 to %2, expected %3 px wide").arg(left).arg(right).arg(w)));
    // Compares the rows left below the frame with half the unused height. For the 191.25 rows in a
    // tile 230 high that is 19.4, so the last frame row must lie within 1.5 of it.
    QVERIFY2(std::abs((tile->height() - 1 - bottom) - (tile->height() - h) / 2) <= 1.5,
             qPrintable(QStringLiteral("tile frame ends at %1, expected %2 px high").arg(bottom).arg(h)));
}

void ZoomViewTest::tilesZoomAlone()
{
    // Eight records over four inputs; going to the last record before the grid is opened leaves a
    // frame to show for each of the four tiles.
    samplegen::ArchiveOptions options = Noise(8, 64, 48);
    options.inputs = 4;
    testsupport::OpenedArchive opened(options, testsupport::ShowWindow);
    QVERIFY2(opened.ok(), qPrintable(opened.problem()));
    TViewer_Form &window = opened.window;
    QVERIFY(testsupport::Click(window, QStringLiteral("RRewBut")));
    QVERIFY(Choose(window, QStringLiteral("Grid4Item")));
    InputTile *tiles[4];
    QImage before[4];
    for (int i = 0; i < 4; ++i) {
        tiles[i] = Find<InputTile>(window, QStringLiteral("InputTile%1").arg(i + 1));
        QVERIFY(tiles[i]);
        before[i] = testsupport::Grab(*tiles[i]);
    }
    const qint64 index = window.State().CurrentIndex;
    // Off the centre in both directions, so a tile that zoomed around its middle would fail the
    // half pixel check below.
    const QPointF at(tiles[1]->width() * 0.7, tiles[1]->height() * 0.6);
    // Read before the wheel turns, like the held point in zoomAroundTheCursor, and from the tile's
    // own view.
    const QPointF held = tiles[1]->View().MapToFrame(at);
    CtrlWheel(tiles[1], at, 240);
    QCOMPARE(window.State().CurrentIndex, index); // zoomed, not stepped
    QVERIFY(!tiles[1]->View().Fitted());
    const QPointF now = tiles[1]->View().MapFromFrame(held);
    QVERIFY(std::abs(now.x() - at.x()) <= 0.5 && std::abs(now.y() - at.y()) <= 0.5);
    for (int i = 0; i < 4; ++i) {
        // The condition i != 1 stands for the three other tiles: they must stay fitted and look
        // exactly as before, while InputTile2, at index 1, must differ in both respects.
        QCOMPARE(tiles[i]->View().Fitted(), i != 1);
        QCOMPARE(testsupport::Grab(*tiles[i]) == before[i], i != 1);
    }
    // Stepping keeps the tile's zoom; a layout change returns every tile to the fit.
    QVERIFY(testsupport::Click(window, QStringLiteral("L1But")));
    testsupport::Settle();
    QVERIFY(!tiles[1]->View().Fitted());
    // The trip through the grid of nine and back makes two layout changes. The tiles are then
    // looked up again by name, because the earlier pointers may no longer be those of the tiles on
    // show.
    QVERIFY(Choose(window, QStringLiteral("Grid9Item")));
    QVERIFY(Choose(window, QStringLiteral("Grid4Item")));
    for (int input = 1; input <= 4; ++input)
        QVERIFY(Find<InputTile>(window, QStringLiteral("InputTile%1").arg(input))->View().Fitted());
}

// As in the other window test, moc's output follows the class because Q_OBJECT is used in a source
// file.
DATVIEW_VIEWER_TEST_MAIN(ZoomViewTest)

#include "zoom_view_test.moc"
