// What the window announces as it moves through an archive: each record
// reached, each frame shown or failed, the archive closed, opened or grown, the
// filter changed; once each and in the order the strip and the grid rely on.
#include "testing/TestSupport.h"
#include "window/Unit1.h"

#include <QCheckBox>
#include <QFile>
#include <QLineEdit>

using testsupport::Click;
using testsupport::Find;

namespace {

QString MoveName(TViewer_Form::RecordMove move)
{
    switch (move) {
    case TViewer_Form::RecordMove::Forward: return QStringLiteral("forward");
    case TViewer_Form::RecordMove::Backward: return QStringLiteral("backward");
    case TViewer_Form::RecordMove::Jump: return QStringLiteral("jump");
    }
    // A value outside the three cases gives a null string, so the logged line would be "reached 1
    // " with nothing after the space and match no expected row.
    return {};
}

// Every notice of the window, written down as it comes.
struct NoticeLog {
    // The lambdas hold this object's address, so a log has to stay where it was built: a copy
    // would keep the lines so far and receive no more. Window and log live in one thread, so each
    // slot runs during the emit and the lines stand in the order of emission.
    explicit NoticeLog(TViewer_Form &window)
    {
        QObject::connect(&window, &TViewer_Form::RecordReached, &window,
                         [this](std::int64_t i, TViewer_Form::RecordMove move) {
                             log << QStringLiteral("reached %1 %2").arg(i).arg(MoveName(move));
                         });
        QObject::connect(&window, &TViewer_Form::FrameShown, &window,
                         [this](std::int64_t i) { log << QStringLiteral("shown %1").arg(i); });
        QObject::connect(&window, &TViewer_Form::FrameFailed, &window,
                         [this](std::int64_t i) { log << QStringLiteral("failed %1").arg(i); });
        QObject::connect(&window, &TViewer_Form::ArchiveClosed, &window, [this] { log << "closed"; });
        QObject::connect(&window, &TViewer_Form::ArchiveOpened, &window, [this] { log << "opened"; });
        QObject::connect(&window, &TViewer_Form::ArchiveGrown, &window, [this] { log << "grown"; });
        QObject::connect(&window, &TViewer_Form::FilterChanged, &window, [this] { log << "filter"; });
    }
    QStringList log;
};

} // namespace

class NoticesTest : public QObject {
    Q_OBJECT

private slots:
    void notices_data();
    void notices();
    void reselection();
};

// Each row starts from an archive of five records, numbered 0 to 4, opened on record 0, with the
// frame of record 2 damaged.
void NoticesTest::notices_data()
{
    QTest::addColumn<QStringList>("before"); // buttons clicked first, not logged
    QTest::addColumn<QString>("action");
    QTest::addColumn<QStringList>("expected");

    QTest::newRow("step on") << QStringList() << "R1But" << QStringList{"reached 1 forward", "shown 1"};
    QTest::newRow("step back") << QStringList{"R1But"} << "L1But"
                               << QStringList{"reached 0 backward", "shown 0"};
    // Arriving at a record and drawing it are separate notices: the damaged frame still counts as
    // reached, and "failed" takes the place of "shown".
    QTest::newRow("onto a damaged frame")
        << QStringList{"R1But"} << "R1But" << QStringList{"reached 2 forward", "failed 2"};
    // The last of five records is 4. Winding there is announced as a jump, although the position
    // moves forward.
    QTest::newRow("wind to the end") << QStringList() << "RRewBut"
                                     << QStringList{"reached 4 jump", "shown 4"};
    // The position cannot go past 4, but the click still announces both the record and its frame
    // instead of staying silent.
    QTest::newRow("held at the end: reached again")
        << QStringList{"RRewBut"} << "R1But" << QStringList{"reached 4 forward", "shown 4"};
    // Ticking the box and entering the number give one "filter" each. The step then reaches record
    // 1, which does not pass the filter, so neither "shown" nor "failed" follows.
    QTest::newRow("filter passes the record by")
        << QStringList() << "filter on, input 2" << QStringList{"filter", "filter", "reached 1 forward"};
    // Growth is noticed by the step itself and announced before the record that the step reaches.
    QTest::newRow("the index grew") << QStringList() << "grow, then R1But"
                                    << QStringList{"grown", "reached 1 forward", "shown 1"};
}

void NoticesTest::notices()
{
    QFETCH(QStringList, before);
    QFETCH(QString, action);
    QFETCH(QStringList, expected);
    samplegen::ArchiveOptions options = testsupport::SmallArchive(5);
    options.damage[2] = samplegen::FrameDamage::NotJpeg;
    testsupport::OpenedArchive opened(options);
    QVERIFY2(opened.ok(), qPrintable(opened.problem()));
    TViewer_Form &window = opened.window;
    // These clicks come before the log is connected, so neither they nor the opening of the
    // archive leave lines in it.
    for (const QString &button : before)
        QVERIFY(Click(window, button));

    NoticeLog notices(window);
    if (action == QStringLiteral("filter on, input 2")) {
        Find<QCheckBox>(window, QStringLiteral("FiltrCB"))->setChecked(true);
        Find<QLineEdit>(window, QStringLiteral("InputEd"))->setText(QStringLiteral("2"));
        QVERIFY(Click(window, QStringLiteral("R1But")));
    } else if (action == QStringLiteral("grow, then R1But")) {
        // Append mode leaves the existing index bytes alone and adds 51 zero bytes after them. The
        // file is closed before the click because QFile buffers writes, and the window could
        // otherwise still see the old length.
        QFile index(opened.archive.indPath());
        QVERIFY(index.open(QIODevice::Append));
        QVERIFY(index.write(QByteArray(51, '\0')) == 51);
        index.close();
        QVERIFY(Click(window, QStringLiteral("R1But")));
    } else {
        QVERIFY(Click(window, action));
    }
    // Whole lists are compared, so a missing, repeated, additional or misplaced notice fails the
    // row.
    QCOMPARE(notices.log, expected);
}

void NoticesTest::reselection()
{
    testsupport::OpenedArchive opened(testsupport::SmallArchive(3));
    QVERIFY2(opened.ok(), qPrintable(opened.problem()));
    // Connected after the first opening, so every line in the log belongs to the second selection
    // of the same two files.
    NoticeLog notices(opened.window);
    const QString problem =
        testsupport::OpenArchive(opened.window, opened.archive.datPath(), opened.archive.indPath());
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    // Closed before the first record of the new selection is read, opened after it is shown.
    QCOMPARE(notices.log, (QStringList{"closed", "reached 0 jump", "shown 0", "opened"}));
}

DATVIEW_VIEWER_TEST_MAIN(NoticesTest)
#include "notices_test.moc"
