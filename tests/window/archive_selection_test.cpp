// The menu command that opens an archive: the two dialogs, their folders and
// offered names, each way of cancelling, files that fail to open, a first frame
// that fails to show, and an index without a whole record.
#include "testing/TestSupport.h"
#include "window/Unit1.h"

#include <QAction>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QMenu>
#include <QProgressBar>
#include <QRegularExpression>
#include <QToolButton>

#include <memory>

using testsupport::Find;
using testsupport::LabelText;
using testsupport::ModalAnswers;
using testsupport::TempArchive;

namespace {

const QString kOffsetZero = QStringLiteral("Смещение в DAT файле = 0");

// The switchable controls: seven buttons, bar, "Запись JPEG файла", menu "Файл".
struct ControlStates {
    QList<bool> buttons;
    bool bar = false;
    bool save = false;
    bool fileMenu = false;
    bool operator==(const ControlStates &) const = default;
};

ControlStates AllSwitched(bool enabled)
{
    return {QList<bool>(7, enabled), enabled, enabled, true};
}

ControlStates StatesOf(TViewer_Form &window)
{
    ControlStates states;
    for (const char *name : {"LRewBut", "L1But", "LRevBut", "StopBut", "RRevBut", "R1But", "RRewBut"})
        states.buttons.append(Find<QToolButton>(window, QString::fromLatin1(name))->isEnabled());
    states.bar = Find<QProgressBar>(window, "PB1")->isEnabled();
    states.save = Find<QAction>(window, "JPEGSaveMenu")->isEnabled();
    states.fileMenu = Find<QMenu>(window, "N1")->menuAction()->isEnabled();
    return states;
}

QString Describe(const ControlStates &s)
{
    QString text = QStringLiteral("buttons");
    for (bool b : s.buttons)
        text += b ? QStringLiteral(" on") : QStringLiteral(" off");
    return text + QStringLiteral(", bar %1, save %2, menu %3").arg(s.bar).arg(s.save).arg(s.fileMenu);
}

int BarValue(TViewer_Form &window)
{
    return Find<QProgressBar>(window, "PB1")->value();
}

QByteArray FileBytes(const QString &path, qint64 offset, qint64 size)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || !file.seek(offset))
        return {};
    return file.read(size);
}

QByteArray Held(const TViewer_Form &window)
{
    const auto &bytes = window.State().JpegImage->Bytes();
    return QByteArray(reinterpret_cast<const char *>(bytes.data()), static_cast<qsizetype>(bytes.size()));
}

samplegen::ArchiveOptions Small(int systemNo = 1)
{
    samplegen::ArchiveOptions options;
    options.frames = 3;
    options.width = 64;
    options.height = 48;
    options.systemNo = systemNo;
    return options;
}

} // namespace

#define VERIFY_STATES(window, expected)                                                                      \
    QVERIFY2(StatesOf(window) == (expected), qPrintable(Describe(StatesOf(window))))

class ArchiveSelectionTest : public QObject {
    Q_OBJECT

private slots:
    void opensAndShowsTheFirstRecord();
    void secondSelectionOffersLastNamesFromTheProgramFolder();
    void typedNamesGetTheDefaultExtension();
    void cancelling_data();
    void cancelling();
    void filesThatFailToOpen_data();
    void filesThatFailToOpen();
    void firstFrameThatFailsToShow_data();
    void firstFrameThatFailsToShow();
    void indexWithoutWholeRecord_data();
    void indexWithoutWholeRecord();
};

