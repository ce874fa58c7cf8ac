// Cases where faults could hide, through the real window: regional settings
// changing while the program runs, frames beyond 4 GiB in a sparse data file,
// Cyrillic file names, and save targets that are not regular files. Saving
// after reaching a damaged frame is frame_export_test's.
#include "core/SafeFileWrite.h"
#include "testing/TestSupport.h"
#include "window/Unit1.h"

#include <QAbstractButton>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QTemporaryDir>

#include <climits>
#include <cstdint>
#include <sys/stat.h>
#include <vector>

using testsupport::Find;
using testsupport::ModalAnswers;
using testsupport::TempArchive;

namespace {

// Every test opens a generated archive in a real TViewer_Form, works its widgets by object name
// and compares labels, bytes on disk or the texts of error boxes. Save scripts the answers to the
// dialogs first and then triggers the command; an empty list from it means that nothing was
// reported, and the tests then compare the saved file with the frame's own bytes. The default
// locale is shared by the whole process, so cleanup puts it back after each test.
QString Label(const TViewer_Form &window, const char *name)
{
    return Find<QLabel>(window, QString::fromLatin1(name))->text();
}

void Click(const TViewer_Form &window, const char *button)
{
    Find<QAbstractButton>(window, QString::fromLatin1(button))->click();
}

// A file that cannot be opened gives an empty array, just as an empty file does; compared with a
// real frame, both fail.
QByteArray ReadAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Cuts the frame straight out of the data file by the record's offset and size, so the expected
// bytes do not come from the viewer. A failed open or seek gives an empty array.
QByteArray FrameRange(const QString &dat, const samplegen::ArchiveRecord &record)
{
    QFile file(dat);
    if (!file.open(QIODevice::ReadOnly) || !file.seek(record.datOffset))
        return {};
    return file.read(record.frameSize);
}

samplegen::ArchiveOptions Small(int frames)
{
    return testsupport::SmallArchive(frames);
}

// Runs the save command with the dialog answered by fullPath (and Yes to the
// question whether to replace it); returns the error boxes' texts.
QStringList Save(TViewer_Form &window, const QString &fullPath, int boxes)
{
    // The answers are queued before the command is triggered, in the order the dialogs appear: the
    // file dialog first, then the given number of error boxes.
    ModalAnswers answers;
    answers.acceptFile(fullPath);
    for (int i = 0; i < boxes; ++i)
        answers.closeBox();
    // The "already exists" question belongs to the file dialog; it is answered Yes first.
    struct Yes : QObject {
        // Installed on the application object, the filter sees the events of all widgets, so the
        // question box is found without a pointer to it.
        Yes() { qApp->installEventFilter(this); }
        ~Yes() override { qApp->removeEventFilter(this); }
        bool eventFilter(QObject *watched, QEvent *event) override
        {
            auto *box = qobject_cast<QMessageBox *>(watched);
            // Only a box whose parent is a file dialog is answered here; other boxes are left to
            // the queued answers. The click waits for the next pass of the event loop because the
            // box is still being shown, and the QPointer turns null if the box is gone by then.
            if (event->type() == QEvent::Show && box && qobject_cast<QFileDialog *>(box->parentWidget()))
                QTimer::singleShot(0, this, [box = QPointer<QMessageBox>(box)] {
                    if (box && box->button(QMessageBox::Yes))
                        box->button(QMessageBox::Yes)->click();
                });
            // The filter only watches: returning false lets each event reach its receiver.
            return false;
        }
    } yes;
    QStringList texts;
    // A command that cannot be triggered yields a text instead of an empty list, so it cannot pass
    // for a successful save.
    if (!testsupport::Trigger(window, QStringLiteral("JPEGSaveMenu")))
        return {QStringLiteral("JPEGSaveMenu is out of reach")};
    // An answer left over, such as for an error box that never came, also becomes a text and makes
    // the caller's comparison fail.
    if (!answers.finished())
        texts << QStringLiteral("dialogs: ") + answers.problems();
    for (const ModalAnswers::Seen &box : answers.boxes())
        texts << box.text;
    return texts;
}

// Copies the bytes, so the result stays valid after the vector is gone, even when that is a
// temporary.
QByteArray Bytes(const std::vector<std::uint8_t> &bytes)
{
    return QByteArray(reinterpret_cast<const char *>(bytes.data()), static_cast<qsizetype>(bytes.size()));
}

} // namespace

class EdgeCasesTest : public QObject {
    Q_OBJECT

private slots:
    void cleanup();
    void regionalSettingsChangeWhileRunning();
    void framesBeyondFourGiB();
    void cyrillicFileNames();
    void saveTargetThatIsNoRegularFile_data();
    void saveTargetThatIsNoRegularFile();
};

// Qt Test calls this after each test function and data row, also after a failed one. Without it
// the US formats set below would carry over into the labels of later tests.
void EdgeCasesTest::cleanup()
{
    QLocale::setDefault(QLocale::system());
}

