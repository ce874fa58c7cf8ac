// Opening an archive by name (command line, drops) through the real window:
// the same boxes, states and files as the menu command, the index beside the
// data file or asked for, names offered by the dialogs next time, and drops.
#include "testing/TestSupport.h"
#include "window/DroppedFiles.h"
#include "window/Unit1.h"

#include <QAction>
#include <QDir>
#include <QDropEvent>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QProgressBar>
#include <QTimer>
#include <QToolButton>

#include <memory>
#include <optional>

using testsupport::Find;
using testsupport::ModalAnswers;
using testsupport::TempArchive;

namespace {

enum class FailsAt { Nothing, DataFile, IndexFile, FirstFrame };

// Everything the command leaves behind that a user or the next command sees.
struct Snapshot {
    QStringList boxes;
    QList<bool> enabled; // seven buttons, bar, save item, menu "Файл", go-to-time item
    int barValue = 0;
    QString label1, label2;
    QString datName, indName;
    qint64 currentIndex = -1;
    bool datOpen = false, indOpen = false;
    QImage picture;
};

Snapshot Take(TViewer_Form &window, const ModalAnswers &answers)
{
    Snapshot s;
    for (const ModalAnswers::Seen &box : answers.boxes())
        s.boxes << box.title + u'|' + box.text;
    for (const char *name : {"LRewBut", "L1But", "LRevBut", "StopBut", "RRevBut", "R1But", "RRewBut"})
        s.enabled << Find<QToolButton>(window, QString::fromLatin1(name))->isEnabled();
    s.enabled << Find<QProgressBar>(window, "PB1")->isEnabled()
              << Find<QAction>(window, "JPEGSaveMenu")->isEnabled()
              << Find<QMenu>(window, "N1")->menuAction()->isEnabled()
              << Find<QAction>(window, "GoToTimeItem")->isEnabled();
    s.barValue = Find<QProgressBar>(window, "PB1")->value();
    s.label1 = Find<QLabel>(window, "Label1")->text();
    s.label2 = Find<QLabel>(window, "Label2")->text();
    const ArchiveState &state = window.State();
    s.datName = state.DatFileName;
    s.indName = state.IndFileName;
    s.currentIndex = state.CurrentIndex;
    s.datOpen = state.DatStream.isOpen();
    s.indOpen = state.IndStream.isOpen();
    s.picture = window.ShownPicture();
    return s;
}

samplegen::ArchiveOptions Small(int frames = 3)
{
    return testsupport::SmallArchive(frames);
}

samplegen::ArchiveOptions DamagedFirst()
{
    samplegen::ArchiveOptions options = Small();
    options.damage[0] = samplegen::FrameDamage::NotJpeg;
    return options;
}

QList<QUrl> Urls(const QStringList &paths)
{
    QList<QUrl> urls;
    for (const QString &path : paths)
        urls << (path.contains(u':') ? QUrl(path) : QUrl::fromLocalFile(path));
    return urls;
}

// Delivers a drag onto the window and drops it there, as a file manager would.
bool Drop(TViewer_Form &window, const QList<QUrl> &urls)
{
    QMimeData data;
    data.setUrls(urls);
    const QPoint at(window.width() / 2, window.height() / 3);
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&window, &enter);
    if (!enter.isAccepted())
        return false;
    QDropEvent drop(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&window, &drop);
    return drop.isAccepted();
}

} // namespace

Q_DECLARE_METATYPE(FailsAt)
Q_DECLARE_METATYPE(samplegen::ArchiveOptions)

class OpenByNameTest : public QObject {
    Q_OBJECT

private slots:
    void sameAsTheMenuCommand_data();
    void sameAsTheMenuCommand();
    void noIndexBesideAsksInTheDataFolder();
    void namesAreOfferedNextTime();
    void samePairAgain();
    void dropContents_data();
    void dropContents();
    void dropOpensAndPlayingRefuses();
};

