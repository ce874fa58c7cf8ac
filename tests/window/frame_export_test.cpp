// Saving the frame on screen through the real window and its save dialog:
// which bytes reach the file, the dialog's folder, name and overwrite
// question, the files it must refuse, failed writes, and the preview pane.
#include "core/SafeFileWrite.h"
#include "testing/TestSupport.h"
#include "window/Unit1.h"
#include "window/dialogs/JpegPreviewPane.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QLabel>
#include <QLayout>
#include <QPointer>
#include <QScopeGuard>
#include <QSplitter>
#include <QTemporaryDir>
#include <QTimer>

#include <csignal>
#include <fcntl.h>
#include <memory>
#include <sys/resource.h>
#include <unistd.h>

// These let the struct and the enum travel through QTest columns as QVariant values. The macro
// belongs at global scope, outside the anonymous namespace.
Q_DECLARE_METATYPE(samplegen::ArchiveOptions)
Q_DECLARE_METATYPE(samplegen::FrameDamage)

using testsupport::Click;
using testsupport::Find;
using testsupport::ModalAnswers;
using testsupport::OffsetText;
using testsupport::TempArchive;

namespace {

// A missing file, an unreadable one and an empty one all give an empty array. Tests that must tell
// them apart check existence or a non-empty expected value as well.
QByteArray ReadAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The frame's range of the data file, read straight from the file.
QByteArray FrameRange(const TempArchive &archive, int record)
{
    // The position comes from the archive's own records, not from the window, so a window that
    // looked up the wrong record cannot agree with itself. A record number out of range throws.
    const samplegen::ArchiveRecord &r = archive.records().at(static_cast<std::size_t>(record));
    QFile file(archive.datPath());
    if (!file.open(QIODevice::ReadOnly) || !file.seek(r.datOffset))
        return {};
    // The read stops at the end of the file, so the result can be shorter than frameSize.
    return file.read(r.frameSize);
}

// Hidden and system entries are included so that a temporary file or a dangling link left by a
// failed save shows up. Sorting by name makes two listings comparable with ==.
QStringList Listing(const QString &dir)
{
    return QDir(dir).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System | QDir::Hidden,
                               QDir::Name);
}

// Runs the menu command with the save dialog answered by fullPath; returns the
// problems met, or an empty string when the dialog came and no box appeared.
QString Export(TViewer_Form &window, const QString &fullPath)
{
    // The answer must be queued before the command runs, since the save dialog is modal and holds
    // control until it is closed.
    ModalAnswers answers;
    answers.acceptFile(fullPath);
    if (!testsupport::Trigger(window, QStringLiteral("JPEGSaveMenu")))
        return QStringLiteral("JPEGSaveMenu is out of reach");
    QStringList problems;
    if (!answers.finished())
        problems << QStringLiteral("dialog not answered: ") + answers.problems();
    // Any message box counts as a problem, so this helper suits only saves that should succeed.
    // Tests expecting a refusal drive the dialog themselves.
    for (const ModalAnswers::Seen &box : answers.boxes())
        problems << QStringLiteral("box: ") + box.text;
    return problems.join(u'\n');
}

// Writes to files beyond limit bytes fail (EFBIG) while the object lives, as on
// a full disk; unlike permission bits this holds for root too.
class FileSizeLimit {
public:
    // The limit covers every regular file the process writes, not just the one under test, so an
    // object of this class should live only for the write it is meant to break.
    explicit FileSizeLimit(rlim_t limit)
    {
        ::getrlimit(RLIMIT_FSIZE, &old_);
        // SIGXFSZ is ignored before the limit drops, so there is no moment when an oversized write
        // could end the process.
        oldHandler_ = std::signal(SIGXFSZ, SIG_IGN); // the write must fail, not kill the test
        rlimit lowered = old_;
        // Only the soft limit changes. The hard limit stays as it was, which lets an ordinary user
        // raise the soft one again in the destructor.
        lowered.rlim_cur = limit;
        ::setrlimit(RLIMIT_FSIZE, &lowered);
    }
    // Undone in reverse order: the old limit returns first, then the old signal handler, so the
    // default action is never in force together with the low limit.
    ~FileSizeLimit()
    {
        ::setrlimit(RLIMIT_FSIZE, &old_);
        std::signal(SIGXFSZ, oldHandler_);
    }
    // A copy would restore the limit a second time, possibly in the middle of another object's
    // life.
    FileSizeLimit(const FileSizeLimit &) = delete;
    FileSizeLimit &operator=(const FileSizeLimit &) = delete;

private:
    rlimit old_{};
    void (*oldHandler_)(int) = SIG_DFL;
};

// The small default size keeps the many archives quick to build; tests that need a large frame
// pass their own.
samplegen::ArchiveOptions Options(int frames, int width = 64, int height = 48)
{
    samplegen::ArchiveOptions options;
    options.frames = frames;
    options.width = width;
    options.height = height;
    return options;
}

} // namespace

