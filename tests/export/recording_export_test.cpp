// An export of a stretch that spans the pairs of a recording, from the
// command line, and its check against the folder: the manifest lists every
// pair with both sizes, each line names its pair and its record there, the
// hashes are the pair's own bytes, and a folder of one pair writes what
// naming that pair writes.
#include "testing/CoreTestSupport.h"
#include "tools/SampleArchive.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

namespace {

testsupport::ProgramRun Datview(const QStringList &arguments, const QString &folder)
{
    return testsupport::RunWithoutDisplay(QStringLiteral(DATVIEW_BINARY), arguments, folder);
}

QByteArray ReadAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The manifest's lines without the one line that differs from run to run.
QStringList WithoutExportTime(const QByteArray &manifest)
{
    QStringList lines = QString::fromUtf8(manifest).split(u'\n');
    lines.erase(
        std::remove_if(lines.begin(), lines.end(),
                       [](const QString &line) { return line.startsWith(QStringLiteral("# exported at")); }),
        lines.end());
    return lines;
}

} // namespace

class RecordingExportTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { testsupport::PrepareProcess(); }
    void spansThePairs();
    void onePairAsNamed();
};

void RecordingExportTest::spansThePairs()
{
    QTemporaryDir dir;
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("day")));
    const QString day = dir.filePath(QStringLiteral("day"));
    const auto pairs =
        samplegen::WritePairs(QFile::encodeName(day).toStdString(), "rec", testsupport::SmallArchive(12), 3);
    // Records 2 to 9: the first pair's last two, all of the second, the third's first two.
    const testsupport::ProgramRun run =
        Datview({"--export", "out.mkv", "--from", "2004-03-05 14:07:11", "--to", "2004-03-05 14:07:18", day},
                dir.path());
    QVERIFY2(run.exitCode == 0, qPrintable(run.err));
    const QByteArray manifest = ReadAll(dir.filePath(QStringLiteral("out.mkv.sha256.txt")));
    const QStringList lines = QString::fromUtf8(manifest).split(u'\n');

    const auto size = [&](const char *name) {
        return QFileInfo(QDir(day).filePath(QString::fromLatin1(name))).size();
    };
    QStringList expectedHeader;
    for (int p = 1; p <= 3; ++p) {
        const QByteArray base = QByteArray("rec_0") + QByteArray::number(p);
        expectedHeader << QStringLiteral("# pair %1 data file\t%2.dat\t%3 bytes")
                              .arg(p)
                              .arg(QString::fromLatin1(base))
                              .arg(size((base + ".dat").constData()));
        expectedHeader << QStringLiteral("# pair %1 index file\t%2.IND\t%3 bytes")
                              .arg(p)
                              .arg(QString::fromLatin1(base))
                              .arg(size((base + ".IND").constData()));
    }
    const qsizetype firstPair = lines.indexOf(expectedHeader.front());
    QVERIFY2(firstPair > 0, qPrintable(QString::fromUtf8(manifest)));
    QCOMPARE(lines.mid(firstPair, 6), expectedHeader);
    QVERIFY(lines.at(1).startsWith(QStringLiteral("# data file\trec_01.dat\t")));

    // Each frame line: its pair, its record there, the SHA-256 of its pair's bytes.
    QStringList frames;
    for (const QString &line : lines)
        if (line.startsWith(QStringLiteral("frame\t")))
            frames << line;
    QCOMPARE(frames.size(), 8);
    int k = 0;
    for (int global = 2; global <= 9; ++global, ++k) {
        const std::size_t p = static_cast<std::size_t>(global / 4);
        const int local = global % 4;
        const samplegen::ArchiveRecord &record = pairs[p][static_cast<std::size_t>(local)];
        const QByteArray data = ReadAll(QDir(day).filePath(QStringLiteral("rec_0%1.dat").arg(p + 1)));
        const QByteArray hash =
            QCryptographicHash::hash(data.mid(record.datOffset, record.frameSize), QCryptographicHash::Sha256)
                .toHex();
        const QStringList fields = frames.at(k).split(u'\t');
        QCOMPARE(fields.at(1), QStringLiteral("%1:%2").arg(p + 1).arg(local));
        QCOMPARE(fields.at(2), QString::number(record.datOffset));
        QCOMPARE(fields.at(7), QString::fromLatin1(hash));
    }

    // Checked against the folder: passes; a byte changed in the second pair's frame fails it.
    testsupport::ProgramRun check = Datview({"--verify", "out.mkv", "--archive", day}, dir.path());
    QVERIFY2(check.exitCode == 0, qPrintable(check.out + check.err));
    QVERIFY2(check.out.contains(QStringLiteral("кадров 8")), qPrintable(check.out));
    {
        QFile second(QDir(day).filePath(QStringLiteral("rec_02.dat")));
        QVERIFY(second.open(QIODevice::ReadWrite));
        QVERIFY(second.seek(pairs[1][1].datOffset + pairs[1][1].frameSize / 2));
        char byte = 0;
        QVERIFY(second.getChar(&byte));
        QVERIFY(second.seek(pairs[1][1].datOffset + pairs[1][1].frameSize / 2));
        QVERIFY(second.putChar(static_cast<char>(byte ^ 0x5A)));
    }
    check = Datview({"--verify", "out.mkv", "--archive", day}, dir.path());
    QCOMPARE(check.exitCode, 1);
    QVERIFY2(check.out.contains(QStringLiteral("(запись 1)")), qPrintable(check.out));
    // A folder of other pairs in the same place is not this recording.
    QVERIFY(QFile::rename(QDir(day).filePath(QStringLiteral("rec_03.dat")),
                          QDir(day).filePath(QStringLiteral("other.dat"))));
    QVERIFY(QFile::rename(QDir(day).filePath(QStringLiteral("rec_03.IND")),
                          QDir(day).filePath(QStringLiteral("other.IND"))));
    check = Datview({"--verify", "out.mkv", "--archive", day}, dir.path());
    QCOMPARE(check.exitCode, 1);
}

void RecordingExportTest::onePairAsNamed()
{
    QTemporaryDir dir;
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("one")));
    const QString one = dir.filePath(QStringLiteral("one"));
    samplegen::WritePairs(QFile::encodeName(one).toStdString(), "cam", testsupport::SmallArchive(5), 1);
    for (const char *format : {"mkv", "avi"}) {
        const QString byFolder = QStringLiteral("folder.%1").arg(QString::fromLatin1(format));
        const QString byName = QStringLiteral("name.%1").arg(QString::fromLatin1(format));
        QCOMPARE(Datview({"--export", byFolder, one}, dir.path()).exitCode, 0);
        QCOMPARE(Datview({"--export", byName, QDir(one).filePath(QStringLiteral("cam_01.dat"))}, dir.path())
                     .exitCode,
                 0);
        const QByteArray folderManifest = ReadAll(dir.filePath(byFolder + QStringLiteral(".sha256.txt")));
        const QByteArray nameManifest = ReadAll(dir.filePath(byName + QStringLiteral(".sha256.txt")));
        QVERIFY(!folderManifest.isEmpty());
        QVERIFY(!folderManifest.contains("# pair"));
        // Only the video's own name and hash may differ: the last line.
        QStringList a = WithoutExportTime(folderManifest);
        QStringList b = WithoutExportTime(nameManifest);
        QCOMPARE(a.size(), b.size());
        QCOMPARE(a.mid(0, a.size() - 2), b.mid(0, b.size() - 2));
    }
}

QTEST_GUILESS_MAIN(RecordingExportTest)
#include "recording_export_test.moc"