void ArchiveSelectionTest::opensAndShowsTheFirstRecord()
{
    TempArchive archive;
    QVERIFY2(archive.ok(), qPrintable(archive.error()));
    TViewer_Form window;
    window.show();

    ModalAnswers answers;
    answers.acceptFile(archive.datPath()).acceptFile(archive.indPath());
    QVERIFY(testsupport::Trigger(window, "DatFileSelect"));
    QVERIFY2(answers.finished(), qPrintable(answers.problems()));
    QCOMPARE(answers.seen().size(), 2);
    QCOMPARE(answers.seen()[0].objectName, QStringLiteral("OD1"));
    QCOMPARE(answers.seen()[0].directory, testsupport::ProgramFolder());
    QCOMPARE(answers.seen()[0].nameBox, QString());
    QCOMPARE(answers.seen()[1].objectName, QStringLiteral("OD2"));
    QCOMPARE(answers.seen()[1].directory, archive.dir());
    QCOMPARE(answers.seen()[1].nameBox, QString());

    VERIFY_STATES(window, AllSwitched(true));
    const ArchiveState &state = window.State();
    QCOMPARE(state.DatFileName, archive.datPath());
    QCOMPARE(state.IndFileName, archive.indPath());
    QCOMPARE(state.CurrentIndex, 0);
    QVERIFY(testsupport::IsLockedElsewhere(archive.datPath()));
    QVERIFY(testsupport::IsLockedElsewhere(archive.indPath()));

    QCOMPARE(LabelText(window, "Label1"), kOffsetZero);
    QCOMPARE(LabelText(window, "Label2"), QStringLiteral("Время 05.03.2004 14:07:09 Система 1 : Вход 1"));
    auto *bar = Find<QProgressBar>(window, "PB1");
    QCOMPARE(bar->minimum(), 0);
    QCOMPARE(bar->maximum(), int(QFileInfo(archive.datPath()).size()));
    QCOMPARE(bar->value(), 0);
    QCOMPARE(window.ShownPicture().size(), QSize(320, 240));
    const samplegen::ArchiveRecord &first = archive.records()[0];
    QCOMPARE(Held(window), FileBytes(archive.datPath(), first.datOffset, first.frameSize));
}

void ArchiveSelectionTest::secondSelectionOffersLastNamesFromTheProgramFolder()
{
    TempArchive first(Small(1), QStringLiteral("first"));
    TempArchive second(Small(4), QStringLiteral("second"));
    QVERIFY2(first.ok() && second.ok(), qPrintable(first.error() + second.error()));
    TViewer_Form window;
    window.show();
    QString problem = testsupport::OpenArchive(window, first.datPath(), first.indPath());
    QVERIFY2(problem.isEmpty(), qPrintable(problem));

    ModalAnswers answers;
    answers.acceptFile(second.datPath()).acceptFile(second.indPath());
    QVERIFY(testsupport::Trigger(window, "DatFileSelect"));
    QVERIFY2(answers.finished(), qPrintable(answers.problems()));
    QCOMPARE(answers.seen().size(), 2);
    // Each dialog offers the full name last chosen in it; the first still starts in the program's folder.
    QCOMPARE(answers.seen()[0].directory, testsupport::ProgramFolder());
    QCOMPARE(answers.seen()[0].nameBox, first.datPath());
    QCOMPARE(answers.seen()[1].directory, second.dir());
    QCOMPARE(answers.seen()[1].nameBox, first.indPath());

    // The first archive's files were closed before the second's were opened.
    QVERIFY(!testsupport::IsLockedElsewhere(first.datPath()));
    QVERIFY(!testsupport::IsLockedElsewhere(first.indPath()));
    QVERIFY(testsupport::IsLockedElsewhere(second.datPath()));
    QVERIFY(testsupport::IsLockedElsewhere(second.indPath()));
    QCOMPARE(window.State().DatFileName, second.datPath());
    QVERIFY(LabelText(window, "Label2").contains(QStringLiteral(" Система 4 : ")));
    VERIFY_STATES(window, AllSwitched(true));
}

void ArchiveSelectionTest::typedNamesGetTheDefaultExtension()
{
    TempArchive archive(Small());
    QVERIFY2(archive.ok(), qPrintable(archive.error()));
    TViewer_Form window;
    const QString bare = archive.path(QStringLiteral("sample"));
    const QString problem = testsupport::OpenArchive(window, bare, bare);
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    QCOMPARE(window.State().DatFileName, archive.datPath());
    QCOMPARE(window.State().IndFileName, archive.indPath());
    VERIFY_STATES(window, AllSwitched(true));
}

void ArchiveSelectionTest::cancelling_data()
{
    QTest::addColumn<bool>("archiveBefore");
    QTest::addColumn<bool>("cancelSecond"); // else the first dialog is cancelled
    QTest::newRow("first dialog right after start") << false << false;
    QTest::newRow("first dialog while an archive is shown") << true << false;
    QTest::newRow("second dialog right after start") << false << true;
    QTest::newRow("second dialog after an archive had been open") << true << true;
}