// The tests share one yardstick: the bytes of a record's range in the data file, which a save must
// reproduce exactly. Refused or failed saves are judged by folder listings and contents taken
// before and after.
class FrameExportTest : public QObject {
    Q_OBJECT

private slots:
    void writesFrameRange_data();
    void writesFrameRange();
    void writesLastFrameDrawnUnderFilter();
    void writesEmptyFileBeforeAnyFrame();
    void savesAfterReachingDamagedFrame_data();
    void savesAfterReachingDamagedFrame();
    void dialogStartsInProgramFolderOfferingLastName();
    void replacingAsksFirst_data();
    void replacingAsksFirst();
    void refusesTarget_data();
    void refusesTarget();
    void refusesOpenFileByAnyName_data();
    void refusesOpenFileByAnyName();
    void failedWriteLeavesNothing_data();
    void failedWriteLeavesNothing();
    void previewDecodesJpegFilesOnly_data();
    void previewDecodesJpegFilesOnly();
    void previewKeepsAspect();
    void previewFollowsListSelection();
};

void FrameExportTest::writesFrameRange_data()
{
    QTest::addColumn<samplegen::ArchiveOptions>("options");
    // Grey and progressive frames would come out different if the picture were decoded and encoded
    // again; the variants show that the stored bytes are passed on untouched.
    samplegen::ArchiveOptions grey = Options(2);
    grey.grey = true;
    samplegen::ArchiveOptions progressive = Options(2);
    progressive.progressive = true;
    // Larger than any write buffer, so a write cut short cannot pass.
    samplegen::ArchiveOptions large = Options(2, 1280, 960);
    large.content = samplegen::Content::GradientNoise;
    QTest::newRow("colour") << Options(2);
    QTest::newRow("grey") << grey;
    QTest::newRow("progressive") << progressive;
    QTest::newRow("large") << large;
}

void FrameExportTest::writesFrameRange()
{
    QFETCH(samplegen::ArchiveOptions, options);
    testsupport::OpenedArchive opened(options);
    QVERIFY2(opened.ok(), qPrintable(opened.problem()));
    TViewer_Form &window = opened.window;
    TempArchive &archive = opened.archive;

    const QString target = archive.path(QStringLiteral("frame.jpg"));
    const QString problem = Export(window, target);
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    // Opening an archive shows record 0, so its range is what the save must give.
    const QByteArray expected = FrameRange(archive, 0);
    // Both helpers return an empty array on failure, so without this check two failures would
    // compare as equal.
    QVERIFY(!expected.isEmpty());
    QCOMPARE(ReadAll(target), expected);
}

void FrameExportTest::writesLastFrameDrawnUnderFilter()
{
    samplegen::ArchiveOptions options = Options(4);
    options.inputs = 2; // inputs 1, 2, 1, 2
    testsupport::OpenedArchive opened(options);
    QVERIFY2(opened.ok(), qPrintable(opened.problem()));
    TViewer_Form &window = opened.window;
    TempArchive &archive = opened.archive;
    // Set only after opening, so record 0 is already drawn and held when the filter starts to skip
    // records.
    Find<QCheckBox>(window, QStringLiteral("FiltrCB"))->setChecked(true); // input 1 only

    Click(window, "R1But"); // record 1, input 2: skipped
    auto *label1 = Find<QLabel>(window, QStringLiteral("Label1"));
    // The label has moved on to record 1 although its frame was skipped. The save that follows
    // therefore has to go by the frame held, not by the current record.
    QCOMPARE(label1->text(), OffsetText(archive.records().at(1).datOffset));
    const QString first = archive.path(QStringLiteral("skipped.jpg"));
    QString problem = Export(window, first);
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    // Record 1 is current but the bytes are those of record 0, the last frame drawn.
    QCOMPARE(ReadAll(first), FrameRange(archive, 0));

    Click(window, "R1But"); // record 2, input 1: drawn
    QCOMPARE(label1->text(), OffsetText(archive.records().at(2).datOffset));
    const QString second = archive.path(QStringLiteral("drawn.jpg"));
    problem = Export(window, second);
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    QCOMPARE(ReadAll(second), FrameRange(archive, 2));
}

