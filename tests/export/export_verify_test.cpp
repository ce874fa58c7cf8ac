// `datview --verify`: an export checked as its receiver would, without a
// display; one changed byte of the video, of a JPEG file, of the archive's
// frame or of the manifest's frame line is caught with its frame named.
#include "archive/PairArchive.h"
#include "export/ExportEngine.h"
#include "testing/CoreTestSupport.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QLocale>
#include <QProcess>
#include <QtTest>

Q_DECLARE_METATYPE(ExportFormat)

namespace {

using Run = testsupport::ProgramRun;

Run Datview(const QStringList &arguments, const QString &folder)
{
    return testsupport::RunWithoutDisplay(QStringLiteral(DATVIEW_BINARY), arguments, folder);
}

QByteArray ReadAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool WriteAll(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// Flips one byte of path at offset.
bool Flip(const QString &path, qint64 offset)
{
    QByteArray bytes = ReadAll(path);
    if (offset < 0 || offset >= bytes.size())
        return false;
    bytes[offset] = static_cast<char>(bytes[offset] ^ 0x5a);
    return WriteAll(path, bytes);
}

QString Sha256Hex(const QByteArray &bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

// Exports the whole archive; the archive files are closed again afterwards.
ExportResult Export(const testsupport::TempArchive &archive, const QString &target, ExportFormat format)
{
    const archive::ArchiveFile data =
        archive::OpenArchiveFile(QFile::encodeName(archive.datPath()).toStdString());
    const archive::ArchiveFile index =
        archive::OpenArchiveFile(QFile::encodeName(archive.indPath()).toStdString());
    const archive::PairArchive pair(data, index);
    ExportRequest request;
    request.archive = &pair;
    request.dataFileName = archive.datPath();
    request.indexFileName = archive.indPath();
    request.target = target;
    request.format = format;
    request.formats = RegionalFormatsFrom(QLocale::system());
    return RunExport(request, {});
}

} // namespace

class ExportVerifyTest : public QObject {
    Q_OBJECT

private slots:
    void verify_data();
    void verify();
    void usageErrors_data();
    void usageErrors();
};

void ExportVerifyTest::verify_data()
{
    QTest::addColumn<ExportFormat>("format");
    QTest::addColumn<QString>("change");   // made to the export or the archive before the check
    QTest::addColumn<QString>("given");    // what --verify is given: "output" or "manifest"
    QTest::addColumn<bool>("withArchive"); // --archive sample.dat
    QTest::addColumn<QString>("expected"); // in the output; empty: the check passes
    const QString frame2 = QStringLiteral("Кадр 2 (запись 1): ");
    for (const auto &[name, format] :
         {std::pair{"mkv", ExportFormat::Matroska}, std::pair{"avi", ExportFormat::Avi},
          std::pair{"folder", ExportFormat::JpegFolder}}) {
        QTest::addRow("%s, untouched", name) << format << ""
                                             << "output" << false << "";
        QTest::addRow("%s, untouched, given the manifest, with the archive", name)
            << format << ""
            << "manifest" << true << "";
        QTest::addRow("%s, one byte of the archive's frame", name)
            << format << "archive frame"
            << "output" << true << frame2 + "байты кадра в архиве";
        QTest::addRow("%s, the manifest's frame line", name) << format << "manifest frame line"
                                                             << "output" << false << frame2;
        QTest::addRow("%s, the manifest's record fields, checked with the archive", name)
            << format << "manifest DatOffset"
            << "output" << true << frame2 + "DatOffset";
        QTest::addRow("%s, a malformed manifest", name) << format << "malformed manifest"
                                                        << "output" << false << "line 11: not a SHA-256";
    }
    QTest::newRow("mkv, one byte of the video's frame")
        << ExportFormat::Matroska << "video frame"
        << "output" << false << frame2 + "байты кадра в видео";
    QTest::newRow("avi, one byte of the video's frame")
        << ExportFormat::Avi << "video frame"
        << "manifest" << false << frame2 + "байты кадра в видео";
    QTest::newRow("mkv, the manifest's video line") << ExportFormat::Matroska << "manifest video line"
                                                    << "output" << false << "SHA-256 видео не совпадает";
    QTest::newRow("mkv, a frame line missing") << ExportFormat::Matroska << "frame line dropped"
                                               << "output" << false << "В видео лишний кадр";
    QTest::newRow("folder, one byte of a JPEG file") << ExportFormat::JpegFolder << "jpeg file"
                                                     << "output" << false << frame2 + "файл sample_000001_";
    QTest::newRow("folder, a JPEG file missing") << ExportFormat::JpegFolder << "jpeg missing"
                                                 << "output" << false << frame2 + "нет файла";
    QTest::newRow("folder, a file more") << ExportFormat::JpegFolder << "jpeg extra"
                                         << "output" << false << "В папке лишний файл: extra.jpg";
}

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
    QCOMPARE(result.framesWritten, 4);

    const samplegen::ArchiveRecord &second = archive.records().at(1);
    const QByteArray secondFrame = ReadAll(archive.datPath()).mid(second.datOffset, second.frameSize);
    QByteArray manifest = ReadAll(result.manifest);
    const QString secondHash = Sha256Hex(secondFrame);
    const qsizetype secondLine =
        manifest.indexOf(("frame\t1\t" + QString::number(second.datOffset)).toLatin1());
    QVERIFY(secondLine > 0);
    if (change == QLatin1String("video frame")) {
        const qsizetype at = ReadAll(target).indexOf(secondFrame);
        QVERIFY(at > 0);
        QVERIFY(Flip(target, at + second.frameSize / 2));
    } else if (change == QLatin1String("archive frame")) {
        QVERIFY(Flip(archive.datPath(), second.datOffset + second.frameSize / 2));
    } else if (change.startsWith(QLatin1String("manifest")) ||
               change == QLatin1String("malformed manifest") ||
               change == QLatin1String("frame line dropped")) {
        if (change == QLatin1String("manifest frame line")) {
            const qsizetype at = manifest.indexOf(secondHash.toLatin1(), secondLine);
            manifest[at + 10] = manifest[at + 10] == '0' ? '1' : '0';
        } else if (change == QLatin1String("manifest DatOffset")) {
            const QByteArray field = '\t' + QByteArray::number(second.datOffset) + '\t';
            manifest.replace(manifest.indexOf(field, secondLine), field.size(),
                             '\t' + QByteArray::number(second.datOffset + 1) + '\t');
        } else if (change == QLatin1String("malformed manifest")) {
            const qsizetype at = manifest.indexOf(secondHash.toLatin1(), secondLine);
            manifest[at + 10] = 'G'; // line 11: after the nine lines of the header and the first frame
        } else if (change == QLatin1String("manifest video line")) {
            const qsizetype at = manifest.indexOf("video\t");
            manifest[at + 20] = manifest[at + 20] == '0' ? '1' : '0';
        } else {
            const qsizetype last = manifest.lastIndexOf("\nframe\t", manifest.indexOf("video\t")) + 1;
            manifest.remove(last, manifest.indexOf('\n', last) + 1 - last); // the last frame line
        }
        QVERIFY(WriteAll(result.manifest, manifest));
    } else if (change == QLatin1String("jpeg file")) {
        const QStringList files = QDir(target).entryList({QStringLiteral("sample_000001_*")});
        QCOMPARE(files.size(), 1);
        QVERIFY(Flip(QDir(target).filePath(files.first()), 100));
    } else if (change == QLatin1String("jpeg missing")) {
        const QStringList files = QDir(target).entryList({QStringLiteral("sample_000001_*")});
        QVERIFY(QFile::remove(QDir(target).filePath(files.first())));
    } else if (change == QLatin1String("jpeg extra")) {
        QVERIFY(WriteAll(QDir(target).filePath(QStringLiteral("extra.jpg")), "x"));
    }

    QStringList arguments{QStringLiteral("--verify"),
                          given == QLatin1String("manifest") ? result.manifest : target};
    if (withArchive)
        arguments << QStringLiteral("--archive") << QStringLiteral("sample.dat");
    const Run run = Datview(arguments, archive.dir());
    QVERIFY2(!run.crashed, qPrintable(run.err));
    const QString all = run.out + run.err;
    if (expected.isEmpty()) {
        QCOMPARE(run.exitCode, 0);
        QStringList lines{QStringLiteral("Проверка пройдена: кадров 4.")};
        if (withArchive)
            lines << QStringLiteral("Кадры совпадают с архивом.");
        lines << QStringLiteral("SHA-256 манифеста: ") + Sha256Hex(manifest);
        QCOMPARE(run.out, lines.join(u'\n') + u'\n');
        QVERIFY(run.err.isEmpty());
    } else {
        QCOMPARE(run.exitCode, 1);
        QVERIFY2(all.contains(expected), qPrintable(all));
        QVERIFY(!all.contains(QStringLiteral("Проверка пройдена")));
    }
}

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
    QVERIFY(run.out.isEmpty());
    QVERIFY(!run.err.isEmpty());
}

DATVIEW_GUILESS_TEST_MAIN(ExportVerifyTest)
#include "export_verify_test.moc"