void OpenByNameTest::sameAsTheMenuCommand_data()
{
    QTest::addColumn<samplegen::ArchiveOptions>("options");
    QTest::addColumn<QString>("breakWhat"); // "missing dat", "locked IND", ...
    QTest::addColumn<bool>("giveIndex");    // else found beside the data file
    QTest::addColumn<bool>("openBefore");   // another archive shown before the command
    QTest::addColumn<FailsAt>("failsAt");

    for (bool before : {false, true}) {
        const char *tag = before ? " after another" : "";
        QTest::addRow("good pair%s", tag) << Small() << "" << true << before << FailsAt::Nothing;
        QTest::addRow("good pair, index beside%s", tag)
            << Small() << "" << false << before << FailsAt::Nothing;
        QTest::addRow("missing data file%s", tag)
            << Small() << "missing dat" << true << before << FailsAt::DataFile;
        QTest::addRow("missing index file%s", tag)
            << Small() << "missing IND" << true << before << FailsAt::IndexFile;
        QTest::addRow("locked data file%s", tag)
            << Small() << "locked dat" << false << before << FailsAt::DataFile;
        QTest::addRow("locked index file%s", tag)
            << Small() << "locked IND" << true << before << FailsAt::IndexFile;
        QTest::addRow("damaged first frame%s", tag)
            << DamagedFirst() << "" << false << before << FailsAt::FirstFrame;
    }
}

void OpenByNameTest::sameAsTheMenuCommand()
{
    QFETCH(samplegen::ArchiveOptions, options);
    QFETCH(QString, breakWhat);
    QFETCH(bool, giveIndex);
    QFETCH(bool, openBefore);
    QFETCH(FailsAt, failsAt);

    TempArchive earlier(Small(5), QStringLiteral("earlier"));
    TempArchive archive(options);
    QVERIFY2(earlier.ok() && archive.ok(), qPrintable(earlier.error() + archive.error()));
    QString dat = archive.datPath();
    QString ind = archive.indPath();
    std::unique_ptr<testsupport::FileLock> lock;
    if (breakWhat == QLatin1String("missing dat"))
        dat = archive.path(QStringLiteral("absent.dat"));
    if (breakWhat == QLatin1String("missing IND"))
        ind = archive.path(QStringLiteral("absent.IND"));
    if (breakWhat.startsWith(QLatin1String("locked"))) {
        lock = std::make_unique<testsupport::FileLock>(breakWhat.endsWith(QLatin1String("dat")) ? dat : ind);
        QVERIFY(lock->locked());
    }

    // The same scenario once through the menu command and once by name.
    Snapshot results[2];
    for (int byName = 0; byName < 2; ++byName) {
        TViewer_Form window;
        if (openBefore) {
            const QString problem = testsupport::OpenArchive(window, earlier.datPath(), earlier.indPath());
            QVERIFY2(problem.isEmpty(), qPrintable(problem));
            Find<QToolButton>(window, "R1But")->click();
        }
        ModalAnswers answers;
        if (!byName) {
            answers.acceptFile(dat);
            if (failsAt != FailsAt::DataFile)
                answers.acceptFile(ind);
        }
        if (failsAt != FailsAt::Nothing)
            answers.closeBox();
        if (byName)
            window.OpenArchiveFiles(dat, giveIndex ? ind : QString());
        else
            QVERIFY(testsupport::Trigger(window, QStringLiteral("DatFileSelect")));
        QVERIFY2(answers.finished(), qPrintable(answers.problems()));
        results[byName] = Take(window, answers);
    }
    const Snapshot &menu = results[0], &named = results[1];
    QCOMPARE(named.boxes, menu.boxes);
    QCOMPARE(named.boxes.size(), failsAt == FailsAt::Nothing ? 0 : 1);
    QCOMPARE(named.enabled, menu.enabled);
    QCOMPARE(named.barValue, menu.barValue);
    QCOMPARE(named.label1, menu.label1);
    QCOMPARE(named.label2, menu.label2);
    QCOMPARE(named.datName, menu.datName);
    QCOMPARE(named.indName, failsAt == FailsAt::DataFile ? QString() : ind);
    QCOMPARE(named.indName, menu.indName);
    QCOMPARE(named.currentIndex, menu.currentIndex);
    QCOMPARE(named.datOpen, menu.datOpen);
    QCOMPARE(named.indOpen, menu.indOpen);
    QCOMPARE(named.picture, menu.picture);
    // The files of the earlier archive were closed first.
    QVERIFY(!testsupport::IsLockedElsewhere(earlier.datPath()));
    QVERIFY(!testsupport::IsLockedElsewhere(earlier.indPath()));
    if (failsAt == FailsAt::Nothing) {
        QVERIFY(named.enabled.first());
        QVERIFY(!named.picture.isNull());
    }
}