void FrameExportTest::writesEmptyFileBeforeAnyFrame()
{
    // The callback has to act before the archive is opened. With record 0 moved to input 2 and the
    // filter on, opening skips it and no frame is ever read.
    testsupport::OpenedArchive opened(Options(2), [](TViewer_Form &window, TempArchive &archive) {
        std::vector<samplegen::ArchiveRecord> records = archive.records();
        records[0].inputNo = 2;
        archive.rewriteIndex(records);
        Find<QCheckBox>(window, QStringLiteral("FiltrCB"))
            ->setChecked(true); // input 1 only: record 0 is skipped
    });
    QVERIFY2(opened.ok(), qPrintable(opened.problem()));
    TViewer_Form &window = opened.window;
    TempArchive &archive = opened.archive;

    const QString target = archive.path(QStringLiteral("nothing.jpg"));
    const QString problem = Export(window, target);
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    // Existence is checked on its own, because a size of 0 is also what QFileInfo reports for a
    // missing file. Having no frame is not an error: the save still creates a file.
    QVERIFY(QFileInfo::exists(target));
    QCOMPARE(QFileInfo(target).size(), 0);
}

void FrameExportTest::savesAfterReachingDamagedFrame_data()
{
    QTest::addColumn<int>("damaged"); // record 0 is reached by opening the archive, record 1 by a step
    QTest::addColumn<samplegen::FrameDamage>("damage");
    // Describes opening only. Stepping onto a damaged record shows no box, whatever this column
    // says.
    QTest::addColumn<bool>("reported"); // opening showed the JPEG error box
    QTest::addColumn<int>("saved");     // the record whose stored bytes the file gets
    using samplegen::FrameDamage;
    QTest::newRow("opened onto not JPEG") << 0 << FrameDamage::NotJpeg << true << 0;
    // A truncated frame still decodes in part, so opening raises no error and no box is expected.
    QTest::newRow("opened onto truncated, drawn in part") << 0 << FrameDamage::Truncated << false << 0;
    // Undecodable bytes were read, so they are the frame held: saved as stored.
    QTest::newRow("stepped onto not JPEG") << 1 << FrameDamage::NotJpeg << false << 1;
    QTest::newRow("stepped onto truncated") << 1 << FrameDamage::Truncated << false << 1;
    // The read itself failed: the frame shown before stays the one held.
    QTest::newRow("stepped onto frame past the end of the data file")
        << 1 << FrameDamage::PastEnd << false << 0;
    // A negative size gives nothing to read, so as with the range past the end, record 0 remains
    // the frame held.
    QTest::newRow("stepped onto negative frame size") << 1 << FrameDamage::NegativeSize << false << 0;
}

void FrameExportTest::savesAfterReachingDamagedFrame()
{
    QFETCH(int, damaged);
    QFETCH(samplegen::FrameDamage, damage);
    QFETCH(bool, reported);
    QFETCH(int, saved);
    // Three records, so that an intact one follows the damaged record 1 for the recovery step at
    // the end.
    samplegen::ArchiveOptions options = Options(3);
    options.damage[damaged] = damage;
    // The archive and the window are set up by hand here because opening may show an error box,
    // which has to be answered as part of the test.
    TempArchive archive(options);
    QVERIFY2(archive.ok(), qPrintable(archive.error()));
    TViewer_Form window;
    {
        // The inner block ends this object before the next ModalAnswers is created, so two of them
        // are not waiting for dialogs at the same time.
        ModalAnswers answers;
        answers.acceptFile(archive.datPath()).acceptFile(archive.indPath());
        if (reported)
            answers.closeBox();
        QVERIFY(testsupport::Trigger(window, QStringLiteral("DatFileSelect")));
        QVERIFY2(answers.finished(), qPrintable(answers.problems()));
        QCOMPARE(answers.boxes().size(), reported ? 1 : 0);
        if (reported)
            QVERIFY2(answers.boxes().at(0).text.startsWith(QStringLiteral("JPEG error #")),
                     qPrintable(answers.boxes().at(0).text));
    }
    if (damaged == 1) {
        // Nothing is queued: the object only watches, and any dialog it sees fails the test.
        ModalAnswers noBoxes;
        Click(window, "R1But"); // onto the damaged record: no box, and stepping drops the error
        QVERIFY2(noBoxes.seen().isEmpty(), qPrintable(noBoxes.problems()));
        // The step counts even though the record could not be shown properly; the index does not
        // stay on the last good record.
        QCOMPARE(window.State().CurrentIndex, 1);
    }

    const QString target = archive.path(QStringLiteral("damaged.jpg"));
    if (damaged == 0) {
        // The failed opening left the menu item disabled, as it was at start, so
        // the command is run directly; after an earlier archive it would be in reach.
        ModalAnswers answers;
        answers.acceptFile(target);
        window.JPEGSaveMenuClick();
        QVERIFY2(answers.finished(), qPrintable(answers.problems()));
        QVERIFY(answers.boxes().isEmpty());
    } else {
        const QString problem = Export(window, target);
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
    }
    const QByteArray expected = FrameRange(archive, saved);
    QVERIFY(!expected.isEmpty());
    // The neighbouring frame must differ from the expected one, or a save that took the wrong
    // record would pass unnoticed.
    QVERIFY(expected != FrameRange(archive, saved == 0 ? 1 : 0));
    QCOMPARE(ReadAll(target), expected);

    if (damaged == 1 && saved == 0) {
        // The buffer the failed read used is the one the next frame goes into.
        Click(window, "R1But");
        // A failed read must not block further steps. Record 2 is reached, and its bytes must be
        // complete, with nothing left over from the failed attempt.
        QCOMPARE(window.State().CurrentIndex, 2);
        const QString next = archive.path(QStringLiteral("next.jpg"));
        const QString problem = Export(window, next);
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
        QCOMPARE(ReadAll(next), FrameRange(archive, 2));
    }
}

