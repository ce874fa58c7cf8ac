// The view of a frame in an area: the fitted rectangle of each proportion,
// zooming around a point within its limits, panning within the frame's edges,
// and the two maps between the area's pixels and the frame's.
#include "core/FrameView.h"

#include <QtTest>

#include <cmath>

// Checks FrameView and the free function FitRect on plain numbers, with no window. Each test gives
// a view an area and a frame, applies zooms or pans, then compares the rectangle, scale or mapped
// point that comes out. Qt Test runs a slot once for each row its _data slot adds. Columns are
// fetched by name, so a column and its QFETCH must agree in name and type. Aspect travels in those
// rows, so it has to be a metatype.
Q_DECLARE_METATYPE(Aspect)

class FrameViewTest : public QObject {
    Q_OBJECT

private slots:
    void fitRect_data();
    void fitRect();
    void zoomLimits_data();
    void zoomLimits();
    void panStaysWithinTheFrame_data();
    void panStaysWithinTheFrame();
    void newFrameSizeFits();
};

void FrameViewTest::fitRect_data()
{
    QTest::addColumn<QSize>("area");
    QTest::addColumn<QSize>("frame");
    QTest::addColumn<Aspect>("aspect");
    QTest::addColumn<QRect>("expected");
    QTest::newRow("stretch fills all")
        << QSize(600, 400) << QSize(1920, 1080) << Aspect::Stretch << QRect(0, 0, 600, 400);
    // The width limits the fit: 640 / 1920 is a third, so the height is 360 and the 120 pixels
    // left over split into two bars of 60.
    QTest::newRow("16:9 frame, bars above and below")
        << QSize(640, 480) << QSize(1920, 1080) << Aspect::Frame << QRect(0, 60, 640, 360);
    QTest::newRow("4:3 frame in a wide area, bars left and right")
        << QSize(800, 300) << QSize(640, 480) << Aspect::Frame << QRect(200, 0, 400, 300);
    // The proportion asked for replaces the frame's own: 576 * 4 / 3 is 768 wide, leaving (800 -
    // 768) / 2 = 16 at each side.
    QTest::newRow("704 x 576 shown as 4:3")
        << QSize(800, 576) << QSize(704, 576) << Aspect::FourThree << QRect(16, 0, 768, 576);
    QTest::newRow("4:3 frame shown as 16:9")
        << QSize(640, 480) << QSize(640, 480) << Aspect::SixteenNine << QRect(0, 60, 640, 360);
    QTest::newRow("1 x 1 frame") << QSize(300, 200) << QSize(1, 1) << Aspect::Frame << QRect(50, 0, 200, 200);
    // A default QSize is invalid, so there is no proportion to keep and the whole area is the
    // answer.
    QTest::newRow("no frame") << QSize(300, 200) << QSize() << Aspect::Frame << QRect(0, 0, 300, 200);
}

void FrameViewTest::fitRect()
{
    QFETCH(QSize, area);
    QFETCH(QSize, frame);
    QFETCH(Aspect, aspect);
    QFETCH(QRect, expected);
    QCOMPARE(FitRect(area, frame, aspect), expected);
    FrameView view;
    view.SetArea(area);
    view.SetFrame(frame);
    view.SetAspect(aspect);
    // A view nobody has zoomed must land on the same rectangle as FitRect.
    QCOMPARE(view.FrameRect(), QRectF(expected));
}

void FrameViewTest::zoomLimits_data()
{
    QTest::addColumn<QSize>("frame");
    QTest::addColumn<QString>("steps"); // + zoom in, - zoom out, 1 for 1:1, all at the centre
    QTest::addColumn<double>("scale");  // 0: fitted
    // A 400 x 300 area: a 100 x 75 frame fits at 4, a 1600 x 1200 one at 0.25.
    QTest::newRow("small frame: in from the fit") << QSize(100, 75) << "+" << 8.0;
    // Doubling from the fit gives 8, 16, 32; the last two steps are held at the limit.
    QTest::newRow("small frame: in stops at 32") << QSize(100, 75) << "+++++" << 32.0;
    QTest::newRow("small frame: 1:1 below the fit") << QSize(100, 75) << "1" << 1.0;
    QTest::newRow("small frame: out from 1:1 stays") << QSize(100, 75) << "1-" << 1.0;
    // Halving 8 gives 4, which is the fit, so the view must count as fitted again and not as
    // zoomed to 4.
    QTest::newRow("small frame: out from 8 fits") << QSize(100, 75) << "+-" << 0.0;
    QTest::newRow("large frame: 1:1 then in") << QSize(1600, 1200) << "1+" << 2.0;
    QTest::newRow("large frame: out past the fit fits") << QSize(1600, 1200) << "+---" << 0.0;
    QTest::newRow("large frame: out at the fit stays fitted") << QSize(1600, 1200) << "-" << 0.0;
    // This frame fits at 300, already above the limit of 32, so zooming in must not shrink it.
    QTest::newRow("a frame larger than 32x the area") << QSize(1, 1) << "+" << 0.0;
}