void ArchiveSelectionTest::cancelling()
{
    QFETCH(bool, archiveBefore);
    QFETCH(bool, cancelSecond);
    TempArchive before(Small(), QStringLiteral("before"));
    TempArchive chosen(Small(), QStringLiteral("chosen"));
    QVERIFY2(before.ok() && chosen.ok(), qPrintable(before.error() + chosen.error()));
    TViewer_Form window;
    window.show();
    if (archiveBefore) {
        const QString problem = testsupport::OpenArchive(window, before.datPath(), before.indPath());
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
        QVERIFY(!window.ShownPicture().isNull());
        // Record 0 lies at offset 0: move the bar as navigation would, to see it go back to 0.
        Find<QProgressBar>(window, "PB1")->setValue(500);
        QCOMPARE(BarValue(window), 500);
    }
    const QString label1 = LabelText(window, "Label1");
    const QString label2 = LabelText(window, "Label2");

    ModalAnswers answers;
    if (cancelSecond)
        answers.acceptFile(chosen.datPath());
    answers.reject();
    QVERIFY(testsupport::Trigger(window, "DatFileSelect"));
    QVERIFY2(answers.finished(), qPrintable(answers.problems()));
    QVERIFY(answers.boxes().isEmpty());

    VERIFY_STATES(window, AllSwitched(false));
    QVERIFY(window.ShownPicture().isNull());
    QCOMPARE(BarValue(window), 0);
    QCOMPARE(LabelText(window, "Label1"), label1);
    QCOMPARE(LabelText(window, "Label2"), label2);
    if (archiveBefore)
        QCOMPARE(label1, kOffsetZero);

    const ArchiveState &state = window.State();
    QCOMPARE(state.CurrentIndex, 0);
    QVERIFY(!state.IndStream.isOpen());
    QVERIFY(state.IndFileName.isEmpty());
    QCOMPARE(state.DatStream.isOpen(), cancelSecond);
    QCOMPARE(testsupport::IsLockedElsewhere(chosen.datPath()),
             cancelSecond); // stays open till the next selection
    QCOMPARE(state.DatFileName, cancelSecond ? chosen.datPath() : QString());
    QVERIFY(!testsupport::IsLockedElsewhere(before.datPath()));
    QVERIFY(!testsupport::IsLockedElsewhere(before.indPath()));
}

void ArchiveSelectionTest::filesThatFailToOpen_data()
{
    QTest::addColumn<bool>("archiveBefore");
    QTest::addColumn<int>("dialog");      // the dialog whose file fails: 1 data, 2 index
    QTest::addColumn<QString>("typed");   // name typed, in the chosen archive's folder ("" = the real file)
    QTest::addColumn<QString>("failing"); // file named in the message, in that folder
    QTest::addColumn<bool>("lockIt");     // another open file description holds the file locked
    QTest::newRow("missing data file after start") << false << 1 << "missing.dat"
                                                   << "missing.dat" << false;
    QTest::newRow("missing data file while shown") << true << 1 << "missing.dat"
                                                   << "missing.dat" << false;
    QTest::newRow("data file held by another") << false << 1 << ""
                                               << "chosen.dat" << true;
    QTest::newRow("missing data name typed bare") << false << 1 << "nothing"
                                                  << "nothing.dat" << false;
    QTest::newRow("missing index file") << false << 2 << "missing.IND"
                                        << "missing.IND" << false;
    QTest::newRow("index file held by another, shown") << true << 2 << ""
                                                       << "chosen.IND" << true;
    QTest::newRow("missing index name typed bare") << true << 2 << "nothing"
                                                   << "nothing.IND" << false;
}

void ArchiveSelectionTest::filesThatFailToOpen()
{
    QFETCH(bool, archiveBefore);
    QFETCH(int, dialog);
    QFETCH(QString, typed);
    QFETCH(QString, failing);
    QFETCH(bool, lockIt);
    TempArchive before(Small(), QStringLiteral("before"));
    TempArchive chosen(Small(), QStringLiteral("chosen"));
    QVERIFY2(before.ok() && chosen.ok(), qPrintable(before.error() + chosen.error()));
    TViewer_Form window;
    window.show();
    if (archiveBefore) {
        const QString problem = testsupport::OpenArchive(window, before.datPath(), before.indPath());
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
    }
    const QString label1 = LabelText(window, "Label1");
    const QString label2 = LabelText(window, "Label2");

    const QString failingPath = chosen.path(failing);
    const QString typedPath = typed.isEmpty() ? failingPath : chosen.path(typed);
    std::unique_ptr<testsupport::FileLock> lock;
    if (lockIt) {
        lock = std::make_unique<testsupport::FileLock>(failingPath);
        QVERIFY(lock->locked());
    }
    ModalAnswers answers;
    if (dialog == 2)
        answers.acceptFile(chosen.datPath());
    answers.acceptFile(typedPath).closeBox();
    QVERIFY(testsupport::Trigger(window, "DatFileSelect"));
    QVERIFY2(answers.finished(), qPrintable(answers.problems()));

    const QList<ModalAnswers::Seen> boxes = answers.boxes();
    QCOMPARE(boxes.size(), 1);
    QCOMPARE(boxes[0].text, QStringLiteral("Cannot open file ") + failingPath + u'.');
    QCOMPARE(boxes[0].title, testsupport::kTestApplicationTitle);
    QCOMPARE(boxes[0].icon, QMessageBox::Critical);

    // The window then has no archive.
    VERIFY_STATES(window, AllSwitched(false));
    QVERIFY(window.ShownPicture().isNull());
    QCOMPARE(BarValue(window), 0);
    const ArchiveState &state = window.State();
    QVERIFY(!state.IndStream.isOpen());
    QCOMPARE(state.DatStream.isOpen(), dialog == 2);
    QVERIFY(!testsupport::IsLockedElsewhere(before.datPath()));
    // The labels are emptied only once the second dialog has given a name.
    QCOMPARE(LabelText(window, "Label1"), dialog == 2 ? QString() : label1);
    QCOMPARE(LabelText(window, "Label2"), dialog == 2 ? QString() : label2);
}