void FrameExportTest::dialogStartsInProgramFolderOfferingLastName()
{
    testsupport::OpenedArchive opened(Options(1));
    QVERIFY2(opened.ok(), qPrintable(opened.problem()));
    TViewer_Form &window = opened.window;
    TempArchive &archive = opened.archive;
    const QString programFolder = testsupport::ProgramFolder();
    auto *dialog = Find<QFileDialog>(window, QStringLiteral("SPD1"));
    QVERIFY(dialog);

    // A name typed without extension gets the default one.
    QString problem = Export(window, archive.path(QStringLiteral("typed")));
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    // The extension is added in capitals, so "typed" becomes "typed.JPG"; on a case-sensitive file
    // system "typed.jpg" would be another file.
    const QString saved = archive.path(QStringLiteral("typed.JPG"));
    QCOMPARE(ReadAll(saved), FrameRange(archive, 0));

    // Whatever folder the dialog was left in, it starts in the program's own,
    // offering the full name chosen last; cancelling writes nothing and keeps that name.
    for (int run = 0; run < 2; ++run) {
        // Moves the dialog away from the program's folder, so the check below proves that the
        // folder is set anew for each save.
        dialog->setDirectory(archive.dir());
        const QStringList before = Listing(archive.dir());
        ModalAnswers answers;
        answers.reject();
        QVERIFY(testsupport::Trigger(window, QStringLiteral("JPEGSaveMenu")));
        QVERIFY2(answers.finished(), qPrintable(answers.problems()));
        QCOMPARE(answers.seen().size(), 1);
        QCOMPARE(answers.seen().at(0).objectName, QStringLiteral("SPD1"));
        QCOMPARE(QDir(answers.seen().at(0).directory).absolutePath(), programFolder);
        // The name box holds the full path, since the dialog starts in a different folder from the
        // one the file was saved in.
        QCOMPARE(answers.seen().at(0).nameBox, saved);
        QCOMPARE(answers.seen().at(0).nameFilters, QStringList{QStringLiteral("JPEG Image File (*.jpg)")});
        QCOMPARE(Listing(archive.dir()), before);
    }
}

void FrameExportTest::replacingAsksFirst_data()
{
    QTest::addColumn<QMessageBox::StandardButton>("answer");
    // Record 0 is saved first and record 1 second, so the frame found in the file at the end tells
    // whether the second save replaced it.
    QTest::addColumn<int>("expectedFrame");
    QTest::newRow("yes replaces") << QMessageBox::Yes << 1;
    QTest::newRow("no keeps") << QMessageBox::No << 0;
}

void FrameExportTest::replacingAsksFirst()
{
    QFETCH(QMessageBox::StandardButton, answer);
    QFETCH(int, expectedFrame);
    testsupport::OpenedArchive opened(Options(2));
    QVERIFY2(opened.ok(), qPrintable(opened.problem()));
    TViewer_Form &window = opened.window;
    TempArchive &archive = opened.archive;
    // With equal frames, "replaced" and "kept" could not be told apart.
    QVERIFY(FrameRange(archive, 0) != FrameRange(archive, 1));
    const QString target = archive.path(QStringLiteral("twice.jpg"));

    {
        ModalAnswers answers;
        answers.acceptFile(target);
        // An answer is ready even though no question is due: if one came, it would be counted and
        // fail the check below.
        testsupport::OverwriteQuestion question(QMessageBox::Yes);
        QVERIFY(testsupport::Trigger(window, QStringLiteral("JPEGSaveMenu")));
        QVERIFY2(answers.finished(), qPrintable(answers.problems()));
        QCOMPARE(question.asked, 0); // a new file needs no question
    }
    QCOMPARE(ReadAll(target), FrameRange(archive, 0));

    Click(window, "R1But");
    ModalAnswers answers;
    answers.acceptFile(target);
    testsupport::OverwriteQuestion question(answer);
    QVERIFY(testsupport::Trigger(window, QStringLiteral("JPEGSaveMenu")));
    QVERIFY2(answers.finished(), qPrintable(answers.problems()));
    // The overwrite question is counted by its own helper and not among the boxes, so this list
    // stays empty while question.asked is 1. Answering No must not raise an error box either.
    QVERIFY(answers.boxes().isEmpty());
    QCOMPARE(question.asked, 1);
    QVERIFY2(question.text.startsWith(QStringLiteral("twice.jpg already exists")), qPrintable(question.text));
    QCOMPARE(ReadAll(target), FrameRange(archive, expectedFrame));
}

