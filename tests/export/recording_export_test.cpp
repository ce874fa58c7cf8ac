// An export of a stretch that spans the pairs of a recording, from the
// command line, and its check against the folder: the manifest lists the
// pairs the stretch draws on with both sizes, each line names its pair in
// that list and its record there, the hashes are the pair's own bytes, a
// stretch within one pair writes that pair's own manifest, a folder of one
// pair writes what naming that pair writes, and a manifest that lists every
// pair of the recording still checks.
#include "testing/CoreTestSupport.h"
#include "tools/SampleArchive.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <map>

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

QByteArray Sha256(const QByteArray &bytes)
{
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex();
}

qint64 SizeOf(const QString &path)
{
    return QFileInfo(path).size();
}

// Four pairs of four records, one a second from 14:07:09: pair k (from 1)
// holds records 4(k-1) to 4(k-1)+3 of the whole, rec_0k.dat and rec_0k.IND.
struct Day {
    QTemporaryDir dir;
    QString folder;
    std::vector<std::vector<samplegen::ArchiveRecord>> pairs;

    explicit Day(const std::map<int, samplegen::FrameDamage> &damage = {})
    {
        QDir(dir.path()).mkdir(QStringLiteral("day"));
        folder = dir.filePath(QStringLiteral("day"));
        samplegen::ArchiveOptions options = testsupport::SmallArchive(16);
        options.damage = damage;
        pairs = samplegen::WritePairs(QFile::encodeName(folder).toStdString(), "rec", options, 4);
    }
    QString File(int pair, const char *extension) const
    {
        return QDir(folder).filePath(
            QStringLiteral("rec_0%1.%2").arg(pair).arg(QString::fromLatin1(extension)));
    }
    // The SHA-256 of a record's frame, from the pair's own data file.
    QByteArray FrameHash(int pair, int record) const
    {
        const samplegen::ArchiveRecord &r =
            pairs.at(static_cast<std::size_t>(pair - 1)).at(static_cast<std::size_t>(record));
        return Sha256(ReadAll(File(pair, "dat")).mid(r.datOffset, r.frameSize));
    }
};

QString Second(int second)
{
    return QStringLiteral("2004-03-05 14:07:%1").arg(second, 2, 10, QLatin1Char('0'));
}

QStringList LinesStartingWith(const QStringList &lines, const QString &start)
{
    QStringList found;
    for (const QString &line : lines)
        if (line.startsWith(start))
            found << line;
    return found;
}

} // namespace

class RecordingExportTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { testsupport::PrepareProcess(); }
    void spansThePairs();
    void onePairAsNamed();
    void listsThePairsDrawnOn_data();
    void listsThePairsDrawnOn();
    void aPairThatHoldsNoRecordOfTheInput();
    void aPairMissingIsNamed_data();
    void aPairMissingIsNamed();
    void aManifestOfEveryPairStillChecks();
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

void RecordingExportTest::listsThePairsDrawnOn_data()
{
    QTest::addColumn<int>("from"); // seconds after 14:07:00; record i is at 9 + i
    QTest::addColumn<int>("to");
    QTest::addColumn<int>("damaged");       // a record of the whole with FrameSize -1; -1: none
    QTest::addColumn<QList<int>>("listed"); // the recording's pairs the manifest lists, in order
    // Each record line: "frame" or "skipped", its pair in the recording (from 1), its record there.
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<QString>("target"); // a video, or a folder of JPEG files

    QTest::newRow("the two middle pairs of four")
        << 13 << 20 << -1 << QList<int>{2, 3}
        << QStringList{"frame 2 0", "frame 2 1", "frame 2 2", "frame 2 3",
                       "frame 3 0", "frame 3 1", "frame 3 2", "frame 3 3"}
        << QStringLiteral("out.mkv");
    QTest::newRow("a pair whose only record is skipped is drawn on")
        << 14 << 17 << 8 << QList<int>{2, 3}
        << QStringList{"frame 2 1", "frame 2 2", "frame 2 3", "skipped 3 0"} << QStringLiteral("out.mkv");
    QTest::newRow("the last three pairs")
        << 15 << 24 << -1 << QList<int>{2, 3, 4}
        << QStringList{"frame 2 2", "frame 2 3", "frame 3 0", "frame 3 1", "frame 3 2",
                       "frame 3 3", "frame 4 0", "frame 4 1", "frame 4 2", "frame 4 3"}
        << QStringLiteral("out.mkv");
    QTest::newRow("within the third pair: that pair's own manifest")
        << 18 << 19 << -1 << QList<int>{3} << QStringList{"frame 3 1", "frame 3 2"}
        << QStringLiteral("out.mkv");
    QTest::newRow("the whole of the first pair")
        << 9 << 12 << -1 << QList<int>{1} << QStringList{"frame 1 0", "frame 1 1", "frame 1 2", "frame 1 3"}
        << QStringLiteral("out.mkv");
    QTest::newRow("JPEG files of the two middle pairs")
        << 13 << 20 << -1 << QList<int>{2, 3}
        << QStringList{"frame 2 0", "frame 2 1", "frame 2 2", "frame 2 3",
                       "frame 3 0", "frame 3 1", "frame 3 2", "frame 3 3"}
        << QStringLiteral("frames/");
    QTest::newRow("JPEG files within the third pair")
        << 18 << 19 << -1 << QList<int>{3} << QStringList{"frame 3 1", "frame 3 2"}
        << QStringLiteral("frames/");
}

