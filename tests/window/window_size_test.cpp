// The window's minimum size through the real window: shrunk as far as it
// goes, ControlPanel still shows every control and both labels in full, the
// picture keeps 120 pixels with the time strip shown, the minimum follows the
// labels' texts, and it never keeps the window from starting at its own size.
#include "testing/TestSupport.h"
#include "window/Unit1.h"
#include "window/widgets/TimeLine.h"

#include <QAction>
#include <QFrame>
#include <QLabel>
#include <QToolButton>
#include <QWindow>

#include <limits>

using testsupport::Find;
using testsupport::TempArchive;

namespace {

constexpr QSize kStartSize(689, 559); // frame included

// The window's own size, within its frame, when its outer size is the start size.
QSize StartClientSize(const QWidget &window)
{
    const QMargins frame =
        window.windowHandle() != nullptr ? window.windowHandle()->frameMargins() : QMargins();
    return kStartSize.shrunkBy(frame);
}

samplegen::ArchiveOptions Small(int inputs)
{
    samplegen::ArchiveOptions options;
    options.frames = 3;
    options.width = 64;
    options.height = 48;
    options.inputs = inputs;
    return options;
}

// Record 1 gets the longest numbers a time label can carry.
bool WithLongNumbers(TempArchive &archive)
{
    std::vector<samplegen::ArchiveRecord> records = archive.records();
    records.at(1).inputNo = std::numeric_limits<std::int32_t>::min();
    records.at(1).systemNo = std::numeric_limits<std::int32_t>::min();
    return archive.rewriteIndex(records);
}

// What is cut off in the window as it is now; empty when nothing is.
QString CutOff(const TViewer_Form &window)
{
    QStringList cut;
    const auto *panel = Find<QFrame>(window, QStringLiteral("ControlPanel"));
    for (const QObject *child : panel->children()) {
        const auto *control = qobject_cast<const QWidget *>(child);
        if (control == nullptr || control->isHidden())
            continue;
        if (!panel->contentsRect().contains(control->geometry()))
            cut << control->objectName() + QStringLiteral(" beyond the panel");
        if (control->width() < control->sizeHint().width() && qobject_cast<const QLabel *>(control))
            cut << control->objectName() + QStringLiteral(" narrower than its text");
    }
    const auto *picture = Find<QWidget>(window, QStringLiteral("Image1"));
    const auto *strip = Find<TimeLine>(window, QStringLiteral("TimeLine"));
    // With the strip hidden its room goes to the picture.
    const int room = picture->height() - (strip->isHidden() ? strip->minimumHeight() : 0);
    if (room < 120)
        cut << QStringLiteral("the picture %1 px high").arg(picture->height());
    return cut.join(QStringLiteral(", "));
}

} // namespace

class WindowSizeTest : public QObject {
    Q_OBJECT

private slots:
    void shrunkAsFarAsItGoes_data();
    void shrunkAsFarAsItGoes();
    void followsTheLabels();
    void startsAtItsOwnSize();
};

void WindowSizeTest::shrunkAsFarAsItGoes_data()
{
    QTest::addColumn<bool>("open");       // an archive opened at all
    QTest::addColumn<bool>("strip");      // the time strip shown
    QTest::addColumn<int>("inputs");      // lanes of the strip
    QTest::addColumn<bool>("longLabel2"); // on the record with INT32_MIN numbers

    QTest::newRow("no archive") << false << false << 1 << false;
    QTest::newRow("a record shown") << true << false << 1 << false;
    QTest::newRow("a record shown, strip of one lane") << true << true << 1 << false;
    QTest::newRow("a record shown, strip of 16 lanes") << true << true << 16 << false;
    QTest::newRow("16 lanes, strip hidden") << true << false << 16 << false;
    QTest::newRow("the longest time line, strip of 16 lanes") << true << true << 16 << true;
}

void WindowSizeTest::shrunkAsFarAsItGoes()
{
    QFETCH(bool, open);
    QFETCH(bool, strip);
    QFETCH(int, inputs);
    QFETCH(bool, longLabel2);
    TempArchive archive(Small(inputs));
    QVERIFY2(archive.ok() && WithLongNumbers(archive), qPrintable(archive.error()));
    TViewer_Form window;
    window.show();
    if (open) {
        const QString problem = testsupport::OpenArchive(window, archive.datPath(), archive.indPath());
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
        if (longLabel2)
            QVERIFY(testsupport::Click(window, QStringLiteral("R1But")));
    }
    auto *stripWidget = Find<TimeLine>(window, QStringLiteral("TimeLine"));
    if (strip) {
        Find<QAction>(window, QStringLiteral("TimelineItem"))->setChecked(true);
        QVERIFY(QTest::qWaitFor([&] { return !stripWidget->Building(); }, 20000));
    }
    testsupport::Settle();

    window.resize(1, 1);
    testsupport::Settle();
    // Never more than the start size: the window always starts as it should.
    const QSize start = StartClientSize(window);
    QVERIFY(window.minimumWidth() <= start.width() && window.minimumHeight() <= start.height());
    // Everything fits, unless the labels alone need more than the start size: then it is that.
    int labels = 0;
    for (const char *name : {"Label1", "Label2"}) {
        const auto *label = Find<QLabel>(window, QString::fromLatin1(name));
        labels = std::max(labels, label->x() + label->sizeHint().width());
    }
    if (labels + Find<QFrame>(window, QStringLiteral("ControlPanel"))->frameWidth() <= start.width()) {
        const QString cut = CutOff(window);
        QVERIFY2(cut.isEmpty(), qPrintable(cut));
    } else {
        QCOMPARE(window.width(), start.width());
    }
}

void WindowSizeTest::followsTheLabels()
{
    TempArchive archive(Small(1));
    QVERIFY2(archive.ok() && WithLongNumbers(archive), qPrintable(archive.error()));
    TViewer_Form window;
    window.show();
    const int empty = window.minimumWidth();
    const QString problem = testsupport::OpenArchive(window, archive.datPath(), archive.indPath());
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    testsupport::Settle();
    const int shown = window.minimumWidth();
    QVERIFY2(shown > empty, qPrintable(QStringLiteral("%1 after %2").arg(shown).arg(empty)));
    QVERIFY(testsupport::Click(window, QStringLiteral("R1But")));
    testsupport::Settle();
    // Wider for the longer time line, as far as the start size allows.
    QVERIFY2(window.minimumWidth() > shown || window.minimumWidth() == StartClientSize(window).width(),
             qPrintable(QString::number(window.minimumWidth())));
    QVERIFY(testsupport::Click(window, QStringLiteral("L1But")));
    testsupport::Settle();
    QCOMPARE(window.minimumWidth(), shown); // shrinks back with its text
    window.resize(1, 1);
    testsupport::Settle();
    const QString cut = CutOff(window);
    QVERIFY2(cut.isEmpty(), qPrintable(cut));
}

void WindowSizeTest::startsAtItsOwnSize()
{
    // Opened before the window is on screen, with the widest label there is.
    TempArchive archive(Small(16));
    QVERIFY2(archive.ok() && WithLongNumbers(archive), qPrintable(archive.error()));
    TViewer_Form window;
    const QString problem = testsupport::OpenArchive(window, archive.datPath(), archive.indPath());
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    QVERIFY(testsupport::Click(window, QStringLiteral("R1But")));
    Find<QAction>(window, QStringLiteral("TimelineItem"))->setChecked(true);
    window.show();
    testsupport::Settle();
    QCOMPARE(window.frameGeometry().size(), kStartSize);
}

DATVIEW_VIEWER_TEST_MAIN(WindowSizeTest)
#include "window_size_test.moc"
