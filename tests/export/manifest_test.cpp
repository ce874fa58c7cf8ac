// The manifest's one reader and writer: what is written reads back as it was,
// and anything malformed is refused with the line it stopped at.
#include "export/Manifest.h"
#include "testing/CoreTestSupport.h"

#include <QCryptographicHash>
#include <QtTest>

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

} // namespace

class ManifestTest : public QObject {
    Q_OBJECT

private slots:
    void readsBackWhatWasWritten();
    void refusesMalformed_data();
    void refusesMalformed();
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
    row("records out of order", Replaced(good, "frame\t2\t", "frame\t1\t"), "line 12: records out of order");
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

DATVIEW_GUILESS_TEST_MAIN(ManifestTest)
#include "manifest_test.moc"
