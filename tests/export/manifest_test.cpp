// The manifest's one reader and writer: what is written reads back as it was,
// and anything malformed is refused with the line it stopped at.
#include "core/TimeText.h"
#include "export/ExportNames.h"
#include "export/Manifest.h"
#include "testing/CoreTestSupport.h"

#include <QCryptographicHash>
#include <QRandomGenerator>
#include <QtTest>

#include <bit>
#include <cmath>
#include <limits>

#include <sys/mman.h>
#include <unistd.h>

namespace {

const std::string kHash(64, 'a');

ManifestHeader Header(ManifestFormat format)
{
    ManifestHeader header;
    header.dataFile = "ev\tname\\.dat"; // a tab and a backslash survive the columns
    header.dataFileSize = 123456;
    header.indexFile = "ev.IND";
    header.indexFileSize = 510;
    header.exportedAt = "2026-01-01T10:00:00+03:00";
    header.from = "first record";
    header.to = "2004-03-05T14:07:12.000 (the whole second)";
    header.input = "all";
    header.format = format;
    return header;
}

ManifestEntry Frame(std::int64_t record, const std::string &file = {})
{
    ManifestEntry entry;
    entry.record = record;
    entry.datOffset = 1000 * record;
    entry.frameSize = 999;
    entry.time = "2004-03-05T14:07:09.040";
    entry.input = 3;
    entry.system = 1;
    entry.sha256 = kHash;
    entry.file = file;
    return entry;
}

// A descriptor to the text, in memory, as the reader gets a file's.
int MemoryFile(const std::string &text)
{
    const int fd = ::memfd_create("manifest", MFD_CLOEXEC);
    if (fd >= 0 && ::write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size())) {
        ::close(fd);
        return -1;
    }
    ::lseek(fd, 0, SEEK_SET);
    return fd;
}

// Reads all of text; the error's message, or empty when it was read to the end.
QString ReadWhole(const std::string &text, std::vector<ManifestEntry> *entries = nullptr,
                  std::string *digest = nullptr)
{
    const int fd = MemoryFile(text);
    if (fd < 0)
        return QStringLiteral("no memory file");
    QString error;
    try {
        ManifestReader reader(fd);
        ManifestEntry entry;
        while (reader.Next(entry)) {
            if (entries)
                entries->push_back(entry);
        }
        if (digest)
            *digest = reader.Sha256Hex();
    } catch (const ManifestError &e) {
        error = QString::fromUtf8(e.what());
    }
    ::close(fd);
    return error;
}

std::string VideoManifest()
{
    ManifestEntry video;
    video.kind = ManifestKind::Video;
    video.sha256 = kHash;
    video.file = "out.mkv";
    ManifestEntry skipped = Frame(1);
    skipped.kind = ManifestKind::Skipped;
    skipped.sha256.clear();
    skipped.note = "not a JPEG (JPEG error #1)";
    ManifestEntry noted = Frame(2);
    noted.note = "time stamp misplaced: placed 1 ms after the previous frame";
    return ManifestHeaderText(Header(ManifestFormat::Matroska)) + ManifestLineText(Frame(0)) +
           ManifestLineText(skipped) + ManifestLineText(noted) + ManifestLineText(video);
}

std::string Replaced(std::string text, const std::string &from, const std::string &to)
{
    const std::size_t at = text.find(from);
    if (at != std::string::npos)
        text.replace(at, from.size(), to);
    return text;
}

