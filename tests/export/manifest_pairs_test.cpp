// The manifest of a stretch of several pairs: the pairs' lines after the two
// file lines, each frame line naming its pair; read back as written, and
// refused when the list and the lines disagree.
#include "export/Manifest.h"

#include <QtTest>

#include <sys/mman.h>
#include <unistd.h>

namespace {

// 64 lower-case hex digits, the length of a SHA-256 in text, so that no line built from it is
// refused for its hash.
const std::string kHash(64, 'b');

// The first pair repeats the values of the two file lines, as the reader requires. Pair numbers in
// the text count from 1 while the vector counts from 0, so pair 2 is pairs[1].
ManifestHeader TwoPairs()
{
    ManifestHeader header;
    header.dataFile = "a.dat";
    header.dataFileSize = 100;
    header.indexFile = "a.IND";
    header.indexFileSize = 102;
    header.pairs = {{"a.dat", 100, "a.IND", 102}, {"b.dat", 200, "b.IND", 51}};
    header.exportedAt = "2027-01-01T10:00:00Z";
    header.from = "first record";
    header.to = "last record";
    header.input = "all";
    header.format = ManifestFormat::JpegFolder;
    return header;
}

// Pair 0 stands for no pair: the writer then puts the record alone, as in "7", where pair 2 and
// record 3 give "2:3". The file name is set because the header's format is a JPEG folder.
ManifestEntry Frame(std::int64_t pair, std::int64_t record)
{
    ManifestEntry entry;
    entry.pair = pair;
    entry.record = record;
    entry.frameSize = 10;
    entry.time = "2004-03-05T14:07:09.040";
    entry.input = 1;
    entry.system = 1;
    entry.sha256 = kHash;
    entry.file = "f" + std::to_string(pair) + "_" + std::to_string(record) + ".jpg";
    return entry;
}

// Reads all of text; the error, or empty. The entries read go to entries.
QString ReadWhole(const std::string &text, std::vector<ManifestEntry> &entries, ManifestHeader &header)
{
    // The reader takes a descriptor, so the text goes through a file in memory. Writing leaves the
    // offset at the end, hence the seek back to 0 before reading.
    const int fd = ::memfd_create("manifest", MFD_CLOEXEC);
    if (fd < 0 || ::write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size()))
        return QStringLiteral("no memory file");
    ::lseek(fd, 0, SEEK_SET);
    QString error;
    // The constructor already reads the header and may throw, so it stands inside the try. After
    // an error, the entries read before it stay in entries.
    try {
        ManifestReader reader(fd);
        header = reader.Header();
        ManifestEntry entry;
        while (reader.Next(entry))
            entries.push_back(entry);
    } catch (const ManifestError &e) {
        error = QString::fromUtf8(e.what());
    }
    ::close(fd);
    return error;
}

} // namespace

class ManifestPairsTest : public QObject {
    Q_OBJECT

private slots:
    void roundTrip();
    void refused_data();
    void refused();
};