void ArchiveSelectionTest::firstFrameThatFailsToShow_data()
{
    QTest::addColumn<bool>("archiveBefore");
    QTest::addColumn<int>("damage");
    QTest::addColumn<QString>("pattern");   // the box's text; empty: no box
    QTest::addColumn<bool>("newBytesHeld"); // the decoder got the new frame's bytes
    const int none = int(samplegen::FrameDamage::None);
    const int notJpeg = int(samplegen::FrameDamage::NotJpeg);
    const int pastEnd = int(samplegen::FrameDamage::PastEnd);
    const int zero = int(samplegen::FrameDamage::ZeroSize);
    const int negative = int(samplegen::FrameDamage::NegativeSize);
    const QString jpeg = QStringLiteral("^JPEG error #\\d+\\.$");
    for (const bool before : {false, true}) {
        const char *when = before ? "while another is shown" : "after start";
        QTest::addRow("good first record, %s", when) << before << none << QString() << true;
        QTest::addRow("not a JPEG, %s", when) << before << notJpeg << jpeg << true;
        QTest::addRow("outside the data file, %s", when)
            << before << pastEnd << QStringLiteral("^Stream read error\\.$") << false;
        QTest::addRow("size 0, %s", when) << before << zero << jpeg << true;
        QTest::addRow("negative size, %s", when)
            << before << negative << QStringLiteral("^Out of memory while expanding memory stream\\.$")
            << false;
    }
}