void FrameExportTest::refusesTarget_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("data file") << "dat";
    QTest::newRow("index file") << "ind";
    QTest::newRow("symbolic link to the data file") << "dat symlink";
    QTest::newRow("symbolic link to the index file") << "ind symlink";
    QTest::newRow("hard link to the data file") << "dat hardlink";
    QTest::newRow("data file through a linked folder") << "dat folder link";
    QTest::newRow("file locked by another program") << "locked";
    QTest::newRow("folder on the way is a file") << "file as folder";
    QTest::newRow("missing folder") << "missing folder";
    QTest::newRow("read-only folder") << "read-only folder";
}

void FrameExportTest::refusesTarget()
{
    QFETCH(QString, kind);
    // Root may write into a read-only folder, so the refusal this row waits for would not happen.
    if (kind == QLatin1String("read-only folder") && ::geteuid() == 0)
        QSKIP("permission bits do not stop root; the CTest entry frame_export_test_unprivileged runs this as "
              "nobody");
    TempArchive archive(Options(2));
    QVERIFY2(archive.ok(), qPrintable(archive.error()));
    // The links and the other targets live outside the archive's folder, so the two folders can be
    // checked separately for leftovers.
    QTemporaryDir other;
    QVERIFY(other.isValid());
    const QString dat = archive.datPath();
    const QString ind = archive.indPath();
    // A folder left read-only could not be removed with the rest.
    const QString readOnly = other.filePath(QStringLiteral("ro"));
    // The guard is declared after the temporary folder and so runs before that folder is removed.
    // It also runs when a failed check leaves the function early, and does nothing for rows that
    // made no such folder.
    const auto restore = qScopeGuard([&readOnly] {
        if (QFileInfo::exists(readOnly))
            QFile::setPermissions(readOnly, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    });

    QString target;
    // Held at function scope so that the lock lasts through the save and the checks after it.
    std::unique_ptr<testsupport::FileLock> lock;
    if (kind == QLatin1String("dat")) {
        target = dat;
    } else if (kind == QLatin1String("ind")) {
        target = ind;
    } else if (kind.endsWith(QLatin1String(" symlink"))) {
        target = other.filePath(QStringLiteral("link.jpg"));
        QVERIFY(QFile::link(kind.startsWith(QLatin1String("dat")) ? dat : ind, target));
    } else if (kind == QLatin1String("dat hardlink")) {
        target = other.filePath(QStringLiteral("hard.jpg"));
        // A hard link is an equal name for the same file, and resolving paths cannot reveal that;
        // only the file's identity can. Such links work within one file system, so both temporary
        // folders must be on the same one.
        QCOMPARE(::link(QFile::encodeName(dat).constData(), QFile::encodeName(target).constData()), 0);
    } else if (kind == QLatin1String("dat folder link")) {
        QVERIFY(QFile::link(archive.dir(), other.filePath(QStringLiteral("folder"))));
        // The last part of this path is an ordinary file name; the link sits one level higher, so
        // looking only at the final entry would miss it.
        target = other.filePath(QStringLiteral("folder/sample.dat"));
    } else if (kind == QLatin1String("locked")) {
        target = other.filePath(QStringLiteral("locked.jpg"));
        QVERIFY(testsupport::WriteBytes(target, "old content"));
        lock = std::make_unique<testsupport::FileLock>(target);
        QVERIFY(lock->locked());
    } else if (kind == QLatin1String("file as folder")) {
        QVERIFY(testsupport::WriteBytes(other.filePath(QStringLiteral("plain")), "x"));
        target = other.filePath(QStringLiteral("plain/out.jpg"));
    } else if (kind == QLatin1String("missing folder")) {
        target = other.filePath(QStringLiteral("missing/out.jpg"));
    } else if (kind == QLatin1String("read-only folder")) {
        QVERIFY(QDir(other.path()).mkdir(QStringLiteral("ro")));
        // Read and execute rights let the folder be listed and entered, while creating a file in
        // it fails.
        QVERIFY(QFile::setPermissions(readOnly, QFile::ReadOwner | QFile::ExeOwner));
        target = readOnly + QStringLiteral("/out.jpg");
    }
    // Existence is looked up through links, so a link to the data file counts as existing and the
    // overwrite question is expected for it.
    const bool existed = QFileInfo::exists(target);
    const QByteArray targetBefore = ReadAll(target);
    const QByteArray datBefore = ReadAll(dat);
    const QByteArray indBefore = ReadAll(ind);
    // Both listings are taken before the window opens the archive, so they would also reveal files
    // left by opening it.
    const QStringList archiveFolder = Listing(archive.dir());
    const QStringList otherFolder = Listing(other.path());

    TViewer_Form window;
    const QString opened = testsupport::OpenArchive(window, dat, ind);
    QVERIFY2(opened.isEmpty(), qPrintable(opened));
    ModalAnswers answers;
    answers.acceptFile(target).closeBox();
    // The question is answered with Yes, so the refusal has to come from the program and not from
    // the user.
    testsupport::OverwriteQuestion question(QMessageBox::Yes);
    QVERIFY(testsupport::Trigger(window, QStringLiteral("JPEGSaveMenu")));
    QVERIFY2(answers.finished(), qPrintable(answers.problems()));
    // The dialog knows nothing of the archive: for an existing target it asks first, and the
    // refusal follows.
    QCOMPARE(question.asked, existed ? 1 : 0);
    const QList<ModalAnswers::Seen> boxes = answers.boxes();
    QCOMPARE(boxes.size(), 1);
    // The message names the path as it was chosen, not the file a link leads to.
    QCOMPARE(boxes.at(0).text, QStringLiteral("Cannot create file ") + target + u'.');
    QCOMPARE(boxes.at(0).icon, QMessageBox::Critical);
    QCOMPARE(boxes.at(0).title, testsupport::kTestApplicationTitle);

    QCOMPARE(QFileInfo::exists(target), existed);
    // For a link this reads the archive file behind it. For targets that do not exist both sides
    // are empty, which is why existence is compared separately.
    QCOMPARE(ReadAll(target), targetBefore);
    QCOMPARE(ReadAll(dat), datBefore);
    QCOMPARE(ReadAll(ind), indBefore);
    QCOMPARE(Listing(archive.dir()), archiveFolder);
    // An unchanged listing also shows that no temporary file stayed next to the target.
    QCOMPARE(Listing(other.path()), otherFolder);
}

void FrameExportTest::refusesOpenFileByAnyName_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("refused");
    QTest::newRow("its own name") << "same" << true;
    QTest::newRow("symbolic link") << "symlink" << true;
    QTest::newRow("hard link") << "hardlink" << true;
    // The counterpart to the refusals: equal content does not make it the same file, so this write
    // must go through.
    QTest::newRow("another file of the same content") << "copy" << false;
}

