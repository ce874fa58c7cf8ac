// A folder of pairs: which data files it holds with an index beside them,
// which are left out and why, the first good stamp of a pair and the order of
// the pairs.
#include "archive/ArchiveFile.h"
#include "archive/PairArchive.h"
#include "core/RecordingPairs.h"
#include "core/TimeText.h"
#include "tools/SampleArchive.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>
#include <limits>

using Stamps = std::vector<std::optional<std::int64_t>>;
using Order = std::vector<std::size_t>;
// QTest stores column values by their meta-type, so these vector types have to be declared before
// a table can hold them.
Q_DECLARE_METATYPE(Stamps)
Q_DECLARE_METATYPE(Order)

class RecordingPairsTest : public QObject {
    Q_OBJECT

private slots:
    void folder();
    void firstGoodStamp_data();
    void firstGoodStamp();
    void order_data();
    void order();
};

void RecordingPairsTest::folder()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // The files stay empty, so pairing can rest on names alone. Both a.IND and c.IN1 count as
    // indexes, while note.txt and the lone x.IND should appear in neither result list.
    for (const char *name :
         {"a.dat", "a.IND", "b.dat", "c.dat", "c.IN1", "c.IN2", "E.DAT", "E.IND", "note.txt", "x.IND"}) {
        QFile file(dir.filePath(QString::fromLatin1(name)));
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("sub")));
    QFile inner(dir.filePath(QStringLiteral("sub/d.dat")));
    QVERIFY(inner.open(QIODevice::WriteOnly));                 // in a sub-folder: not part of the recording
    QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("f.dat"))); // a folder by a data file's name

    const RecordingFiles found = PairsInFolder(dir.path());
    QStringList pairs;
    for (const RecordingPair &pair : found.pairs)
        pairs << QFileInfo(pair.dataFile).fileName() + u'+' + QFileInfo(pair.indexFile).fileName();
    // Capital E sorts before small a, so names are ordered by character code and not
    // alphabetically without regard to case. The folder f.dat must not turn up here.
    QCOMPARE(pairs, (QStringList{"E.DAT+E.IND", "a.dat+a.IND"}));
    QStringList left;
    for (const LeftOutFile &file : found.leftOut)
        left << QFileInfo(file.file).fileName() + QStringLiteral(": ") + file.reason;
    // Two candidate indexes are not settled by picking one: c.dat is left out and the reason names
    // both.
    QCOMPARE(left, (QStringList{"b.dat: нет индексного файла",
                                "c.dat: несколько индексных файлов (c.IN1, c.IN2)"}));
    QCOMPARE(LeftOutText(found.leftOut),
             QStringLiteral("Не открыты файлы записи:\nb.dat: нет индексного файла\n"
                            "c.dat: несколько индексных файлов (c.IN1, c.IN2)"));

    // Named one by one, a folder among them stands for its data files.
    const RecordingFiles named =
        PairsOfFiles({dir.filePath(QStringLiteral("b.dat")), dir.filePath(QStringLiteral("sub")),
                      dir.filePath(QStringLiteral("a.dat"))});
    QCOMPARE(named.pairs.size(), std::size_t(1));
    // The index was not named in the call; it is found beside the data file.
    QCOMPARE(named.pairs.front().dataFile, dir.filePath(QStringLiteral("a.dat")));
    QCOMPARE(named.leftOut.size(), std::size_t(2)); // b.dat, and sub/d.dat without an index
}

void RecordingPairsTest::firstGoodStamp_data()
{
    QTest::addColumn<std::vector<double>>("stamps");
    QTest::addColumn<int>("first"); // the record whose stamp is the first good one; -1: none
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double t = 38051.5;
    const double s = 1.0 / 86400;
    QTest::newRow("in order") << std::vector<double>{t, t + s, t + 2 * s} << 0;
    QTest::newRow("no time first") << std::vector<double>{nan, t, t + s} << 1;
    // The first stamp is 100 days later than the one after it, so it is passed over. The second
    // has a later neighbour and is taken.
    QTest::newRow("a jump ahead first") << std::vector<double>{t + 100, t, t + s} << 1;
    QTest::newRow("one record") << std::vector<double>{t} << 0;
    QTest::newRow("no time at all") << std::vector<double>{nan, nan} << -1;
    QTest::newRow("empty") << std::vector<double>{} << -1;
}

// Each row becomes an index file without a data file, which shows that the search needs stamps
// alone.
void RecordingPairsTest::firstGoodStamp()
{
    QFETCH(std::vector<double>, stamps);
    QFETCH(int, first);
    QTemporaryDir dir;
    std::vector<samplegen::ArchiveRecord> records;
    for (double stamp : stamps)
        records.push_back({0, 1, stamp, 1, 1});
    const std::string ind = QFile::encodeName(dir.filePath(QStringLiteral("a.IND"))).toStdString();
    samplegen::WriteIndexFile(ind, records);
    const archive::ArchiveFile index = archive::OpenArchiveFile(ind);
    const archive::ArchiveFile noData;
    const std::optional<std::int64_t> found = FirstGoodStamp(archive::PairArchive(noData, index));
    // The expected key is derived from the stamp at the row's position, so the row names a record
    // and not a number of milliseconds.
    QCOMPARE(found, first < 0 ? std::nullopt : FrameTimeKey(stamps[static_cast<std::size_t>(first)]));
}

void RecordingPairsTest::order_data()
{
    QTest::addColumn<Stamps>("stamps");
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<Order>("order");
    // The result holds positions in the input: 1, 2, 0 visits the stamps 100, 200, 300.
    QTest::newRow("by time, not by name")
        << Stamps{300, 100, 200} << QStringList{"/x/a.dat", "/x/b.dat", "/x/c.dat"} << Order{1, 2, 0};
    // Record 2 leads with stamp 50. The two stamps of 100 are then ordered by file name without
    // the folder: m.dat precedes z.dat although /x/ would precede /y/.
    QTest::newRow("the same first stamp: by name")
        << Stamps{100, 100, 50} << QStringList{"/x/z.dat", "/y/m.dat", "/x/q.dat"} << Order{2, 1, 0};
    // The one pair with a stamp comes first; the other two follow as a.dat, b.dat, which are
    // positions 2 and 0.
    QTest::newRow("no good stamp: last, by name")
        << Stamps{std::nullopt, 100, std::nullopt} << QStringList{"/x/b.dat", "/x/c.dat", "/x/a.dat"}
        << Order{1, 2, 0};
    QTest::newRow("none") << Stamps{} << QStringList{} << Order{};
}

void RecordingPairsTest::order()
{
    QFETCH(Stamps, stamps);
    QFETCH(QStringList, names);
    QFETCH(Order, order);
    QCOMPARE(RecordingOrder(stamps, names), order);
}

QTEST_GUILESS_MAIN(RecordingPairsTest)
#include "recording_pairs_test.moc"