void OpenByNameTest::noIndexBesideAsksInTheDataFolder()
{
    TempArchive archive(Small());
    QVERIFY2(archive.ok(), qPrintable(archive.error()));
    // The index lives elsewhere under another name: nothing beside the data file.
    QTemporaryDir elsewhere;
    const QString moved = QDir(elsewhere.path()).filePath(QStringLiteral("other.IND"));
    QVERIFY(QFile::rename(archive.indPath(), moved));

    TViewer_Form window;
    ModalAnswers answers;
    answers.acceptFile(moved);
    window.OpenArchiveFiles(archive.datPath(), QString());
    QVERIFY2(answers.finished(), qPrintable(answers.problems()));
    QCOMPARE(answers.seen().size(), 1);
    QCOMPARE(answers.seen().first().objectName, QStringLiteral("OD2"));
    QCOMPARE(answers.seen().first().directory, archive.dir());
    QCOMPARE(window.State().IndFileName, moved);
    QVERIFY(Find<QAction>(window, "JPEGSaveMenu")->isEnabled());

    // Cancelling that dialog ends as cancelling it under the menu command does.
    ModalAnswers cancel;
    cancel.reject();
    window.OpenArchiveFiles(archive.datPath(), QString());
    QVERIFY2(cancel.finished(), qPrintable(cancel.problems()));
    QVERIFY(!Find<QAction>(window, "JPEGSaveMenu")->isEnabled());
    QVERIFY(!Find<QProgressBar>(window, "PB1")->isEnabled());
    QVERIFY(window.ShownPicture().isNull());
    QVERIFY(window.State().DatStream.isOpen()); // until the next selection, as after OD2's cancel
    QVERIFY(!window.State().IndStream.isOpen());
}

void OpenByNameTest::namesAreOfferedNextTime()
{
    TempArchive archive(Small());
    QVERIFY2(archive.ok(), qPrintable(archive.error()));
    TViewer_Form window;
    window.OpenArchiveFiles(archive.datPath(), QString());
    QCOMPARE(window.State().IndFileName, archive.indPath());

    ModalAnswers answers;
    answers.reject();
    QVERIFY(testsupport::Trigger(window, QStringLiteral("DatFileSelect")));
    QVERIFY2(answers.finished(), qPrintable(answers.problems()));
    QCOMPARE(answers.seen().first().nameBox, archive.datPath());

    ModalAnswers both;
    both.acceptFile(archive.datPath()).reject();
    QVERIFY(testsupport::Trigger(window, QStringLiteral("DatFileSelect")));
    QVERIFY2(both.finished(), qPrintable(both.problems()));
    QCOMPARE(both.seen().at(1).nameBox, archive.indPath());
}

void OpenByNameTest::samePairAgain()
{
    TempArchive archive(Small());
    QVERIFY2(archive.ok(), qPrintable(archive.error()));
    TViewer_Form window;
    ModalAnswers answers; // any box would be a problem
    window.OpenArchiveFiles(archive.datPath(), archive.indPath());
    Find<QToolButton>(window, "RRewBut")->click();
    QCOMPARE(window.State().CurrentIndex, 2);
    // The open files are closed first, so their locks do not stand in the way.
    window.OpenArchiveFiles(archive.datPath(), archive.indPath());
    QVERIFY2(answers.finished(), qPrintable(answers.problems()));
    QCOMPARE(window.State().CurrentIndex, 0);
    QVERIFY(Find<QAction>(window, "JPEGSaveMenu")->isEnabled());
    QCOMPARE(Find<QLabel>(window, "Label1")->text(), QStringLiteral("Смещение в DAT файле = 0"));
}