void RecordingExportTest::listsThePairsDrawnOn()
{
    QFETCH(int, from);
    QFETCH(int, to);
    QFETCH(int, damaged);
    QFETCH(QList<int>, listed);
    QFETCH(QStringList, lines);
    QFETCH(QString, target);
    std::map<int, samplegen::FrameDamage> damage;
    if (damaged >= 0)
        damage[damaged] = samplegen::FrameDamage::NegativeSize;
    const Day day(damage);
    const bool folder = target.endsWith(u'/');
    const auto manifestOf = [&](const QString &output) {
        return day.dir.filePath(folder ? output + QStringLiteral("/manifest.sha256.txt")
                                       : output + QStringLiteral(".sha256.txt"));
    };
    const QString output = folder ? target.chopped(1) : target;
    const testsupport::ProgramRun run =
        Datview({"--export", target, "--from", Second(from), "--to", Second(to), day.folder}, day.dir.path());
    QVERIFY2(run.exitCode == 0, qPrintable(run.err));
    const QByteArray manifest = ReadAll(manifestOf(output));
    const QStringList text = QString::fromUtf8(manifest).split(u'\n');

    // The file lines name the first pair listed; the pair lines, with two or more, each in turn.
    const int first = listed.front();
    QCOMPARE(
        text.at(1),
        QStringLiteral("# data file\trec_0%1.dat\t%2 bytes").arg(first).arg(SizeOf(day.File(first, "dat"))));
    QCOMPARE(
        text.at(2),
        QStringLiteral("# index file\trec_0%1.IND\t%2 bytes").arg(first).arg(SizeOf(day.File(first, "IND"))));
    QStringList pairLines;
    if (listed.size() > 1) {
        for (int n = 1; n <= listed.size(); ++n) {
            const int p = listed.at(n - 1);
            pairLines << QStringLiteral("# pair %1 data file\trec_0%2.dat\t%3 bytes")
                             .arg(n)
                             .arg(p)
                             .arg(SizeOf(day.File(p, "dat")));
            pairLines << QStringLiteral("# pair %1 index file\trec_0%2.IND\t%3 bytes")
                             .arg(n)
                             .arg(p)
                             .arg(SizeOf(day.File(p, "IND")));
        }
    }
    QCOMPARE(LinesStartingWith(text, QStringLiteral("# pair ")), pairLines);
    QVERIFY(text.at(3 + pairLines.size()).startsWith(QStringLiteral("# exported at\t")));

    // Each record line: its pair's number in the list ("n:r"), or the record alone for one pair.
    QStringList records = LinesStartingWith(text, QStringLiteral("frame\t"));
    records += LinesStartingWith(text, QStringLiteral("skipped\t"));
    std::sort(records.begin(), records.end(),
              [&](const QString &a, const QString &b) { return text.indexOf(a) < text.indexOf(b); });
    QCOMPARE(records.size(), lines.size());
    for (qsizetype k = 0; k < lines.size(); ++k) {
        const QStringList want = lines.at(k).split(u' ');
        const int p = want.at(1).toInt();
        const int r = want.at(2).toInt();
        const QStringList fields = records.at(k).split(u'\t');
        QCOMPARE(fields.at(0), want.at(0));
        const QString number = listed.size() > 1 ? QStringLiteral("%1:%2").arg(listed.indexOf(p) + 1).arg(r)
                                                 : QString::number(r);
        QCOMPARE(fields.at(1), number);
        QCOMPARE(
            fields.at(2),
            QString::number(
                day.pairs.at(static_cast<std::size_t>(p - 1)).at(static_cast<std::size_t>(r)).datOffset));
        if (want.at(0) == QStringLiteral("frame"))
            QCOMPARE(fields.at(7).toLatin1(), day.FrameHash(p, r));
        if (folder && want.at(0) == QStringLiteral("frame")) {
            // Named after its own pair's data file and its record there, holding that frame.
            QVERIFY2(
                fields.at(8).startsWith(QStringLiteral("rec_0%1_%2_").arg(p).arg(r, 6, 10, QLatin1Char('0'))),
                qPrintable(fields.at(8)));
            QCOMPARE(Sha256(ReadAll(QDir(day.dir.filePath(output)).filePath(fields.at(8)))),
                     day.FrameHash(p, r));
        }
    }

    // Checked against the whole folder, and against the listed pairs' data files alone.
    QStringList dataFiles;
    for (const int p : listed)
        dataFiles << day.File(p, "dat");
    for (const QStringList &archive : {QStringList{day.folder}, dataFiles}) {
        const testsupport::ProgramRun check =
            Datview(QStringList{"--verify", output, "--archive"} + archive, day.dir.path());
        QVERIFY2(check.exitCode == 0, qPrintable(archive.join(u' ') + u'\n' + check.out + check.err));
        QVERIFY2(check.out.contains(QStringLiteral("Кадры совпадают с архивом.")), qPrintable(check.out));
    }

    // Within one pair: what exporting that pair by name writes, but for the time of the export and the
    // video's line.
    if (listed.size() == 1) {
        const QString alone = folder ? QStringLiteral("alone") : QStringLiteral("alone.mkv");
        const testsupport::ProgramRun run =
            Datview({"--export", folder ? alone + u'/' : alone, "--from", Second(from), "--to", Second(to),
                     day.File(first, "dat")},
                    day.dir.path());
        QVERIFY2(run.exitCode == 0, qPrintable(run.err));
        const QStringList a = WithoutExportTime(manifest);
        const QStringList b = WithoutExportTime(ReadAll(manifestOf(alone)));
        QCOMPARE(a.size(), b.size());
        if (folder) // the same JPEG files too
            QCOMPARE(a, b);
        else
            QCOMPARE(a.mid(0, a.size() - 2), b.mid(0, b.size() - 2));
    }
}

