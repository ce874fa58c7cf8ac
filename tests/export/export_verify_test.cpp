// `datview --verify`: an export checked as its receiver would, without a
// display; one changed byte of the video, of a JPEG file, of the archive's
// frame or of the manifest's frame line is caught with its frame named.
#include "archive/PairArchive.h"
#include "export/ExportEngine.h"
#include "export/ExportVerify.h"
#include "testing/CoreTestSupport.h"
#include "tests/export/WholeExport.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QLocale>
#include <QProcess>
#include <QRandomGenerator>
#include <QtTest>

#include <optional>

// Exports small generated archives, spoils one thing in the export or in the archive, and expects
// verification to name exactly that. verify and usageErrors start the program as a separate
// process, which covers exit codes and both output streams; the other two tests call VerifyExport
// here through VerifyInProcess and look only at its text. The order is fixed: any index edit that
// should be part of the export comes first, then the export, then the damage, then the check. The
// small file helpers read and write whole files, so an untouched part keeps its exact bytes.
Q_DECLARE_METATYPE(ExportFormat)

namespace {

using Run = testsupport::ProgramRun;

// Tests pass bare names such as sample.dat along with the archive's folder, so relative arguments
// have to resolve against folder.
Run Datview(const QStringList &arguments, const QString &folder)
{
    return testsupport::RunWithoutDisplay(QStringLiteral(DATVIEW_BINARY), arguments, folder);
}

// A file that cannot be opened reads as empty, the same as one of zero length; callers notice
// through their own searches and range checks.
QByteArray ReadAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// WriteOnly truncates, so shorter content leaves no old tail. The file closes on return, before
// the next reader opens it.
bool WriteAll(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// Flips one byte of path at offset.
bool Flip(const QString &path, qint64 offset)
{
    QByteArray bytes = ReadAll(path);
    // Also catches an unreadable file: ReadAll then gives no bytes, and even offset 0 is out of
    // range.
    if (offset < 0 || offset >= bytes.size())
        return false;
    // XOR with a nonzero constant changes whatever byte is there (0x00 becomes 0x5a, 0x5a becomes
    // 0x00), so the damage cannot turn out to be no change.
    bytes[offset] = static_cast<char>(bytes[offset] ^ 0x5a);
    return WriteAll(path, bytes);
}

// Gives 64 lower-case digits. The tests search the manifest for this text and expect it in the
// output, so the case of the letters matters.
QString Sha256Hex(const QByteArray &bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

// Exports the whole archive; the archive files are closed again afterwards.
ExportResult Export(const testsupport::TempArchive &archive, const QString &target, ExportFormat format)
{
    return exporttest::ExportWhole(archive, target, format);
}

// The lines of a text file, each without its '\n'.
QList<QByteArray> Lines(const QString &path)
{
    QList<QByteArray> lines = ReadAll(path).split('\n');
    // The text ends in '\n', so split leaves an empty piece after it: "a\nb\n" gives "a", "b" and
    // "". Without this, WriteLines would add an empty line. An empty file still splits into one
    // piece, so there is one to remove.
    lines.removeLast();
    return lines;
}

// The inverse of Lines: join puts '\n' between the lines and the last one is added here, so an
// unchanged list writes back the same bytes.
bool WriteLines(const QString &path, const QList<QByteArray> &lines)
{
    return WriteAll(path, lines.join('\n') + '\n');
}

// The number of the manifest's line that starts with this (1-based), 0 when none.
int LineStarting(const QList<QByteArray> &lines, const QByteArray &start)
{
    // The first match wins, so start has to be specific: "frame\t1\t" with its closing tab does
    // not match record 10. Callers subtract 1 to index the list.
    for (int i = 0; i < lines.size(); ++i) {
        if (lines[i].startsWith(start))
            return i + 1;
    }
    return 0;
}

// The check in this process, as `--verify` runs it; the mismatch, or the
// error's text, or empty when it passed.
QString VerifyInProcess(const QString &target, const testsupport::TempArchive *archive = nullptr)
{
    // The pair is built from both files and the request points at the pair, so all of them must
    // outlive the VerifyExport call. Declared in this order, the pair is destroyed before the
    // files. They stay empty when no archive is given.
    std::optional<archive::ArchiveFile> data;
    std::optional<archive::ArchiveFile> index;
    std::optional<archive::PairArchive> pair;
    VerifyRequest request;
    request.target = target;
    if (archive != nullptr) {
        data.emplace(archive::OpenArchiveFile(QFile::encodeName(archive->datPath()).toStdString()));
        index.emplace(archive::OpenArchiveFile(QFile::encodeName(archive->indPath()).toStdString()));
        pair.emplace(*data, *index);
        request.archive = &*pair;
    }
    // A mismatch comes back as a result, while an export that cannot be read, such as one with a
    // malformed manifest, may throw; both become text here, so a test can compare either in the
    // same way.
    try {
        const VerifyResult result = VerifyExport(request, {});
        return result.passed ? QString() : result.mismatch;
    } catch (const ExportError &e) {
        return QString::fromUtf8(e.what());
    }
}

} // namespace

// Qt Test runs each slot once per row of the slot with the same name and _data. The archives and
// folders are locals of the test, so damage done for one row cannot reach the next.
class ExportVerifyTest : public QObject {
    Q_OBJECT

private slots:
    void verify_data();
    void verify();
    void usageErrors_data();
    void usageErrors();
    void checksEverythingWritten_data();
    void checksEverythingWritten();
    void stampsOfAnyYearVerify_data();
    void stampsOfAnyYearVerify();
};

// The change names are matched as plain strings in verify(), so a new one needs its own branch
// there. A name no branch knows changes nothing, except that one beginning with "manifest" falls
// through to dropping the last frame line.
void ExportVerifyTest::verify_data()
{
    QTest::addColumn<ExportFormat>("format");
    QTest::addColumn<QString>("change");   // made to the export or the archive before the check
    QTest::addColumn<QString>("given");    // what --verify is given: "output" or "manifest"
    QTest::addColumn<bool>("withArchive"); // --archive sample.dat
    QTest::addColumn<QString>("expected"); // in the output; empty: the check passes
    // Frames are counted from 1 and records from 0; with nothing skipped, record 1 is frame 2. The
    // prefix proves that the right frame is blamed.
    const QString frame2 = QStringLiteral("Кадр 2 (запись 1): ");
    // These rows apply to every format; the format goes into the row name to keep the names
    // distinct.
    for (const auto &[name, format] :
         {std::pair{"mkv", ExportFormat::Matroska}, std::pair{"avi", ExportFormat::Avi},
          std::pair{"folder", ExportFormat::JpegFolder}}) {
        QTest::addRow("%s, untouched", name) << format << ""
                                             << "output" << false << "";
        QTest::addRow("%s, untouched, given the manifest, with the archive", name)
            << format << ""
            << "manifest" << true << "";
        // Needs the archive: the export was made before the byte changed and still agrees with its
        // own manifest.
        QTest::addRow("%s, one byte of the archive's frame", name)
            << format << "archive frame"
            << "output" << true << frame2 + "байты кадра в архиве";
        // Only the prefix is expected, because the rest differs between formats: a video message
        // speaks of the frame's bytes in the video, a folder message of the file.
        QTest::addRow("%s, the manifest's frame line", name) << format << "manifest frame line"
                                                             << "output" << false << frame2;
        // DatOffset is a place in the data file, so the row passes the archive for it to be
        // compared with.
        QTest::addRow("%s, the manifest's record fields, checked with the archive", name)
            << format << "manifest DatOffset"
            << "output" << true << frame2 + "DatOffset";
        QTest::addRow("%s, a malformed manifest", name) << format << "malformed manifest"
                                                        << "output" << false << "line 11: not a SHA-256";
    }
    QTest::newRow("mkv, one byte of the video's frame")
        << ExportFormat::Matroska << "video frame"
        << "output" << false << frame2 + "байты кадра в видео";
    // Given the manifest instead of the video, the check must still find the video and read its
    // frames.
    QTest::newRow("avi, one byte of the video's frame")
        << ExportFormat::Avi << "video frame"
        << "manifest" << false << frame2 + "байты кадра в видео";
    // Every frame still matches its own line here; only the hash of the video as a whole is wrong.
    QTest::newRow("mkv, the manifest's video line") << ExportFormat::Matroska << "manifest video line"
                                                    << "output" << false << "SHA-256 видео не совпадает";
    // The video is intact, but with one line fewer in the manifest its last frame is one too many.
    QTest::newRow("mkv, a frame line missing") << ExportFormat::Matroska << "frame line dropped"
                                               << "output" << false << "В видео лишний кадр";
    QTest::newRow("folder, one byte of a JPEG file") << ExportFormat::JpegFolder << "jpeg file"
                                                     << "output" << false << frame2 + "файл sample_000001_";
    QTest::newRow("folder, a JPEG file missing") << ExportFormat::JpegFolder << "jpeg missing"
                                                 << "output" << false << frame2 + "нет файла";
    QTest::newRow("folder, a file more") << ExportFormat::JpegFolder << "jpeg extra"
                                         << "output" << false << "В папке лишний файл: extra.jpg";
}

// Exports four frames, applies the row's single change, then runs the program and judges it by
// exit code and text.
void ExportVerifyTest::verify()
{
    QFETCH(ExportFormat, format);
    QFETCH(QString, change);
    QFETCH(QString, given);
    QFETCH(bool, withArchive);
    QFETCH(QString, expected);

    samplegen::ArchiveOptions options;
    options.frames = 4;
    options.width = 64;
    options.height = 48;
    options.inputs = 2;
    testsupport::TempArchive archive(options);
    QVERIFY2(archive.ok(), qPrintable(archive.error()));
    const QString target = archive.path(format == ExportFormat::JpegFolder ? QStringLiteral("frames")
                                        : format == ExportFormat::Avi      ? QStringLiteral("out.avi")
                                                                           : QStringLiteral("out.mkv"));
    const ExportResult result = Export(archive, target, format);
    // All four records must be exported, or record 1 might not be the frame 2 that the expected
    // texts name.
    QCOMPARE(result.framesWritten, 4);

    const samplegen::ArchiveRecord &second = archive.records().at(1);
    // Taken before any damage. The export carries the JPEG bytes unaltered, so these same bytes
    // can be searched for in the video and their hash in the manifest.
    const QByteArray secondFrame = ReadAll(archive.datPath()).mid(second.datOffset, second.frameSize);
    QByteArray manifest = ReadAll(result.manifest);
    const QString secondHash = Sha256Hex(secondFrame);
    // Finds record 1's line by its record number and offset. Later searches start from here, so
    // that they hit this line and not the header or frame 1.
    const qsizetype secondLine =
        manifest.indexOf(("frame\t1\t" + QString::number(second.datOffset)).toLatin1());
    QVERIFY(secondLine > 0);
    if (change == QLatin1String("video frame")) {
        const qsizetype at = ReadAll(target).indexOf(secondFrame);
        QVERIFY(at > 0);
        // The middle of the frame keeps the change clear of the container's own structure and of
        // the neighbouring frames.
        QVERIFY(Flip(target, at + second.frameSize / 2));
    } else if (change == QLatin1String("archive frame")) {
        QVERIFY(Flip(archive.datPath(), second.datOffset + second.frameSize / 2));
    } else if (change.startsWith(QLatin1String("manifest")) ||
               change == QLatin1String("malformed manifest") ||
               change == QLatin1String("frame line dropped")) {
        if (change == QLatin1String("manifest frame line")) {
            const qsizetype at = manifest.indexOf(secondHash.toLatin1(), secondLine);
            // Swaps one digit for another that is sure to differ. The hash stays well formed, so
            // the check must fail on comparing it, not on reading it.
            manifest[at + 10] = manifest[at + 10] == '0' ? '1' : '0';
        } else if (change == QLatin1String("manifest DatOffset")) {
            // The tabs on both sides make the match a whole column, not digits inside a longer
            // number. Replacing by the old field's size also holds when the new number is a digit
            // longer, as from 999 to 1000.
            const QByteArray field = '\t' + QByteArray::number(second.datOffset) + '\t';
            manifest.replace(manifest.indexOf(field, secondLine), field.size(),
                             '\t' + QByteArray::number(second.datOffset + 1) + '\t');
        } else if (change == QLatin1String("malformed manifest")) {
            // Unlike the 0 and 1 swap above, 'G' is no hexadecimal digit, so the line must be
            // refused while the manifest is being read.
            const qsizetype at = manifest.indexOf(secondHash.toLatin1(), secondLine);
            manifest[at + 10] = 'G'; // line 11: after the nine lines of the header and the first frame
        } else if (change == QLatin1String("manifest video line")) {
            const qsizetype at = manifest.indexOf("video\t");
            manifest[at + 20] = manifest[at + 20] == '0' ? '1' : '0';
        } else {
            // Searches backwards from the video line, which follows the frame lines. The + 1 steps
            // over the '\n' that ends the line before; the removal then runs through this line's
            // own '\n', so no empty line is left.
            const qsizetype last = manifest.lastIndexOf("\nframe\t", manifest.indexOf("video\t")) + 1;
            manifest.remove(last, manifest.indexOf('\n', last) + 1 - last); // the last frame line
        }
        QVERIFY(WriteAll(result.manifest, manifest));
    } else if (change == QLatin1String("jpeg file")) {
        // The name starts with the record number in six digits; the wildcard covers the time and
        // input after it.
        const QStringList files = QDir(target).entryList({QStringLiteral("sample_000001_*")});
        QCOMPARE(files.size(), 1);
        QVERIFY(Flip(QDir(target).filePath(files.first()), 100));
    } else if (change == QLatin1String("jpeg missing")) {
        const QStringList files = QDir(target).entryList({QStringLiteral("sample_000001_*")});
        QVERIFY(QFile::remove(QDir(target).filePath(files.first())));
    } else if (change == QLatin1String("jpeg extra")) {
        // The content does not matter: a file the manifest does not list must be reported for
        // being there.
        QVERIFY(WriteAll(QDir(target).filePath(QStringLiteral("extra.jpg")), "x"));
    }

    QStringList arguments{QStringLiteral("--verify"),
                          given == QLatin1String("manifest") ? result.manifest : target};
    if (withArchive)
        arguments << QStringLiteral("--archive") << QStringLiteral("sample.dat");
    const Run run = Datview(arguments, archive.dir());
    QVERIFY2(!run.crashed, qPrintable(run.err));
    // Both streams are joined, so a failing row does not depend on which one carries the message.
    const QString all = run.out + run.err;
    if (expected.isEmpty()) {
        QCOMPARE(run.exitCode, 0);
        QStringList lines{QStringLiteral("Проверка пройдена: кадров 4.")};
        if (withArchive)
            lines << QStringLiteral("Кадры совпадают с архивом.");
        // In the rows that should pass, manifest still holds the file's bytes as read after the
        // export, so its hash is what the program must print.
        lines << QStringLiteral("SHA-256 манифеста: ") + Sha256Hex(manifest);
        // The whole output is compared, so an extra or reordered line fails too.
        QCOMPARE(run.out, lines.join(u'\n') + u'\n');
        QVERIFY(run.err.isEmpty());
    } else {
        // Exit code 1 is a failed check; usageErrors expects 2 for arguments that do not fit
        // together.
        QCOMPARE(run.exitCode, 1);
        QVERIFY2(all.contains(expected), qPrintable(all));
        QVERIFY(!all.contains(QStringLiteral("Проверка пройдена")));
    }
}

// The files named do not exist in the test's folder. A 2 therefore shows that the arguments were
// refused as such, while the last row is a proper command whose export is missing and gives 1.
void ExportVerifyTest::usageErrors_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::newRow("no target") << QStringList{"--verify"} << 2;
    QTest::newRow("with --export") << QStringList{"--verify", "a.mkv", "--export", "b.mkv", "x.dat"} << 2;
    QTest::newRow("with --from") << QStringList{"--verify", "a.mkv", "--from", "2004-03-05 14:07:09"} << 2;
    QTest::newRow("a file without --archive") << QStringList{"--verify", "a.mkv", "x.dat"} << 2;
    QTest::newRow("--archive without --verify") << QStringList{"--archive", "x.dat"} << 2;
    QTest::newRow("--archive with too many files")
        << QStringList{"--verify", "a.mkv", "--archive", "x.dat", "x.IND", "y"} << 2;
    QTest::newRow("no such export") << QStringList{"--verify", "missing.mkv"} << 1;
}

void ExportVerifyTest::usageErrors()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const Run run = Datview(arguments, folder.path());
    QVERIFY(!run.crashed);
    QCOMPARE(run.exitCode, exitCode);
    // The complaint belongs on the error stream, and standard output stays empty for scripts that
    // read it.
    QVERIFY(run.out.isEmpty());
    QVERIFY(!run.err.isEmpty());
}