// A stamp as an index record may hold one: mostly ordinary, but also years
// past 9999 and before 1, no time at all, and any bit pattern.
double RandomStamp(QRandomGenerator &random)
{
    switch (random.bounded(8)) {
    case 0: return 38051.0 + random.generateDouble() * 10000.0;
    case 1: return 2958466.0 + random.generateDouble() * 1e11;          // from 10000-01-01 to far beyond
    case 2: return -693959.0 - random.generateDouble() * 1e11;          // from 0000-01-01 to far before
    case 3: return -693959.0 + (random.generateDouble() - 0.5) * 800.0; // around year 0
    case 4: return std::bit_cast<double>(random.generate64());
    case 5: {
        const double odd[] = {std::numeric_limits<double>::quiet_NaN(),
                              std::numeric_limits<double>::infinity(),
                              -std::numeric_limits<double>::infinity(),
                              1e300,
                              -1e300,
                              0.0,
                              -0.0,
                              -1.25,
                              std::numeric_limits<double>::denorm_min(),
                              1.0674e11,
                              -1.0674e11};
        return odd[random.bounded(static_cast<int>(std::size(odd)))];
    }
    default: return (random.generateDouble() - 0.5) * 2e7;
    }
}

// Text with what would break a column or a line: tabs, breaks, backslashes, Cyrillic.
// A file name never holds a '/'.
std::string RandomText(QRandomGenerator &random, bool allowEmpty = true, bool fileName = false)
{
    static const char *const pieces[] = {"a", "Z", "7",    " ", "\t", "\n", "\r",  "\\",
                                         ".", "_", "кадр", "#", "%1", "-",  "\\t", "/"};
    std::string text;
    const int count = static_cast<int>(random.bounded(allowEmpty ? 0 : 1, 8));
    const int kinds = static_cast<int>(std::size(pieces)) - (fileName ? 1 : 0);
    for (int i = 0; i < count; ++i)
        text += pieces[random.bounded(kinds)];
    return text;
}

std::string RandomHash(QRandomGenerator &random)
{
    std::string hash;
    for (int i = 0; i < 64; ++i)
        hash += "0123456789abcdef"[random.bounded(16)];
    return hash;
}

std::int32_t RandomInt32(QRandomGenerator &random)
{
    return static_cast<std::int32_t>(random.generate());
}

QString Differences(const ManifestEntry &a, const ManifestEntry &b)
{
    QStringList fields;
    if (a.kind != b.kind)
        fields << "kind";
    if (a.record != b.record || a.datOffset != b.datOffset || a.frameSize != b.frameSize)
        fields << "record, DatOffset or FrameSize";
    if (a.time != b.time)
        fields << QString::fromStdString("time " + a.time + " read as " + b.time);
    if (a.input != b.input || a.system != b.system)
        fields << "input or system";
    if (a.sha256 != b.sha256 || a.file != b.file || a.note != b.note)
        fields << "sha256, file or note";
    return fields.join(", ");
}

} // namespace

class ManifestTest : public QObject {
    Q_OBJECT

private slots:
    void readsBackWhatWasWritten();
    void refusesMalformed_data();
    void refusesMalformed();
    void timesOfEveryYear_data();
    void timesOfEveryYear();
    void randomRecordsReadBackUnchanged();
};

void ManifestTest::readsBackWhatWasWritten()
{
    const std::string text = VideoManifest();
    std::vector<ManifestEntry> entries;
    std::string digest;
    QCOMPARE(ReadWhole(text, &entries, &digest), QString());
    QCOMPARE(entries.size(), std::size_t{4});
    QCOMPARE(entries[0].kind, ManifestKind::Frame);
    QCOMPARE(entries[0].datOffset, 0);
    QCOMPARE(entries[1].kind, ManifestKind::Skipped);
    QCOMPARE(entries[1].note, std::string("not a JPEG (JPEG error #1)"));
    QCOMPARE(entries[2].record, 2);
    QCOMPARE(entries[2].time, std::string("2004-03-05T14:07:09.040"));
    QCOMPARE(entries[2].note, std::string("time stamp misplaced: placed 1 ms after the previous frame"));
    QCOMPARE(entries[3].kind, ManifestKind::Video);
    QCOMPARE(entries[3].file, std::string("out.mkv"));
    QCOMPARE(
        QString::fromStdString(digest),
        QString::fromLatin1(
            QCryptographicHash::hash(QByteArray::fromStdString(text), QCryptographicHash::Sha256).toHex()));

    const int fd = MemoryFile(text);
    const ManifestReader reader(fd);
    QCOMPARE(reader.Header().dataFile, std::string("ev\tname\\.dat"));
    QCOMPARE(reader.Header().dataFileSize, 123456);
    QCOMPARE(reader.Header().format, ManifestFormat::Matroska);
    ::close(fd);

    const std::string folder = ManifestHeaderText(Header(ManifestFormat::JpegFolder)) +
                               ManifestLineText(Frame(5, "ev_000005_x.jpg")) +
                               ManifestLineText(Frame(7, "a\tb.jpg"));
    entries.clear();
    QCOMPARE(ReadWhole(folder, &entries), QString());
    QCOMPARE(entries.size(), std::size_t{2});
    QCOMPARE(entries[1].file, std::string("a\tb.jpg"));
}