// The window's archive files are also locked, which would stop a write on its
// own; here the file is open but unlocked, so only the identity check stands.
void FrameExportTest::refusesOpenFileByAnyName()
{
    QFETCH(QString, kind);
    QFETCH(bool, refused);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString held = dir.filePath(QStringLiteral("held.dat"));
    const QByteArray content("archive bytes");
    QVERIFY(testsupport::WriteBytes(held, content));
    QString target = dir.filePath(QStringLiteral("other name.jpg"));
    if (kind == QLatin1String("same"))
        target = held;
    else if (kind == QLatin1String("symlink"))
        QVERIFY(QFile::link(held, target));
    else if (kind == QLatin1String("hardlink"))
        QCOMPARE(::link(QFile::encodeName(held).constData(), QFile::encodeName(target).constData()), 0);
    else
        QVERIFY(testsupport::WriteBytes(target, content));

    const int fd = ::open(QFile::encodeName(held).constData(), O_RDONLY | O_CLOEXEC);
    QVERIFY(fd >= 0);
    // The -1 stands before the real descriptor on purpose: an entry without an open file must be
    // passed over without ending the search.
    const int openFiles[] = {-1, fd};
    // Just the JPEG start and end markers. The writer takes bytes as they are, so no real picture
    // is needed.
    const std::uint8_t frame[] = {0xFF, 0xD8, 0xFF, 0xD9};
    QString error;
    // An empty error string stands for success. An exception of another type is not caught here
    // and fails the test.
    try {
        WriteWholeFile(target, frame, openFiles);
    } catch (const FileWriteError &e) {
        error = QString::fromUtf8(e.what());
    }
    ::close(fd);

    // The exception text has no full stop at the end; the message box in the window test shows the
    // same text with one added.
    QCOMPARE(error, refused ? QStringLiteral("Cannot create file ") + target : QString());
    QCOMPARE(ReadAll(held), content);
    // After a refusal the links still lead to the held bytes. The copy, by contrast, must now hold
    // exactly the four new bytes, with nothing left of its longer old content.
    QCOMPARE(ReadAll(target), refused ? content : QByteArray("\xFF\xD8\xFF\xD9"));
}

void FrameExportTest::failedWriteLeavesNothing_data()
{
    QTest::addColumn<bool>("existing");
    QTest::newRow("replacing a file") << true;
    QTest::newRow("new file") << false;
}