void FrameViewTest::zoomLimits()
{
    QFETCH(QSize, frame);
    QFETCH(QString, steps);
    QFETCH(double, scale);
    FrameView view;
    view.SetArea(QSize(400, 300));
    view.SetFrame(frame);
    const QPointF centre(200, 150);
    for (const QChar step : steps) {
        if (step == u'+')
            view.ZoomIn(centre);
        else if (step == u'-')
            view.ZoomOut(centre);
        else
            view.ZoomTo(1, centre);
    }
    // A fitted row has no scale of its own to compare, as 0 only marks the state.
    QCOMPARE(view.Fitted(), scale == 0);
    if (scale != 0)
        QCOMPARE(view.Scale(), scale);
}

void FrameViewTest::panStaysWithinTheFrame_data()
{
    QTest::addColumn<QPointF>("delta");
    QTest::addColumn<QPointF>("origin"); // where the frame's corner ends up
    // A 100 x 75 frame at 8x: 800 x 600 in a 400 x 300 area, centred at (-200, -150).
    QTest::newRow("a little") << QPointF(30, -20) << QPointF(-170, -170);
    // The corner can move between (400 - 800, 300 - 600) = (-400, -300) and (0, 0), so no gap
    // opens beside the frame.
    QTest::newRow("far right and down") << QPointF(5000, 5000) << QPointF(0, 0);
    QTest::newRow("far left and up") << QPointF(-5000, -5000) << QPointF(-400, -300);
}

void FrameViewTest::panStaysWithinTheFrame()
{
    QFETCH(QPointF, delta);
    QFETCH(QPointF, origin);
    FrameView view;
    view.SetArea(QSize(400, 300));
    view.SetFrame(QSize(100, 75));
    view.ZoomIn(QPointF(200, 150));
    QCOMPARE(view.FrameRect().topLeft(), QPointF(-200, -150));
    view.PanBy(delta);
    QCOMPARE(view.FrameRect().topLeft(), origin);
    // The maps agree with each other and with the rectangle.
    QCOMPARE(view.MapFromFrame(QPointF(0, 0)), origin);
    QCOMPARE(view.MapToFrame(origin + QPointF(80, 8)), QPointF(10, 1));
    // 87.5 / 8 is 10.9 and 15.5 / 8 is 1.9: a point inside a pixel belongs to that pixel, without
    // rounding up.
    QCOMPARE(view.PixelAt(origin + QPointF(87.5, 15.5)), QPoint(10, 1));
    // -0.5 / 8 cut toward zero would give pixel (0, 0), which is in the frame.
    QCOMPARE(view.PixelAt(origin - QPointF(0.5, 0.5)), QPoint(-1, -1)); // beside the frame
}

void FrameViewTest::newFrameSizeFits()
{
    FrameView view;
    view.SetArea(QSize(400, 300));
    view.SetFrame(QSize(100, 75));
    view.ZoomIn(QPointF(10, 10));
    // Setting the same size again must keep the zoom; only a different size, below by one pixel,
    // goes back to the fit.
    view.SetFrame(QSize(100, 75));
    QVERIFY(!view.Fitted());
    view.SetArea(QSize(500, 300)); // a new area keeps the zoom
    QVERIFY(!view.Fitted());
    view.SetFrame(QSize(101, 75));
    QVERIFY(view.Fitted());
    view.ZoomIn(QPointF(10, 10));
    view.SetAspect(Aspect::FourThree);
    QVERIFY(view.Fitted());
}

QTEST_GUILESS_MAIN(FrameViewTest)
#include "frame_view_test.moc"