void ManifestTest::refusesMalformed_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QString>("error");
    const std::string good = VideoManifest();
    const std::string header = ManifestHeaderText(Header(ManifestFormat::JpegFolder));
    const auto row = [](const char *name, const std::string &text, const char *error) {
        QTest::newRow(name) << QByteArray::fromStdString(text) << QString::fromUtf8(error);
    };
    row("empty", "", "line 0: not a datview export manifest");
    row("another file", "hello\n", "line 1: not a datview export manifest");
    row("header cut short", good.substr(0, good.find("# from")), "the header ends early");
    row("a header line missing", Replaced(good, "# input\tall\n", ""), "\"# input\" expected");
    row("unknown format", Replaced(good, "Matroska video", "Ogg video"), "line 8: an unknown format");
    row("bad file size", Replaced(good, "123456 bytes", "12x bytes"), "line 2: not a file name and size");
    row("columns line missing", Replaced(good, "kind\trecord", "kind record"), "line 9: the line naming");
    row("a column too few", Replaced(good, "\t999\t", "\t"), "line 10: not 10 tab-separated columns");
    row("negative record", Replaced(good, "frame\t0\t", "frame\t-1\t"), "line 10: not a record number");
    row("leading zero", Replaced(good, "frame\t0\t0\t", "frame\t00\t0\t"), "line 10: not a record number");
    row("record past 64 bits", Replaced(good, "frame\t0\t", "frame\t99999999999999999999\t"),
        "line 10: not a record number");
    row("FrameSize past 32 bits", Replaced(good, "\t999\t", "\t4294967296\t"), "line 10: not a FrameSize");
    row("bad time", Replaced(good, "14:07:09.040", "14:07:09,040"), "line 10: not a time");
    row("upper-case hash", Replaced(good, kHash, std::string(64, 'A')), "line 10: not a SHA-256");
    row("short hash", Replaced(good, kHash, std::string(63, 'a')), "line 10: not a SHA-256");
    row("unknown kind", Replaced(good, "skipped\t", "dropped\t"), "line 11: unknown kind of line");
    row("skipped without reason", Replaced(good, "not a JPEG (JPEG error #1)", ""),
        "line 11: a skipped line");
    row("records out of order", Replaced(good, "frame\t2\t", "frame\t1\t"),
        "line 12: records out of order: record 1 after record 1 on line 11");
    row("video frame with a file", Replaced(good, kHash + "\t\t\n", kHash + "\tx.jpg\t\n"),
        "line 10: a video frame with a file name");
    row("no video line", good.substr(0, good.find("video\t")), "the video line is missing");
    row("a line after the video line", good + ManifestLineText(Frame(9)),
        "line 14: a line after the video line");
    row("the video as a path", Replaced(good, "\tout.mkv\t", "\t../out.mkv\t"), "line 13: not a file name");
    row("no line break at the end", good.substr(0, good.size() - 1),
        "line 13: the last line has no line break");
    row("carriage return", Replaced(good, "\tout.mkv\t\n", "\tout.mkv\t\r\n"), "line 13: a carriage return");
    row("bad escape", Replaced(good, "not a JPEG", "not a \\q JPEG"), "line 11: a bad escape");
    row("a bare tab in the data file's name", Replaced(good, "ev\\tname", "ev\tname"),
        "line 2: not a file name and size");
    row("a time the writer never writes",
        Replaced(good, "2004-03-05T14:07:09.040", "02004-03-05T14:07:09.040"), "line 10: not a time");
    row("a line too long", good + std::string(kMaxManifestLine + 10, 'x'), "longer than");
    row("folder frame without its file", header + ManifestLineText(Frame(1)),
        "line 10: a frame without its file");
    row("folder frame leading up", header + ManifestLineText(Frame(1, "..")), "line 10: not a file name");
    row("folder frame in a sub-folder", header + ManifestLineText(Frame(1, "a/b.jpg")),
        "line 10: not a file name");
    row("video line in a folder", header + good.substr(good.find("video\t")),
        "line 10: a video line in a folder");
}