void RecordingExportTest::aPairThatHoldsNoRecordOfTheInput()
{
    // Three pairs one after the other: inputs 1, 2, 1, 2; then only input 1; then 1, 2 again.
    QTemporaryDir dir;
    const QString day = dir.filePath(QStringLiteral("day"));
    QVERIFY(QDir().mkpath(day));
    samplegen::ArchiveOptions options = testsupport::SmallArchive(4);
    const struct {
        const char *base;
        int inputs;
    } pairs[] = {{"a", 2}, {"b", 1}, {"c", 2}};
    std::vector<std::vector<samplegen::ArchiveRecord>> written;
    for (int k = 0; k < 3; ++k) {
        options.inputs = pairs[k].inputs;
        options.startTime = 38051.58829861111 + k * 4.0 / 86400.0;
        const QString base = QDir(day).filePath(QString::fromLatin1(pairs[k].base));
        written.push_back(samplegen::WriteArchive(QFile::encodeName(base + ".dat").toStdString(),
                                                  QFile::encodeName(base + ".IND").toStdString(), options));
    }
    const testsupport::ProgramRun run = Datview({"--export", "out.mkv", "--input", "2", day}, dir.path());
    QVERIFY2(run.exitCode == 0, qPrintable(run.err));
    const QStringList text =
        QString::fromUtf8(ReadAll(dir.filePath(QStringLiteral("out.mkv.sha256.txt")))).split(u'\n');
    const auto size = [&](const char *name) { return SizeOf(QDir(day).filePath(QString::fromLatin1(name))); };
    QCOMPARE(LinesStartingWith(text, QStringLiteral("# pair ")),
             QStringList({QStringLiteral("# pair 1 data file\ta.dat\t%1 bytes").arg(size("a.dat")),
                          QStringLiteral("# pair 1 index file\ta.IND\t%1 bytes").arg(size("a.IND")),
                          QStringLiteral("# pair 2 data file\tc.dat\t%1 bytes").arg(size("c.dat")),
                          QStringLiteral("# pair 2 index file\tc.IND\t%1 bytes").arg(size("c.IND"))}));
    QStringList numbers;
    for (const QString &line : LinesStartingWith(text, QStringLiteral("frame\t")))
        numbers << line.section(u'\t', 1, 1);
    QCOMPARE(numbers, QStringList({"1:1", "1:3", "2:1", "2:3"}));
    const testsupport::ProgramRun check = Datview({"--verify", "out.mkv", "--archive", day}, dir.path());
    QVERIFY2(check.exitCode == 0, qPrintable(check.out + check.err));
}