void FrameExportTest::failedWriteLeavesNothing()
{
    QFETCH(bool, existing);
    TempArchive archive(Options(1, 320, 240));
    QVERIFY2(archive.ok(), qPrintable(archive.error()));
    constexpr rlim_t kLimit = 100;
    // The frame has to be longer than the limit, or the write would succeed and the test would
    // prove nothing.
    QVERIFY(FrameRange(archive, 0).size() > static_cast<qsizetype>(kLimit));
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString target = folder.filePath(QStringLiteral("full.jpg"));
    if (existing)
        QVERIFY(testsupport::WriteBytes(target, "old content"));
    const QStringList before = Listing(folder.path());

    TViewer_Form window;
    const QString opened = testsupport::OpenArchive(window, archive.datPath(), archive.indPath());
    QVERIFY2(opened.isEmpty(), qPrintable(opened));
    ModalAnswers answers;
    answers.acceptFile(target).closeBox();
    testsupport::OverwriteQuestion question(QMessageBox::Yes);
    {
        // The limit lasts for this one command. It is lifted before the checks, so test output
        // written to a file is not cut off as well.
        FileSizeLimit full(kLimit);
        QVERIFY(testsupport::Trigger(window, QStringLiteral("JPEGSaveMenu")));
    }
    QVERIFY2(answers.finished(), qPrintable(answers.problems()));
    QCOMPARE(answers.boxes().size(), 1);
    // A different message from a refused target: here the file could be created, and it is the
    // writing that failed.
    QCOMPARE(answers.boxes().at(0).text, QStringLiteral("Stream write error."));
    // The folder must look as before: holding only the old file when one existed, and empty
    // otherwise. A partial or temporary file would show up here.
    QCOMPARE(Listing(folder.path()), before);
    // The old content survives even though the user agreed to replace it, so it must not be given
    // up before the new bytes are completely written.
    if (existing)
        QCOMPARE(ReadAll(target), QByteArray("old content"));
}

void FrameExportTest::previewDecodesJpegFilesOnly_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QSize>("expected"); // an invalid size: nothing shown
    QTest::newRow("colour JPEG") << "colour" << QSize(96, 64);
    QTest::newRow("grey JPEG") << "grey" << QSize(96, 64);
    QTest::newRow("JPEG exactly at the size limit") << "at limit" << QSize(96, 64);
    QTest::newRow("JPEG over the size limit") << "over limit" << QSize();
    QTest::newRow("not a JPEG") << "text" << QSize();
    QTest::newRow("empty file") << "empty" << QSize();
    QTest::newRow("cut off in the header") << "header only" << QSize();
    QTest::newRow("folder") << "folder" << QSize();
    QTest::newRow("missing file") << "missing" << QSize();
}

void FrameExportTest::previewDecodesJpegFilesOnly()
{
    QFETCH(QString, kind);
    QFETCH(QSize, expected);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    samplegen::ArchiveOptions options = Options(1, 96, 64);
    options.grey = kind == QLatin1String("grey");
    const std::vector<std::uint8_t> pixels = samplegen::FramePixels(0, options);
    // The channel count must match the pixel buffer: one byte per pixel for grey, three for
    // colour.
    const std::vector<std::uint8_t> jpeg =
        samplegen::EncodeJpeg(pixels.data(), options.width, options.height, options.grey ? 1 : 3, 85);
    const QByteArray jpegBytes(reinterpret_cast<const char *>(jpeg.data()),
                               static_cast<qsizetype>(jpeg.size()));

    QString path = dir.filePath(QStringLiteral("picture.jpg"));
    qint64 limit = kPreviewSizeLimit;
    if (kind == QLatin1String("colour") || kind == QLatin1String("grey")) {
        QVERIFY(testsupport::WriteBytes(path, jpegBytes));
    } else if (kind == QLatin1String("at limit") || kind == QLatin1String("over limit")) {
        QVERIFY(testsupport::WriteBytes(path, jpegBytes));
        // The limit is moved rather than the file padded. With a file of n bytes, a limit of n
        // still lets it load and n - 1 does not, so the bound is inclusive.
        limit = jpegBytes.size() - (kind == QLatin1String("over limit") ? 1 : 0);
    } else if (kind == QLatin1String("text")) {
        QVERIFY(testsupport::WriteBytes(path, "just some text, not a picture"));
    } else if (kind == QLatin1String("empty")) {
        QVERIFY(testsupport::WriteBytes(path, {}));
    } else if (kind == QLatin1String("header only")) {
        // The first 20 bytes begin like a real JPEG, so a check of the opening bytes alone would
        // accept this file.
        QVERIFY(testsupport::WriteBytes(path, jpegBytes.left(20)));
    } else if (kind == QLatin1String("folder")) {
        // The folder carries a .jpg name, so it cannot be turned away by its extension. The
        // "missing" row needs no branch, as nothing was created at the path.
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("folder.jpg")));
        path = dir.filePath(QStringLiteral("folder.jpg"));
    }

    const QImage picture = LoadJpegPreview(path, limit);
    // A null image reports a size of 0 by 0, while the table uses the invalid QSize() of -1 by -1,
    // so the null case is translated before comparing.
    QCOMPARE(picture.isNull() ? QSize() : picture.size(), expected);
}