void ManifestTest::refusesMalformed()
{
    QFETCH(QByteArray, text);
    QFETCH(QString, error);
    const QString got = ReadWhole(text.toStdString());
    QVERIFY2(!got.isEmpty(), "a malformed manifest was read to its end");
    QVERIFY2(got.contains(error), qPrintable(got));
}

void ManifestTest::timesOfEveryYear_data()
{
    QTest::addColumn<double>("stamp");
    QTest::addColumn<QString>("time"); // as the manifest writes it; dates from Python's calendar
    QTest::newRow("an ordinary stamp") << 38051.58829861111 << "2004-03-05T14:07:09.000";
    QTest::newRow("the last day of 9999") << 2958465.5 << "9999-12-31T12:00:00.000";
    QTest::newRow("the first day of 10000") << 2958466.0 << "10000-01-01T00:00:00.000";
    QTest::newRow("year 11482") << 3500000.0 << "11482-09-02T00:00:00.000";
    QTest::newRow("the first day of year 1") << -693593.0 << "0001-01-01T00:00:00.000";
    QTest::newRow("year 0, which is 1 BC") << -693959.0 << "0000-01-01T00:00:00.000";
    QTest::newRow("the last day of year -1") << -693960.0 << "-0001-12-31T00:00:00.000";
    QTest::newRow("year -17") << -700000.0 << "-0017-06-18T00:00:00.000";
    QTest::newRow("before day zero, with a time") << -1.25 << "1899-12-29T06:00:00.000";
}

// The writer's form for years outside 1 to 9999 reads back as the same time,
// and nothing else near that form is taken for it.
void ManifestTest::timesOfEveryYear()
{
    QFETCH(double, stamp);
    QFETCH(QString, time);
    const std::optional<std::int64_t> key = FrameTimeKey(stamp);
    QVERIFY(key.has_value());
    QCOMPARE(IsoTimeOfKey(*key), time);
    QCOMPARE(KeyOfIsoTime(time.toStdString()), key);

    ManifestEntry frame = Frame(1, "f.jpg");
    frame.time = time.toStdString();
    std::vector<ManifestEntry> entries;
    QCOMPARE(
        ReadWhole(ManifestHeaderText(Header(ManifestFormat::JpegFolder)) + ManifestLineText(frame), &entries),
        QString());
    QCOMPARE(entries.at(0).time, frame.time);

    // Neither a padding, a sign nor a day the writer would not write.
    for (const QString &wrong :
         {u'+' + time, u'0' + time, QString(time).replace(QStringLiteral("T"), QStringLiteral(" "))})
        QVERIFY2(!KeyOfIsoTime(wrong.toStdString()), qPrintable(wrong));
    for (const char *wrong :
         {"-0000-01-01T00:00:00.000", "2004-13-05T14:07:09.000", "2004-02-30T14:07:09.000",
          "2004-03-05T24:00:00.000", "204-03-05T14:07:09.000", "2004-3-05T14:07:09.000"})
        QVERIFY2(!KeyOfIsoTime(wrong), wrong);
}