// A row replaces one column of the line beginning with "line". For frame lines column 1 is the
// record, 2 DatOffset, 3 FrameSize, 4 the time, 5 the input, 6 the system and 9 the note. With an
// empty "line", value is instead a line number in SHA256SUMS, and the first digit of that line's
// hash is changed.
void ExportVerifyTest::checksEverythingWritten_data()
{
    QTest::addColumn<ExportFormat>("format");
    QTest::addColumn<QString>("file");  // "manifest" or "SHA256SUMS"
    QTest::addColumn<QString>("line");  // the start of the line changed; "+" adds a line at the end
    QTest::addColumn<int>("column");    // tab-separated, from 0
    QTest::addColumn<QString>("value"); // the column's new text
    QTest::addColumn<bool>("withArchive");
    QTest::addColumn<QString>("expected"); // "%size": record 1's FrameSize

    // Records 0 to 3 are frames, of inputs 1 and 2; record 2's stamp lies
    // before record 1's and is misplaced; record 4 is skipped, not a JPEG.
    const auto mkv = ExportFormat::Matroska;
    const auto folder = ExportFormat::JpegFolder;
    const QString frame2 = QStringLiteral("Кадр 2 (запись 1): ");
    QTest::newRow("mkv, FrameSize against the packet")
        << mkv << "manifest"
        << "frame\t1\t" << 3 << "%size+1" << false
        << frame2 + "в видео кадр из %size байт, FrameSize в манифесте %size+1.";
    QTest::newRow("mkv, system against the subtitle")
        << mkv << "manifest"
        << "frame\t1\t" << 6 << "7" << false << frame2 + "система в субтитре 1, в манифесте 7.";
    QTest::newRow("mkv, input against the subtitle")
        << mkv << "manifest"
        << "frame\t1\t" << 5 << "1" << false << frame2 + "вход в субтитре 2, в манифесте 1.";
    // Records 0 and 1 are stamped 14:07:09.000 and 14:07:10.000, so the video shows frame 2 at
    // 1000 ms; one millisecond more in the manifest asks for 1001.
    QTest::newRow("mkv, a good stamp's time against the frame's time on screen")
        << mkv << "manifest"
        << "frame\t1\t" << 4 << "2004-03-05T14:07:10.001" << false
        << frame2 + "в видео показан в 1000 мс, по манифесту в 1001 мс (от кадра 1).";
    // Frame 1 is the zero point and cannot disagree with itself, so the error shows at frame 2:
    // 10.000 - 09.002 s is 998 ms.
    QTest::newRow("mkv, the first stamp's milliseconds, which the others are shown from")
        << mkv << "manifest"
        << "frame\t0\t" << 4 << "2004-03-05T14:07:09.002" << false
        << frame2 + "в видео показан в 1000 мс, по манифесту в 998 мс (от кадра 1).";
    // A misplaced stamp does not set the frame's time on screen, so only the subtitle can
    // contradict it.
    QTest::newRow("mkv, a misplaced stamp's time against its subtitle")
        << mkv << "manifest"
        << "frame\t2\t" << 4 << "2004-03-05T14:06:58.000" << false
        << QStringLiteral("Кадр 3 (запись 2): время в субтитре 05.03.2004 14:06:59, в манифесте "
                          "2004-03-05T14:06:58.000.");
    // The video shows this frame 1 ms after the previous one, at 1001 ms. Without the note the
    // manifest no longer asks for that extra millisecond, and 1000 is expected.
    QTest::newRow("mkv, a misplaced stamp's note dropped")
        << mkv << "manifest"
        << "frame\t2\t" << 9 << "" << false
        << QStringLiteral(
               "Кадр 3 (запись 2): в видео показан в 1001 мс, по манифесту в 1000 мс (от кадра 1).");
    // The reverse case: the note asks for 1 ms after frame 1, which is at 0, but the video shows
    // the frame at 1000 ms.
    QTest::newRow("mkv, a note on a good stamp")
        << mkv << "manifest"
        << "frame\t1\t" << 9 << "time stamp misplaced: placed 1 ms after the previous frame" << false
        << frame2 + "в видео показан в 1000 мс, по манифесту в 1 мс (от кадра 1).";
    QTest::newRow("folder, FrameSize against the file")
        << folder << "manifest"
        << "frame\t1\t" << 3 << "%size+1" << false << frame2 + "файл sample_000001_";
    // No frame prefix is expected, because the record number in it comes from the very field that
    // is changed.
    QTest::newRow("folder, the record against the file name")
        << folder << "manifest"
        << "frame\t1\t" << 1 << "3" << false
        << "имя файла sample_000001_20040305-140710-000_in2.jpg не соответствует";
    QTest::newRow("folder, the time against the file name")
        << folder << "manifest"
        << "frame\t1\t" << 4 << "2004-03-05T14:07:10.009" << false
        << frame2 + "имя файла sample_000001_20040305-140710-000_in2.jpg не соответствует";
    QTest::newRow("folder, the input against the file name")
        << folder << "manifest"
        << "frame\t1\t" << 5 << "1" << false
        << frame2 + "имя файла sample_000001_20040305-140710-000_in2.jpg не соответствует";
    QTest::newRow("folder, a frame's line of SHA256SUMS")
        << folder << "SHA256SUMS"
        << "" << 0 << "2" << false << frame2 + "строка 2 файла SHA256SUMS не совпадает с манифестом.";
    QTest::newRow("folder, the manifest's line of SHA256SUMS")
        << folder << "SHA256SUMS"
        << "" << 0 << "5" << false << "Манифест: строка 5 файла SHA256SUMS не совпадает с манифестом.";
    QTest::newRow("folder, a line more in SHA256SUMS")
        << folder << "SHA256SUMS"
        << "+" << 0 << "" << false << "Лишняя строка 6 в SHA256SUMS.";
    QTest::newRow("mkv, the data file's name, checked with the archive")
        << mkv << "manifest"
        << "# data file\t" << 1 << "other.dat" << true << "Манифест называет файл данных other.dat (";
    // 255 is the real size of the index for the five records the test creates; a different number
    // of records changes this text.
    QTest::newRow("folder, the index file's size, checked with the archive")
        << folder << "manifest"
        << "# index file\t" << 2 << "999 bytes" << true
        << "Манифест называет файл индекса sample.IND (999 байт), а дан sample.IND (255 байт).";
    // A skipped record has no frame in the video to compare with, so its fields are checked
    // against the archive.
    QTest::newRow("mkv, a skipped record's fields, checked with the archive")
        << mkv << "manifest"
        << "skipped\t4\t" << 6 << "3" << true << "Пропущенная запись 4: система в архиве 1, в манифесте 3.";
}