void FrameExportTest::previewKeepsAspect()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    samplegen::ArchiveOptions options = Options(1, 320, 160);
    const std::vector<std::uint8_t> pixels = samplegen::FramePixels(0, options);
    const std::vector<std::uint8_t> jpeg = samplegen::EncodeJpeg(pixels.data(), 320, 160, 3, 90);
    const QString path = dir.filePath(QStringLiteral("wide.jpg"));
    QVERIFY(testsupport::WriteBytes(
        path, QByteArray(reinterpret_cast<const char *>(jpeg.data()), static_cast<qsizetype>(jpeg.size()))));

    JpegPreviewPane pane;
    // The 320x160 picture is scaled to 200x100 and centred, so it covers y 50 to 149. The samples
    // at y 60 lie just inside it, those at 20 and 180 outside.
    pane.resize(200, 200);
    pane.ShowFile(path);
    const QImage shown = testsupport::Grab(pane);
    const samplegen::Rgb background = samplegen::FrameColour(0);
    // A 2:1 picture in a square pane fills its width and the middle half of its height.
    QVERIFY2(testsupport::Near(shown.pixel(100, 60), background, 12),
             qPrintable(testsupport::Describe(shown.pixel(100, 60))));
    QVERIFY2(testsupport::Near(shown.pixel(20, 60), background, 12),
             qPrintable(testsupport::Describe(shown.pixel(20, 60))));
    for (const int y : {20, 180})
        QVERIFY2(
            !testsupport::Near(shown.pixel(100, y), background, 30),
            qPrintable(QStringLiteral("y %1: %2").arg(y).arg(testsupport::Describe(shown.pixel(100, y)))));

    // A file that cannot be loaded must clear the previous picture; otherwise the pane would show
    // one file's image under another's name.
    pane.ShowFile(dir.filePath(QStringLiteral("missing.jpg")));
    QVERIFY(pane.Picture().isNull());
}

void FrameExportTest::previewFollowsListSelection()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    samplegen::ArchiveOptions options = Options(1, 80, 60);
    const std::vector<std::uint8_t> pixels = samplegen::FramePixels(0, options);
    const std::vector<std::uint8_t> jpeg = samplegen::EncodeJpeg(pixels.data(), 80, 60, 3, 85);
    const QString good = dir.filePath(QStringLiteral("good.jpg"));
    const QString bad = dir.filePath(QStringLiteral("bad.jpg"));
    QVERIFY(testsupport::WriteBytes(
        good, QByteArray(reinterpret_cast<const char *>(jpeg.data()), static_cast<qsizetype>(jpeg.size()))));
    QVERIFY(testsupport::WriteBytes(bad, "not a picture"));

    TViewer_Form window;
    // The dialog and its pane are found before any archive is opened or a save is started, so they
    // exist as soon as the window is constructed.
    auto *dialog = Find<QFileDialog>(window, QStringLiteral("SPD1"));
    QVERIFY(dialog);
    auto *pane = Find<JpegPreviewPane>(*dialog, QStringLiteral("SPD1Preview"));
    QVERIFY(pane);
    // Beside the file list in the dialog's splitter, not floating over the dialog.
    auto *splitter = Find<QSplitter>(*dialog, QStringLiteral("splitter"));
    QVERIFY(splitter && splitter->indexOf(pane) >= 0);
    dialog->setDirectory(dir.path());
    // These object names belong to Qt's own file dialog. A native system dialog has no such child
    // widgets, and the preview could not be placed in it.
    auto *list = Find<QAbstractItemView>(*dialog, QStringLiteral("listView"));
    // The view must use the file system model directly. Behind a proxy model the cast would give
    // null, and indexes taken from the source model would not fit the view.
    auto *model = qobject_cast<QFileSystemModel *>(list->model());
    QVERIFY(model);

    // The pane is checked straight after the selection, without waiting for events, so the preview
    // has to be loaded within the change of the current item.
    list->setCurrentIndex(model->index(good));
    QCOMPARE(pane->Picture().size(), QSize(80, 60));
    // The unreadable file comes second on purpose: the pane holds a picture by then, so an empty
    // pane shows that it was cleared.
    list->setCurrentIndex(model->index(bad));
    QVERIFY(pane->Picture().isNull());
}

DATVIEW_VIEWER_TEST_MAIN(FrameExportTest)
#include "frame_export_test.moc"