void ManifestPairsTest::roundTrip()
{
    // The record falls from 1 to 0 between the first two lines, which is accepted because the pair
    // rises: order goes by pair first, then by record.
    const std::string text = ManifestHeaderText(TwoPairs()) + ManifestLineText(Frame(1, 1)) +
                             ManifestLineText(Frame(2, 0)) + ManifestLineText(Frame(2, 3));
    QVERIFY(text.find("# index file\ta.IND\t102 bytes\n# pair 1 data file\ta.dat\t100 bytes\n"
                      "# pair 1 index file\ta.IND\t102 bytes\n# pair 2 data file\tb.dat\t200 bytes\n"
                      "# pair 2 index file\tb.IND\t51 bytes\n# exported at") != std::string::npos);
    QVERIFY(text.find("\nframe\t2:3\t") != std::string::npos);
    std::vector<ManifestEntry> entries;
    ManifestHeader header;
    QCOMPARE(ReadWhole(text, entries, header), QString());
    QCOMPARE(header.pairs.size(), std::size_t(2));
    QCOMPARE(header.pairs[1].dataFile, std::string("b.dat"));
    QCOMPARE(header.pairs[1].indexFileSize, 51);
    QCOMPARE(entries.size(), std::size_t(3));
    // "2:0" has to come apart into both numbers; a record of 0 is valid in any listed pair.
    QCOMPARE(entries[1].pair, 2);
    QCOMPARE(entries[1].record, 0);
    // A header of one pair writes no pair line and no pair number, as it always has.
    ManifestHeader one = TwoPairs();
    // Both halves are needed for the plain form: an empty list here and pair 0 in the entry.
    one.pairs.clear();
    ManifestEntry plain = Frame(0, 7);
    const std::string single = ManifestHeaderText(one) + ManifestLineText(plain);
    QVERIFY(single.find("# pair") == std::string::npos);
    QVERIFY(single.find("\nframe\t7\t") != std::string::npos);
}

void ManifestPairsTest::refused_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QString>("error"); // a part of it
    const std::string header = ManifestHeaderText(TwoPairs());
    ManifestHeader one = TwoPairs();
    // The pair left still matches the file lines, so the length of the list is the only thing to
    // refuse.
    one.pairs.resize(1);
    ManifestHeader other = TwoPairs();
    // Only the list changes; the file line above it still names a.dat.
    other.pairs[0].dataFile = "c.dat";
    ManifestHeader plain = TwoPairs();
    plain.pairs.clear();
    const auto row = [](const char *name, const std::string &text, const char *error) {
        QTest::newRow(name) << QByteArray::fromStdString(text) << QString::fromUtf8(error);
    };
    row("a pair number beyond the list", header + ManifestLineText(Frame(3, 0)),
        "a pair the header does not list");
    row("no pair number with a list", header + ManifestLineText(Frame(0, 0)),
        "a pair the header does not list");
    row("a pair number without a list", ManifestHeaderText(plain) + ManifestLineText(Frame(1, 0)),
        "a pair number in a manifest of one pair");
    // The record rises from 0 to 5, but the pair falls from 2 to 1, and the pair decides.
    row("pairs back in time", header + ManifestLineText(Frame(2, 0)) + ManifestLineText(Frame(1, 5)),
        "records out of order");
    row("the same record twice", header + ManifestLineText(Frame(2, 1)) + ManifestLineText(Frame(2, 1)),
        "records out of order");
    row("a list of one pair", ManifestHeaderText(one), "a list of one pair");
    row("a first pair other than the file lines", ManifestHeaderText(other), "the first pair is not");
    // With the line cut out whole, "# exported at" stands where the index line of pair 2 is due.
    std::string noIndexLine = header;
    noIndexLine.erase(noIndexLine.find("# pair 2 index file"),
                      std::string("# pair 2 index file\tb.IND\t51 bytes\n").size());
    row("a pair without its index line", noIndexLine, "\"# pair 2 index file\" expected");
    // Spelled out by hand, since the writer leaves the number out for pair 0 and so cannot produce
    // "0:1".
    row("pair zero", header + "frame\t0:1\t0\t10\t2004-03-05T14:07:09.040\t1\t1\t" + kHash + "\tf.jpg\t\n",
        "not a pair number");
}

void ManifestPairsTest::refused()
{
    QFETCH(QByteArray, text);
    QFETCH(QString, error);
    std::vector<ManifestEntry> entries;
    ManifestHeader header;
    const QString got = ReadWhole(text.toStdString(), entries, header);
    // A text that is accepted gives an empty message, which contains none of the expected parts,
    // so it fails here too.
    QVERIFY2(got.contains(error), qPrintable(got));
}

QTEST_GUILESS_MAIN(ManifestPairsTest)
#include "manifest_pairs_test.moc"