void EdgeCasesTest::regionalSettingsChangeWhileRunning()
{
    // Three records are needed: one shown on opening and one for each of the two clicks. Their
    // times lie a second apart, which tells them apart in the label.
    testsupport::OpenedArchive opened(Small(3));
    QVERIFY2(opened.ok(), qPrintable(opened.problem()));
    TViewer_Form &window = opened.window;
    QCOMPARE(Label(window, "Label2"), QStringLiteral("Время 05.03.2004 14:07:09 Система 1 : Вход 1"));

    // The user switches to US formats: month first, 12-hour clock.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    // Nothing changes until the notice of the change arrives...
    Click(window, "R1But");
    QCOMPARE(Label(window, "Label2"), QStringLiteral("Время 05.03.2004 14:07:10 Система 1 : Вход 1"));
    QEvent changed(QEvent::LocaleChange);
    // sendEvent delivers the event before it returns, so the next comparison already sees its
    // effect, and the event may live on the stack.
    QCoreApplication::sendEvent(&window, &changed);
    // ...and the record shown then keeps its label until the next one is shown.
    QCOMPARE(Label(window, "Label2"), QStringLiteral("Время 05.03.2004 14:07:10 Система 1 : Вход 1"));
    Click(window, "R1But");
    // The same clock in the new format: 14:07:11 on 5 March becomes 3/5/04 2:07:11 PM, while the
    // Russian words stay.
    QCOMPARE(Label(window, "Label2"), QStringLiteral("Время 3/5/04 2:07:11 PM Система 1 : Вход 1"));
}

void EdgeCasesTest::framesBeyondFourGiB()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString dat = dir.filePath(QStringLiteral("big.dat"));
    const QString ind = dir.filePath(QStringLiteral("big.IND"));
    samplegen::ArchiveOptions options = Small(2);
    // The encoded frames stay in memory so that the saved file can be compared with them at the
    // end.
    std::vector<QByteArray> frames;
    for (int i = 0; i < 2; ++i) {
        const std::vector<std::uint8_t> pixels = samplegen::FramePixels(i, options);
        frames.push_back(Bytes(samplegen::EncodeJpeg(pixels.data(), options.width, options.height, 3, 85)));
    }
    // Frame 1 lies beyond 5 GiB at an odd offset; the file is sparse, so this costs no disk.
    constexpr std::int64_t kFarOffset = (std::int64_t(5) << 30) + 3;
    std::vector<samplegen::ArchiveRecord> records(2);
    records[0] = {0, std::int32_t(frames[0].size()), 38051.5, 1, 1};
    // The offset is 5 * 2^30 + 3 = 5368709123. Cut to 32 bits it would be 1073741827, a place
    // inside the hole, so a narrowed offset could not find the frame.
    records[1] = {kFarOffset, std::int32_t(frames[1].size()), 38051.6, 1, 1};
    {
        // The inner scope closes the file and so flushes it before its size is checked and the
        // viewer opens it.
        QFile file(dat);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(frames[0]), frames[0].size());
        // Seeking past the end and then writing leaves a hole between the two frames.
        QVERIFY(file.seek(kFarOffset));
        QCOMPARE(file.write(frames[1]), frames[1].size());
    }
    QByteArray index;
    for (const samplegen::ArchiveRecord &record : records) {
        const auto image = samplegen::EncodeIndexRecord(record);
        index.append(reinterpret_cast<const char *>(image.data()), qsizetype(image.size()));
    }
    QVERIFY(testsupport::WriteBytes(ind, index));
    const std::int64_t size = kFarOffset + frames[1].size();
    QCOMPARE(QFileInfo(dat).size(), size);

    TViewer_Form window;
    const QString problem = testsupport::OpenArchive(window, dat, ind);
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    Click(window, "R1But");

    QCOMPARE(Label(window, "Label1"), QStringLiteral("Смещение в DAT файле = 5368709123"));
    // The bar's range and position both scaled, keeping the frame's place in the file.
    auto *bar = Find<QProgressBar>(window, QStringLiteral("PB1"));
    // QProgressBar counts in int, which ends at 2147483647, so the offset does not fit unscaled. A
    // maximum above 536870911 keeps the scale fine enough for the next check.
    QVERIFY(bar->maximum() > INT_MAX / 4);
    // One step of such a bar is less than 2e-9 of its range, so rounding both numbers stays within
    // 1e-8. The cast to double prevents an integer division, which would give 0 for any position
    // below the maximum.
    QVERIFY(std::abs(double(bar->value()) / bar->maximum() - double(kFarOffset) / double(size)) < 1e-8);
    const QImage &picture = window.ShownPicture();
    QCOMPARE(picture.size(), QSize(options.width, options.height));
    // JPEG is lossy, so the colour is compared with a tolerance; it is that of frame 1, not of the
    // frame shown first.
    QVERIFY2(testsupport::Near(picture.pixel(8, 8), samplegen::FrameColour(1), 12),
             qPrintable(testsupport::Describe(picture.pixel(8, 8))));

    const QString target = dir.filePath(QStringLiteral("far.jpg"));
    QCOMPARE(Save(window, target, 0), QStringList());
    // The match is byte for byte: a picture decoded and encoded again would not do.
    QCOMPARE(ReadAll(target), frames[1]);
}