void RecordingExportTest::aPairMissingIsNamed_data()
{
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("to");
    QTest::addColumn<QString>(
        "change"); // "move": the pair's files leave the folder; "grow": a byte more in its data file
    QTest::addColumn<int>("pair");
    QTest::addColumn<QString>("message");
    QTest::newRow("the second pair listed is gone")
        << 13 << 20 << "move" << 3
        << QStringLiteral("В архиве нет пары 2 манифеста: rec_03.dat и rec_03.IND.");
    QTest::newRow("the first pair listed is gone")
        << 13 << 20 << "move" << 2
        << QStringLiteral("В архиве нет пары 1 манифеста: rec_02.dat и rec_02.IND.");
    QTest::newRow("a stretch within one pair: that pair is gone")
        << 18 << 19 << "move" << 3
        << QStringLiteral("В архиве нет пары файлов манифеста: rec_03.dat и rec_03.IND.");
    QTest::newRow("a listed pair's data file is longer")
        << 13 << 20 << "grow" << 3
        << QStringLiteral("Для пары 2 манифеста: Манифест называет файл данных rec_03.dat (%1 байт), а дан "
                          "rec_03.dat (%2 байт).");
    QTest::newRow("a pair not listed may change") << 13 << 20 << "grow" << 4 << QString();
}

void RecordingExportTest::aPairMissingIsNamed()
{
    QFETCH(int, from);
    QFETCH(int, to);
    QFETCH(QString, change);
    QFETCH(int, pair);
    QFETCH(QString, message);
    const Day day;
    QCOMPARE(Datview({"--export", "out.mkv", "--from", Second(from), "--to", Second(to), day.folder},
                     day.dir.path())
                 .exitCode,
             0);
    const qint64 size = SizeOf(day.File(pair, "dat"));
    if (change == QStringLiteral("move")) {
        QVERIFY(QDir(day.dir.path()).mkdir(QStringLiteral("aside")));
        for (const char *extension : {"dat", "IND"})
            QVERIFY(QFile::rename(
                day.File(pair, extension),
                day.dir.filePath(QStringLiteral("aside/x.%1").arg(QString::fromLatin1(extension)))));
    } else {
        QFile data(day.File(pair, "dat"));
        QVERIFY(data.open(QIODevice::Append) && data.write("x", 1) == 1);
    }
    const testsupport::ProgramRun check =
        Datview({"--verify", "out.mkv", "--archive", day.folder}, day.dir.path());
    if (message.isEmpty()) {
        QVERIFY2(check.exitCode == 0, qPrintable(check.out + check.err));
        return;
    }
    if (message.contains(QStringLiteral("%1")))
        message = message.arg(size).arg(size + 1);
    QCOMPARE(check.exitCode, 1);
    QVERIFY2(check.out.startsWith(message + u'\n'), qPrintable(check.out + check.err));
}

