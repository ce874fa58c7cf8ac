// A region drawn by dragging over a picture of the frame: the frame pixels the
// drag covers through the picture's view (letterboxed, stretched), in either
// direction, clipped to the frame, and back to the area that shows them.
#include "core/FrameRegion.h"

#include <QtTest>

Q_DECLARE_METATYPE(Aspect)

class FrameRegionTest : public QObject {
    Q_OBJECT

private slots:
    void drag_data()
    {
        QTest::addColumn<QSize>("area");
        QTest::addColumn<QSize>("frame");
        QTest::addColumn<Aspect>("aspect");
        QTest::addColumn<QPointF>("from");
        QTest::addColumn<QPointF>("to");
        QTest::addColumn<QRect>("expected");
        // 1920 x 1080 in 640 x 480: the frame at (0, 60, 640, 360), three frame pixels an area pixel.
        const QSize area(640, 480), hd(1920, 1080);
        QTest::newRow("inside, down and right")
            << area << hd << Aspect::Frame << QPointF(10, 70) << QPointF(110, 170) << QRect(30, 30, 300, 300);
        QTest::newRow("inside, up and left")
            << area << hd << Aspect::Frame << QPointF(110, 170) << QPointF(10, 70) << QRect(30, 30, 300, 300);
        QTest::newRow("from a bar past every edge: the whole frame")
            << area << hd << Aspect::Frame << QPointF(-50, 0) << QPointF(700, 500) << QRect(0, 0, 1920, 1080);
        QTest::newRow("into the bottom right corner") << area << hd << Aspect::Frame << QPointF(600, 400)
                                                      << QPointF(639.9, 470) << QRect(1800, 1020, 120, 60);
        QTest::newRow("all in the bar above: nothing")
            << area << hd << Aspect::Frame << QPointF(10, 10) << QPointF(100, 50) << QRect();
        QTest::newRow("a click without a drag: nothing")
            << QSize(100, 100) << QSize(30, 30) << Aspect::Stretch << QPointF(50, 50) << QPointF(50, 50)
            << QRect();
        // A frame smaller than its picture: a corner inside a pixel takes the whole pixel.
        QTest::newRow("within one pixel of a small frame")
            << QSize(100, 100) << QSize(30, 30) << Aspect::Stretch << QPointF(5, 5) << QPointF(6, 6)
            << QRect(1, 1, 1, 1);
        QTest::newRow("stretched, not square") << QSize(320, 100) << QSize(160, 100) << Aspect::Stretch
                                               << QPointF(32, 10) << QPointF(96, 41) << QRect(16, 10, 32, 31);
        QTest::newRow("no frame") << area << QSize() << Aspect::Frame << QPointF(10, 70) << QPointF(110, 170)
                                  << QRect();
    }

    void drag()
    {
        QFETCH(QSize, area);
        QFETCH(QSize, frame);
        QFETCH(Aspect, aspect);
        QFETCH(QPointF, from);
        QFETCH(QPointF, to);
        QFETCH(QRect, expected);
        FrameView view;
        view.SetArea(area);
        view.SetFrame(frame);
        view.SetAspect(aspect);
        const QRect got = FramePixelsOfDrag(view, from, to);
        QCOMPARE(got, expected);
        if (got.isNull())
            return;
        // Back on the area: the drawn rectangle holds the pixels' area, no pixel more.
        const QRectF shown = AreaOfFramePixels(view, got);
        const QRectF dragged = QRectF(from, to).normalized().intersected(view.FrameRect());
        const double pixel = view.Scale();
        QVERIFY2(shown.contains(dragged.adjusted(0.01, 0.01, -0.01, -0.01)),
                 qPrintable(QString::number(pixel)));
        QVERIFY(shown.width() < dragged.width() + 2 * pixel + 0.01);
        QVERIFY(shown.height() < dragged.height() + 2 * pixel + 0.01);
    }

    void text_data()
    {
        QTest::addColumn<QRect>("pixels");
        QTest::addColumn<QSize>("frame");
        QTest::addColumn<QString>("expected");
        QTest::newRow("a region") << QRect(96, 40, 64, 32) << QSize(160, 96)
                                  << QStringLiteral("x 96, y 40, 64 × 32");
        QTest::newRow("the whole frame")
            << QRect() << QSize(1920, 1080) << QStringLiteral("весь кадр 1920 × 1080");
        QTest::newRow("the whole of a frame not known") << QRect() << QSize() << QStringLiteral("весь кадр");
    }

    void text()
    {
        QFETCH(QRect, pixels);
        QFETCH(QSize, frame);
        QFETCH(QString, expected);
        QCOMPARE(RegionText(pixels, frame), expected);
    }
};

QTEST_GUILESS_MAIN(FrameRegionTest)
#include "frame_region_test.moc"