// Each field the export writes is compared with what the export itself
// carries (the video's frames, times and subtitles, the folder's file names
// and SHA256SUMS) or, given the archive, with the archive.
void ExportVerifyTest::checksEverythingWritten()
{
    QFETCH(ExportFormat, format);
    QFETCH(QString, file);
    QFETCH(QString, line);
    QFETCH(int, column);
    QFETCH(QString, value);
    QFETCH(bool, withArchive);
    QFETCH(QString, expected);

    samplegen::ArchiveOptions options = testsupport::SmallArchive(5);
    options.inputs = 2;
    options.damage[4] = samplegen::FrameDamage::NotJpeg;
    testsupport::TempArchive archive(options);
    QVERIFY2(archive.ok(), qPrintable(archive.error()));
    std::vector<samplegen::ArchiveRecord> records = archive.records();
    // frameTime counts days, so 10.0 / 86400.0 is ten seconds: 14:07:09 less ten. This lies before
    // record 1's stamp, which makes record 2 the misplaced one. The index is rewritten before the
    // export, so the export sees it.
    records[2].frameTime = records[0].frameTime - 10.0 / 86400.0; // 14:06:59
    QVERIFY(archive.rewriteIndex(records));
    const bool isFolder = format == ExportFormat::JpegFolder;
    const QString target = archive.path(isFolder ? QStringLiteral("frames") : QStringLiteral("out.mkv"));
    const ExportResult result = Export(archive, target, format);
    QCOMPARE(result.framesWritten, 4);
    // The untouched export must pass first, with the archive; otherwise a later message might not
    // come from the row's change.
    QCOMPARE(VerifyInProcess(target, &archive), QString());

    const QString size = QString::number(records[1].frameSize);
    // "%size+1" has to go before "%size", which is its beginning; the other way round a size of
    // 700 would leave "700+1".
    value.replace(QStringLiteral("%size+1"), QString::number(records[1].frameSize + 1));
    expected.replace(QStringLiteral("%size+1"), QString::number(records[1].frameSize + 1));
    expected.replace(QStringLiteral("%size"), size);
    const QString path = file == QLatin1String("manifest") ? result.manifest : QDir(target).filePath(file);
    QList<QByteArray> lines = Lines(path);
    if (line == QLatin1String("+")) {
        // Repeating the last line keeps it well formed, so the only thing wrong is that there is
        // one line too many.
        lines << lines.last();
    } else {
        const int number = line.isEmpty() ? value.toInt() : LineStarting(lines, line.toUtf8());
        QVERIFY(number > 0);
        QByteArray &changed = lines[number - 1];
        if (line.isEmpty()) {
            changed[0] = changed[0] == '0' ? '1' : '0'; // the hash's first digit
        } else {
            // Splitting and joining on tabs leaves the other columns as they were, empty ones
            // included.
            QList<QByteArray> fields = changed.split('\t');
            fields[column] = value.toUtf8();
            changed = fields.join('\t');
        }
    }
    QVERIFY(WriteLines(path, lines));
    const QString got = VerifyInProcess(target, withArchive ? &archive : nullptr);
    QVERIFY2(got.contains(expected), qPrintable(got));
}