void RecordingExportTest::aManifestOfEveryPairStillChecks()
{
    // A folder of JPEG files of records 4 to 11 (the middle pairs), its
    // manifest in the form that lists every pair of the recording, written
    // here by hand with hashes by QCryptographicHash.
    const Day day;
    const QString out = day.dir.filePath(QStringLiteral("frames"));
    QVERIFY(QDir().mkpath(out));
    QByteArray manifest =
        "# datview export manifest: SHA-256 of every frame exported, byte for byte as stored\n";
    manifest += QStringLiteral("# data file\trec_01.dat\t%1 bytes\n# index file\trec_01.IND\t%2 bytes\n")
                    .arg(SizeOf(day.File(1, "dat")))
                    .arg(SizeOf(day.File(1, "IND")))
                    .toUtf8();
    for (int p = 1; p <= 4; ++p)
        manifest +=
            QStringLiteral(
                "# pair %1 data file\trec_0%1.dat\t%2 bytes\n# pair %1 index file\trec_0%1.IND\t%3 bytes\n")
                .arg(p)
                .arg(SizeOf(day.File(p, "dat")))
                .arg(SizeOf(day.File(p, "IND")))
                .toUtf8();
    manifest += "# exported at\t2027-01-01T23:00:00+00:00\n# from\t2004-03-05T14:07:13.000\n"
                "# to\t2004-03-05T14:07:20.000 (the whole second)\n# input\tall\n# format\tJPEG files\n"
                "kind\trecord\tDatOffset\tFrameSize\ttime\tinput\tsystem\tsha256\tfile\tnote\n";
    QByteArray sums;
    for (int p = 2; p <= 3; ++p) {
        for (int r = 0; r < 4; ++r) {
            const samplegen::ArchiveRecord &record =
                day.pairs.at(static_cast<std::size_t>(p - 1)).at(static_cast<std::size_t>(r));
            const int second = 9 + 4 * (p - 1) + r;
            const QString file = QStringLiteral("rec_0%1_%2_20040305-1407%3-000_in1.jpg")
                                     .arg(p)
                                     .arg(r, 6, 10, QLatin1Char('0'))
                                     .arg(second, 2, 10, QLatin1Char('0'));
            const QByteArray bytes = ReadAll(day.File(p, "dat")).mid(record.datOffset, record.frameSize);
            QFile jpeg(QDir(out).filePath(file));
            QVERIFY(jpeg.open(QIODevice::WriteOnly) && jpeg.write(bytes) == bytes.size());
            manifest += QStringLiteral("frame\t%1:%2\t%3\t%4\t2004-03-05T14:07:%5.000\t1\t1\t%6\t%7\t\n")
                            .arg(p)
                            .arg(r)
                            .arg(record.datOffset)
                            .arg(record.frameSize)
                            .arg(second, 2, 10, QLatin1Char('0'))
                            .arg(QString::fromLatin1(Sha256(bytes)), file)
                            .toUtf8();
            sums += Sha256(bytes) + "  " + file.toUtf8() + '\n';
        }
    }
    sums += Sha256(manifest) + "  manifest.sha256.txt\n";
    for (const auto &[name, bytes] :
         {std::pair{"manifest.sha256.txt", manifest}, std::pair{"SHA256SUMS", sums}}) {
        QFile file(QDir(out).filePath(QString::fromLatin1(name)));
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size());
    }
    testsupport::ProgramRun check = Datview({"--verify", out, "--archive", day.folder}, day.dir.path());
    QVERIFY2(check.exitCode == 0, qPrintable(check.out + check.err));
    QVERIFY2(check.out.contains(QStringLiteral("кадров 8")), qPrintable(check.out));
    QVERIFY2(check.out.contains(QStringLiteral("Кадры совпадают с архивом.")), qPrintable(check.out));
    // Every pair it lists must be there, the unused first one too; a frame changed in the archive fails it.
    QVERIFY(QFile::rename(day.File(1, "dat"), day.dir.filePath(QStringLiteral("first.dat"))));
    check = Datview({"--verify", out, "--archive", day.folder}, day.dir.path());
    QCOMPARE(check.exitCode, 1);
    QVERIFY2(check.out.startsWith(QStringLiteral("В архиве нет пары 1 манифеста: rec_01.dat и rec_01.IND.")),
             qPrintable(check.out + check.err));
    QVERIFY(QFile::rename(day.dir.filePath(QStringLiteral("first.dat")), day.File(1, "dat")));
    {
        const samplegen::ArchiveRecord &record = day.pairs.at(2).at(1);
        QFile data(day.File(3, "dat"));
        char byte = 0;
        QVERIFY(data.open(QIODevice::ReadWrite) && data.seek(record.datOffset + record.frameSize / 2) &&
                data.getChar(&byte) && data.seek(record.datOffset + record.frameSize / 2) &&
                data.putChar(static_cast<char>(byte ^ 0x5A)));
    }
    check = Datview({"--verify", out, "--archive", day.folder}, day.dir.path());
    QCOMPARE(check.exitCode, 1);
    QVERIFY2(check.out.startsWith(
                 QStringLiteral("Кадр 6 (запись 1): байты кадра в архиве не совпадают с манифестом.")),
             qPrintable(check.out + check.err));
}

QTEST_GUILESS_MAIN(RecordingExportTest)
#include "recording_export_test.moc"