// Manifests of random records, with stamps of any year or none and fields
// that need escaping, read back exactly as they were written, and writing
// what was read gives the same bytes.
void ManifestTest::randomRecordsReadBackUnchanged()
{
    QRandomGenerator random(25);
    for (int round = 0; round < 300; ++round) {
        const ManifestFormat format = static_cast<ManifestFormat>(random.bounded(3));
        const bool folder = format == ManifestFormat::JpegFolder;
        ManifestHeader header;
        header.dataFile = RandomText(random, false, true);
        header.dataFileSize = static_cast<std::int64_t>(random.generate64() >> 1);
        header.indexFile = RandomText(random, false, true);
        header.indexFileSize = random.bounded(1000);
        header.exportedAt = RandomText(random);
        const std::optional<std::int64_t> from = FrameTimeKey(RandomStamp(random));
        header.from = from ? IsoTimeOfKey(*from).toStdString() : "first record";
        header.to = RandomText(random);
        header.input = random.bounded(2) ? "all" : std::to_string(RandomInt32(random));
        header.format = format;

        std::vector<ManifestEntry> written;
        std::int64_t record = -1;
        const int count = static_cast<int>(random.bounded(25));
        for (int i = 0; i < count; ++i) {
            ManifestEntry entry;
            entry.kind = random.bounded(4) == 0 ? ManifestKind::Skipped : ManifestKind::Frame;
            record += 1 + (random.bounded(5) == 0 ? static_cast<std::int64_t>(random.generate64() >> 40) : 0);
            entry.record = record;
            const bool skipped = entry.kind == ManifestKind::Skipped;
            const std::int64_t offset = static_cast<std::int64_t>(random.generate64());
            entry.datOffset = skipped ? offset : offset & std::numeric_limits<std::int64_t>::max();
            entry.frameSize = skipped ? RandomInt32(random) : RandomInt32(random) & 0x7fffffff;
            const std::optional<std::int64_t> key = FrameTimeKey(RandomStamp(random));
            entry.time = key ? IsoTimeOfKey(*key).toStdString() : "invalid";
            entry.input = RandomInt32(random);
            entry.system = RandomInt32(random);
            if (skipped) {
                entry.note = RandomText(random, false);
            } else {
                entry.sha256 = RandomHash(random);
                entry.note = RandomText(random);
                if (folder)
                    entry.file = RandomText(random, false, true) + ".jpg";
            }
            written.push_back(entry);
        }
        if (!folder) {
            ManifestEntry video;
            video.kind = ManifestKind::Video;
            video.sha256 = RandomHash(random);
            video.file = RandomText(random, false, true) + ".mkv";
            written.push_back(video);
        }
        std::string text = ManifestHeaderText(header);
        for (const ManifestEntry &entry : written)
            text += ManifestLineText(entry);

        const int fd = MemoryFile(text);
        QVERIFY(fd >= 0);
        std::vector<ManifestEntry> read;
        try {
            ManifestReader reader(fd);
            const ManifestHeader &back = reader.Header();
            QVERIFY(back.dataFile == header.dataFile && back.dataFileSize == header.dataFileSize &&
                    back.indexFile == header.indexFile && back.indexFileSize == header.indexFileSize &&
                    back.exportedAt == header.exportedAt && back.from == header.from &&
                    back.to == header.to && back.input == header.input && back.format == header.format);
            ManifestEntry entry;
            while (reader.Next(entry))
                read.push_back(entry);
        } catch (const ManifestError &e) {
            ::close(fd);
            QFAIL(qPrintable(QStringLiteral("round %1: %2").arg(round).arg(QString::fromUtf8(e.what()))));
        }
        ::close(fd);
        QCOMPARE(read.size(), written.size());
        std::string again = ManifestHeaderText(header);
        for (std::size_t i = 0; i < read.size(); ++i) {
            const QString differences = Differences(written[i], read[i]);
            QVERIFY2(differences.isEmpty(),
                     qPrintable(QStringLiteral("round %1, line %2: %3").arg(round).arg(i).arg(differences)));
            again += ManifestLineText(read[i]);
        }
        QVERIFY(again == text);
    }
}

DATVIEW_GUILESS_TEST_MAIN(ManifestTest)
#include "manifest_test.moc"