void ExportVerifyTest::stampsOfAnyYearVerify_data()
{
    QTest::addColumn<ExportFormat>("format");
    QTest::newRow("mkv") << ExportFormat::Matroska;
    QTest::newRow("avi") << ExportFormat::Avi;
    QTest::newRow("folder") << ExportFormat::JpegFolder;
}

// Stamps past 9999 and before 1, none at all and any bit pattern are
// exported, marked or skipped as the export does; its own check then reads
// every line it wrote, with the archive and without.
void ExportVerifyTest::stampsOfAnyYearVerify()
{
    QFETCH(ExportFormat, format);
    testsupport::TempArchive archive(testsupport::SmallArchive(40));
    QVERIFY2(archive.ok(), qPrintable(archive.error()));
    std::vector<samplegen::ArchiveRecord> records = archive.records();
    // A fixed seed gives the same stamps on every run, so a failure can be repeated.
    QRandomGenerator random(10000);
    for (samplegen::ArchiveRecord &record : records) {
        // bounded(6) gives 0 to 5: cases 0, 1 and 2 change the stamp, and the other three values
        // keep it. A random bit pattern can also be NaN or infinite, which is no time at all.
        switch (random.bounded(6)) {
        case 0: record.frameTime = 2958466.0 + random.generateDouble() * 1e9; break; // years from 10000
        case 1: record.frameTime = -693959.0 - random.generateDouble() * 1e9; break; // years from 0 down
        case 2: record.frameTime = std::bit_cast<double>(random.generate64()); break;
        default: break; // as recorded
        }
        // The full 32-bit range, negative numbers included, has to survive being written to the
        // manifest and read back.
        record.inputNo = static_cast<std::int32_t>(random.generate());
        record.systemNo = static_cast<std::int32_t>(random.generate());
    }
    // Set after the loop, so that these two override the random stamps. Being whole days they fall
    // on midnight, and their exact text is looked for in the manifest below.
    records[5].frameTime = 3500000.0; // 11482-09-02
    records[7].frameTime = -700000.0; // -0017-06-18
    QVERIFY(archive.rewriteIndex(records));
    const QString target = archive.path(format == ExportFormat::JpegFolder ? QStringLiteral("frames")
                                        : format == ExportFormat::Avi      ? QStringLiteral("out.avi")
                                                                           : QStringLiteral("out.mkv"));
    const ExportResult result = Export(archive, target, format);
    QCOMPARE(result.framesWritten + result.recordsSkipped, 40); // a stamp that is no time is skipped
    // Guards against a run that passes because nearly everything was skipped.
    QVERIFY(result.framesWritten >= 30);
    const QByteArray manifest = ReadAll(result.manifest);
    // The tabs make this the whole time column: a five-digit year is written in full, and the year
    // before 0 with its sign and four digits.
    QVERIFY(manifest.contains("\t11482-09-02T00:00:00.000\t"));
    QVERIFY(manifest.contains("\t-0017-06-18T00:00:00.000\t"));
    const QString alone = VerifyInProcess(target);
    QVERIFY2(alone.isEmpty(), qPrintable(alone));
    const QString withArchive = VerifyInProcess(target, &archive);
    QVERIFY2(withArchive.isEmpty(), qPrintable(withArchive));
}

DATVIEW_GUILESS_TEST_MAIN(ExportVerifyTest)
#include "export_verify_test.moc"
