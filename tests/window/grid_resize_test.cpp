// Grid tiles that grow keep their detail: once a resize settles, a tile whose
// picture's reduction no longer covers it decodes its record again, once; a
// tile that shrank or still is covered keeps its picture.
#include "testing/TestSupport.h"
#include "window/Unit1.h"
#include "window/widgets/InputGrid.h"
#include "window/widgets/InputTile.h"

#include <QTimer>

using testsupport::Find;

namespace {

constexpr int kWidth = 1280;
constexpr int kHeight = 720;

// The largest of libjpeg's reductions whose picture still covers the tile, worked out here.
int Covering(QSize tile)
{
    for (const int reduction : {8, 4, 2}) {
        if ((kWidth + reduction - 1) / reduction >= tile.width() &&
            (kHeight + reduction - 1) / reduction >= tile.height())
            return reduction;
    }
    return 1;
}

InputTile *Tile(const TViewer_Form &window, int input)
{
    return Find<InputTile>(window, QStringLiteral("InputTile%1").arg(input));
}

} // namespace

class GridResizeTest : public QObject {
    Q_OBJECT

private slots:
    void tilesDecodeAgainWhenGrown_data();
    void tilesDecodeAgainWhenGrown();
};

void GridResizeTest::tilesDecodeAgainWhenGrown_data()
{
    QTest::addColumn<QSize>("from");
    QTest::addColumn<QSize>("to");
    QTest::addColumn<bool>("decodedAgain");

    // From the start size on: tiles of about 340 x 230 show the 1/2 reduction (640 x 360).
    QTest::newRow("grown past its reduction") << QSize(700, 560) << QSize(1800, 1300) << true;
    QTest::newRow("grown within its reduction") << QSize(700, 560) << QSize(760, 600) << false;
    QTest::newRow("shrunk: the finer picture stays") << QSize(1800, 1300) << QSize(700, 560) << false;
}

void GridResizeTest::tilesDecodeAgainWhenGrown()
{
    QFETCH(QSize, from);
    QFETCH(QSize, to);
    QFETCH(bool, decodedAgain);

    samplegen::ArchiveOptions options = testsupport::SmallArchive(8);
    options.width = kWidth;
    options.height = kHeight;
    options.inputs = 4;
    testsupport::TempArchive archive(options);
    QVERIFY2(archive.ok(), qPrintable(archive.error()));
    TViewer_Form form;
    form.show();
    QVERIFY(testsupport::OpenArchive(form, archive.datPath(), archive.indPath()).isEmpty());
    for (int i = 0; i < 4; ++i) // every input has a frame
        QVERIFY(testsupport::Click(form, QStringLiteral("R1But")));
    QVERIFY(testsupport::Trigger(form, QStringLiteral("Grid4Item")));
    testsupport::Settle();
    auto *grid = Find<InputGrid>(form, QStringLiteral("InputGrid"));
    auto *settle = Find<QTimer>(form, QStringLiteral("GridResizeTimer"));
    QVERIFY(grid && settle);
    form.resize(from);
    testsupport::Settle();
    QVERIFY(QTest::qWaitFor([&] { return !settle->isActive(); }, 5000));
    testsupport::Settle();
    std::vector<qint64> before;
    for (int input = 1; input <= 4; ++input) {
        InputTile *tile = Tile(form, input);
        QVERIFY(tile && !tile->Picture().isNull());
        QCOMPARE(tile->Picture().width(), kWidth / Covering(tile->size()));
        before.push_back(tile->Picture().cacheKey());
    }
    const int widthBefore = Tile(form, 1)->Picture().width();
    const int reductionBefore = kWidth / widthBefore;

    // Resized in steps, each before the last has settled: nothing is decoded meanwhile.
    for (int step = 1; step <= 3; ++step) {
        form.resize(from + (to - from) * step / 3);
        QCoreApplication::processEvents();
        QVERIFY(settle->isActive());
        for (int input = 1; input <= 4; ++input)
            QCOMPARE(Tile(form, input)->Picture().cacheKey(), before[std::size_t(input - 1)]);
    }
    QVERIFY(QTest::qWaitFor([&] { return !settle->isActive(); }, 5000));
    testsupport::Settle();
    // The row does what it says: a finer reduction is needed exactly when it expects a decode.
    QCOMPARE(Covering(Tile(form, 1)->size()) < reductionBefore, decodedAgain);
    for (int input = 1; input <= 4; ++input) {
        InputTile *tile = Tile(form, input);
        const int expected = decodedAgain ? kWidth / Covering(tile->size()) : widthBefore;
        QCOMPARE(tile->Picture().width(), expected);
        QCOMPARE(tile->Picture().cacheKey() != before[std::size_t(input - 1)], decodedAgain);
        QVERIFY(!tile->Failed());
        before[std::size_t(input - 1)] = tile->Picture().cacheKey();
    }
    // Once: nothing more is decoded while the size stays.
    QTest::qWait(3 * InputGrid::kSettleMs);
    for (int input = 1; input <= 4; ++input)
        QCOMPARE(Tile(form, input)->Picture().cacheKey(), before[std::size_t(input - 1)]);
    // The labels and the bytes export writes still belong to the current record.
    QCOMPARE(form.State().CurrentIndex, 4);
}

DATVIEW_VIEWER_TEST_MAIN(GridResizeTest)
#include "grid_resize_test.moc"