void OpenByNameTest::dropContents_data()
{
    QTest::addColumn<QStringList>("dropped"); // names in the archive's folder, or URLs
    QTest::addColumn<QString>("dataFile");    // expected; empty: refused
    QTest::addColumn<QString>("indexFile");

    QTest::newRow("data file") << QStringList{"cam.dat"} << "cam.dat"
                               << "";
    QTest::newRow("data file in capitals") << QStringList{"CAM.DAT"} << "CAM.DAT"
                                           << "";
    QTest::newRow("data and index") << QStringList{"cam.dat", "cam.IND"} << "cam.dat"
                                    << "cam.IND";
    QTest::newRow("index first, another name") << QStringList{"x.in1", "cam.dat"} << "cam.dat"
                                               << "x.in1";
    QTest::newRow("index alone") << QStringList{"cam.IND"} << ""
                                 << "";
    QTest::newRow("two data files") << QStringList{"cam.dat", "CAM.DAT"} << ""
                                    << "";
    QTest::newRow("two indexes") << QStringList{"cam.dat", "cam.IND", "x.in1"} << ""
                                 << "";
    QTest::newRow("another kind of file") << QStringList{"cam.jpg"} << ""
                                          << "";
    QTest::newRow("a folder") << QStringList{"folder.dat"} << ""
                              << "";
    QTest::newRow("a missing file") << QStringList{"gone.dat"} << ""
                                    << "";
    QTest::newRow("a remote file") << QStringList{"https://example.org/cam.dat"} << ""
                                   << "";
    QTest::newRow("nothing") << QStringList{} << ""
                             << "";
}

void OpenByNameTest::dropContents()
{
    QFETCH(QStringList, dropped);
    QFETCH(QString, dataFile);
    QFETCH(QString, indexFile);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    for (const char *name : {"cam.dat", "CAM.DAT", "cam.IND", "x.in1", "cam.jpg"}) {
        QFile file(dir.filePath(QString::fromLatin1(name)));
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("folder.dat")));
    QStringList paths;
    for (const QString &name : dropped)
        paths << (name.contains(u':') ? name : dir.filePath(name));

    const std::optional<DroppedArchive> pair = ArchiveOfDrop(Urls(paths));
    QCOMPARE(pair.has_value(), !dataFile.isEmpty());
    if (pair) {
        QCOMPARE(pair->dataFile, dir.filePath(dataFile));
        QCOMPARE(pair->indexFile, indexFile.isEmpty() ? QString() : dir.filePath(indexFile));
    }
}

void OpenByNameTest::dropOpensAndPlayingRefuses()
{
    TempArchive archive(Small(200));
    TempArchive other(Small(4), QStringLiteral("other"));
    QVERIFY2(archive.ok() && other.ok(), qPrintable(archive.error() + other.error()));
    TViewer_Form window;
    window.show();
    ModalAnswers answers; // any dialog or box would be a problem

    QVERIFY(!Drop(window,
                  Urls({archive.indPath()}))); // an index alone is refused (a folder opens as a recording)
    QVERIFY(Drop(window, Urls({archive.datPath()})));
    // Opened once the drop is over.
    QVERIFY(window.State().IndFileName.isEmpty());
    QCoreApplication::processEvents();
    QCOMPARE(window.State().IndFileName, archive.indPath());
    QVERIFY(Find<QAction>(window, "JPEGSaveMenu")->isEnabled());

    Find<QToolButton>(window, "RRevBut")->click();
    QVERIFY(!Drop(window, Urls({other.datPath(), other.indPath()})));
    Find<QToolButton>(window, "StopBut")->click();
    QCOMPARE(window.State().IndFileName, archive.indPath());

    QVERIFY(Drop(window, Urls({other.indPath(), other.datPath()})));
    QCoreApplication::processEvents();
    QCOMPARE(window.State().IndFileName, other.indPath());
    QCOMPARE(window.State().CurrentIndex, 0);
    QVERIFY2(answers.finished(), qPrintable(answers.problems()));
}

DATVIEW_VIEWER_TEST_MAIN(OpenByNameTest)
#include "open_by_name_test.moc"