void EdgeCasesTest::cyrillicFileNames()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString folder = dir.filePath(QStringLiteral("Архив камеры"));
    QVERIFY(QDir().mkpath(folder));
    const QString dat = folder + QStringLiteral("/запись 1.dat");
    const QString ind = folder + QStringLiteral("/запись 1.IND");
    // WriteArchive takes std::string paths, so the names are first turned into the bytes the file
    // system uses.
    const std::vector<samplegen::ArchiveRecord> records = samplegen::WriteArchive(
        QFile::encodeName(dat).toStdString(), QFile::encodeName(ind).toStdString(), Small(2));

    TViewer_Form window;
    const QString problem = testsupport::OpenArchive(window, dat, ind);
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    QCOMPARE(window.State().DatFileName, dat);
    const QString target = folder + QStringLiteral("/кадр №1.jpg");
    QCOMPARE(Save(window, target, 0), QStringList());
    // Nothing was clicked since opening, so the frame saved is that of the first record.
    QCOMPARE(ReadAll(target), FrameRange(dat, records[0]));

    const QString missingFolder = dir.filePath(QStringLiteral("Нет такой папки/кадр.jpg"));
    // The parent folder does not exist, so the file cannot be created, and exactly one box must
    // say so with the full Cyrillic path.
    QCOMPARE(Save(window, missingFolder, 1),
             QStringList{QStringLiteral("Cannot create file ") + missingFolder + u'.'});

    const QString missing = folder + QStringLiteral("/пропавший.dat");
    ModalAnswers answers;
    answers.acceptFile(missing).closeBox();
    QVERIFY(testsupport::Trigger(window, QStringLiteral("DatFileSelect")));
    QVERIFY2(answers.finished(), qPrintable(answers.problems()));
    // The count is checked first because at(0) on an empty list would abort the program.
    QCOMPARE(answers.boxes().size(), 1);
    QCOMPARE(answers.boxes().at(0).text, QStringLiteral("Cannot open file ") + missing + u'.');
}

void EdgeCasesTest::saveTargetThatIsNoRegularFile_data()
{
    QTest::addColumn<bool>("fifo"); // false: a folder named like the target
    QTest::newRow("FIFO") << true;
    QTest::newRow("folder named x.jpg") << false;
}

void EdgeCasesTest::saveTargetThatIsNoRegularFile()
{
    QFETCH(bool, fifo);
    TempArchive archive(Small(2));
    QVERIFY2(archive.ok(), qPrintable(archive.error()));
    const QString target = archive.path(QStringLiteral("x.jpg"));
    // Either way the name x.jpg is already taken when the save begins.
    if (fifo)
        QCOMPARE(::mkfifo(QFile::encodeName(target).constData(), 0644), 0);
    else
        QVERIFY(QDir(archive.dir()).mkdir(QStringLiteral("x.jpg")));
    TViewer_Form window;
    const QString problem = testsupport::OpenArchive(window, archive.datPath(), archive.indPath());
    QVERIFY2(problem.isEmpty(), qPrintable(problem));

    // Kept without the full stop: the exception's text has none, while the error box adds it.
    const QString refused = QStringLiteral("Cannot create file ") + target;
    if (fifo) {
        // Chosen in the dialog and confirmed; nothing may block on the FIFO.
        QCOMPARE(Save(window, target, 1), QStringList{refused + u'.'});
    } else {
        // The dialog opens a folder instead of returning it, so the write is given the name directly.
        const std::vector<std::uint8_t> frame{0xFF, 0xD8, 0xFF, 0xD9};
        // If the write returns normally, QFAIL records the failure and leaves the function; the
        // expected path is the exception.
        try {
            WriteWholeFile(target, frame, {});
            QFAIL("a folder was accepted as the target");
        } catch (const FileWriteError &e) {
            QCOMPARE(QString::fromUtf8(e.what()), refused);
        }
    }
    struct stat after {};
    // lstat does not follow links, so the test sees what now stands under the name itself and
    // notices if it was replaced.
    QCOMPARE(::lstat(QFile::encodeName(target).constData(), &after), 0);
    QVERIFY(fifo ? S_ISFIFO(after.st_mode) : S_ISDIR(after.st_mode));
    // QDir::System makes the FIFO count: two archive files and the FIFO make 3. A folder is not
    // listed, which leaves 2. A temporary file left behind, even a hidden one, would raise the
    // number.
    QCOMPARE(QDir(archive.dir()).entryList(QDir::Files | QDir::System | QDir::Hidden).size(), fifo ? 3 : 2);
}

DATVIEW_VIEWER_TEST_MAIN(EdgeCasesTest)
#include "edge_cases_test.moc"