void ArchiveSelectionTest::firstFrameThatFailsToShow()
{
    QFETCH(bool, archiveBefore);
    QFETCH(int, damage);
    QFETCH(QString, pattern);
    QFETCH(bool, newBytesHeld);
    TempArchive before(Small(), QStringLiteral("before"));
    samplegen::ArchiveOptions options = Small();
    if (damage != int(samplegen::FrameDamage::None))
        options.damage[0] = static_cast<samplegen::FrameDamage>(damage);
    TempArchive opened(options, QStringLiteral("opened"));
    QVERIFY2(before.ok() && opened.ok(), qPrintable(before.error() + opened.error()));
    TViewer_Form window;
    window.show();
    if (archiveBefore) {
        const QString problem = testsupport::OpenArchive(window, before.datPath(), before.indPath());
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
        // The earlier archive's last frame, a colour none of the new one's first two frames has.
        QVERIFY(testsupport::Click(window, "RRewBut"));
        const QString shown = testsupport::PictureProblem(window, 2);
        QVERIFY2(shown.isEmpty(), qPrintable(shown));
    }
    const QByteArray bytesBefore = Held(window);
    QCOMPARE(bytesBefore.isEmpty(), !archiveBefore);

    ModalAnswers answers;
    answers.acceptFile(opened.datPath()).acceptFile(opened.indPath());
    if (!pattern.isEmpty())
        answers.closeBox();
    QVERIFY(testsupport::Trigger(window, "DatFileSelect"));
    QVERIFY2(answers.finished(), qPrintable(answers.problems()));
    const QList<ModalAnswers::Seen> boxes = answers.boxes();
    QCOMPARE(boxes.size(), pattern.isEmpty() ? 0 : 1);
    if (!pattern.isEmpty()) {
        QVERIFY2(QRegularExpression(pattern).match(boxes[0].text).hasMatch(), qPrintable(boxes[0].text));
        QCOMPARE(boxes[0].title, testsupport::kTestApplicationTitle);
    }

    // After the box the archive is open as if record 0 had shown: its other records can be reached.
    VERIFY_STATES(window, AllSwitched(true));
    for (const char *item : {"GoToTimeItem", "RangeExportMenu"})
        QVERIFY2(Find<QAction>(window, QString::fromLatin1(item))->isEnabled(), item);
    const ArchiveState &state = window.State();
    QCOMPARE(state.CurrentIndex, 0);
    QVERIFY(testsupport::IsLockedElsewhere(opened.datPath()));
    QVERIFY(testsupport::IsLockedElsewhere(opened.indPath()));
    QVERIFY(!testsupport::IsLockedElsewhere(before.datPath()));
    QCOMPARE(LabelText(window, "Label1"), kOffsetZero);
    const bool damaged = !pattern.isEmpty();
    QCOMPARE(LabelText(window, "Label2"),
             damaged ? QString() : QStringLiteral("Время 05.03.2004 14:07:09 Система 1 : Вход 1"));
    // A damaged first frame leaves the picture empty: an earlier archive's frame is gone too.
    if (damaged) {
        QVERIFY(window.ShownPicture().isNull());
    } else {
        const QString shown = testsupport::PictureProblem(window, 0);
        QVERIFY2(shown.isEmpty(), qPrintable(shown));
    }
    const samplegen::ArchiveRecord &first = opened.records()[0];
    if (newBytesHeld)
        QCOMPARE(Held(window), FileBytes(opened.datPath(), first.datOffset, first.frameSize));
    else // the earlier recording's frame is not passed off as this one's
        QCOMPARE(Held(window), QByteArray());

    // One record on shows the new archive's record 1 in full.
    {
        ModalAnswers noBoxes;
        QVERIFY(testsupport::Click(window, "R1But"));
        QVERIFY2(noBoxes.seen().isEmpty(), qPrintable(noBoxes.problems()));
    }
    QCOMPARE(state.CurrentIndex, 1);
    const QString shown = testsupport::PictureProblem(window, 1);
    QVERIFY2(shown.isEmpty(), qPrintable(shown));
    QCOMPARE(LabelText(window, "Label1"), testsupport::OffsetText(opened.records()[1].datOffset));
    QCOMPARE(LabelText(window, "Label2"), QStringLiteral("Время 05.03.2004 14:07:10 Система 1 : Вход 1"));
}

void ArchiveSelectionTest::indexWithoutWholeRecord_data()
{
    QTest::addColumn<bool>("archiveBefore");
    QTest::addColumn<int>("indexSize");
    QTest::newRow("empty index after start") << false << 0;
    QTest::newRow("50-byte index after start") << false << 50;
    QTest::newRow("empty index while shown") << true << 0;
    QTest::newRow("50-byte index while shown") << true << 50;
}

void ArchiveSelectionTest::indexWithoutWholeRecord()
{
    QFETCH(bool, archiveBefore);
    QFETCH(int, indexSize);
    TempArchive before(Small(), QStringLiteral("before"));
    TempArchive empty(Small(), QStringLiteral("empty"));
    QVERIFY2(before.ok() && empty.ok(), qPrintable(before.error() + empty.error()));
    QVERIFY(testsupport::WriteBytes(empty.indPath(), QByteArray(indexSize, '\x01')));
    TViewer_Form window;
    window.show();
    if (archiveBefore) {
        const QString problem = testsupport::OpenArchive(window, before.datPath(), before.indPath());
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
    }
    const QByteArray bytesBefore = Held(window);

    // An empty archive: no error, nothing read or shown, nothing to navigate.
    const QString problem = testsupport::OpenArchive(window, empty.datPath(), empty.indPath());
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    VERIFY_STATES(window, AllSwitched(false));
    QCOMPARE(LabelText(window, "Label1"), QString());
    QCOMPARE(LabelText(window, "Label2"), QString());
    QVERIFY(window.ShownPicture().isNull());
    QCOMPARE(BarValue(window), 0);
    QCOMPARE(Held(window), bytesBefore);
    const ArchiveState &state = window.State();
    QCOMPARE(state.CurrentIndex, 0);
    QCOMPARE(state.IndFileName, empty.indPath());
    // Both files stay open until the next selection.
    QVERIFY(testsupport::IsLockedElsewhere(empty.datPath()));
    QVERIFY(testsupport::IsLockedElsewhere(empty.indPath()));
}

DATVIEW_VIEWER_TEST_MAIN(ArchiveSelectionTest)
#include "archive_selection_test.moc"
