// The case report, read back as a receiver would: the HTML's machine-readable
// block parsed with Qt's own JSON reader, every embedded frame compared byte
// for byte with the data file, every file hash with sha256sum; the PDF opened
// with poppler's tools; --verify's checks against changed reports; refusals.
#include "archive/ArchiveFile.h"
#include "archive/FolderArchive.h"
#include "archive/PairArchive.h"
#include "core/SafeFileWrite.h"
#include "export/CaseReport.h"
#include "export/MarksArchive.h"
#include "testing/CoreTestSupport.h"

#include <QCryptographicHash>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using testsupport::TempArchive;

namespace {

// An archive open as the window holds it, with marks made on it.
struct Opened {
    TempArchive archive;
    archive::ArchiveFile data;
    archive::ArchiveFile index;
    std::unique_ptr<archive::PairArchive> pair;

    explicit Opened(const samplegen::ArchiveOptions &options) : archive(options, QStringLiteral("ev")) {}
    bool Open()
    {
        if (!archive.ok())
            return false;
        data = archive::OpenArchiveFile(QFile::encodeName(archive.datPath()).toStdString());
        index = archive::OpenArchiveFile(QFile::encodeName(archive.indPath()).toStdString());
        pair = std::make_unique<archive::PairArchive>(data, index);
        return true;
    }
};

// 12 records, inputs 1 and 2 in turn; record 7 lies past the data file's end and
// a 5-second pause comes before record 9.
samplegen::ArchiveOptions Options()
{
    samplegen::ArchiveOptions options;
    options.frames = 12;
    options.width = 64;
    options.height = 48;
    options.inputs = 2;
    options.damage[7] = samplegen::FrameDamage::PastEnd;
    return options;
}

bool AddPause(TempArchive &archive)
{
    std::vector<samplegen::ArchiveRecord> records = archive.records();
    for (std::size_t i = 9; i < records.size(); ++i)
        records[i].frameTime += 5.0 / 86400.0;
    return archive.rewriteIndex(records);
}

ReportRequest Request(const Opened &opened, const QString &target)
{
    ReportRequest request;
    request.archive = opened.pair.get();
    request.caseNumber = QStringLiteral("12/345-2027");
    request.examiner = QStringLiteral("Иванов И. И. <эксперт> & Co");
    request.note = QStringLiteral("Въезд машины");
    request.target = target;
    marks::Mark point = marks::PointMark(MarkFrameOf(*opened.pair, 2), QStringLiteral("Машина"));
    point.note = QStringLiteral("Номер виден");
    request.marks = {marks::StretchMark(MarkFrameOf(*opened.pair, 11), MarkFrameOf(*opened.pair, 3), true, 2,
                                        QStringLiteral("Проход")),
                     point};
    request.produced = {{QStringLiteral("Экспорт"), QStringLiteral("/tmp/cam.mkv"), QStringLiteral("MKV"), 42,
                         QString(64, u'c')}};
    return request;
}

QByteArray Read(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool Write(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

// The block between the script tags, found and parsed without the product's code.
QJsonObject BlockOf(const QByteArray &html)
{
    const QByteArray open = "<script type=\"application/json\" id=\"datview-report\">";
    const qsizetype from = html.indexOf(open);
    const qsizetype to = html.indexOf("</script>", from);
    if (from < 0 || to < 0)
        return {};
    return QJsonDocument::fromJson(html.mid(from + open.size(), to - from - open.size())).object();
}

QByteArray EmbeddedImage(const QByteArray &html, const QString &id)
{
    const qsizetype at = html.indexOf("<img id=\"" + id.toUtf8() + "\"");
    const QByteArray source = "src=\"data:image/jpeg;base64,";
    const qsizetype from = html.indexOf(source, at);
    const qsizetype end = html.indexOf('"', from + source.size());
    if (at < 0 || from < 0 || end < 0)
        return {};
    return QByteArray::fromBase64(html.mid(from + source.size(), end - from - source.size()));
}

QByteArray RecordedFrame(const TempArchive &archive, qint64 datOffset, qint64 frameSize)
{
    QFile file(archive.datPath());
    if (!file.open(QIODevice::ReadOnly) || !file.seek(datOffset))
        return "unreadable";
    return file.read(frameSize);
}

QString Sha256sum(const QString &path)
{
    QProcess process;
    process.start(QStringLiteral("sha256sum"), {path});
    if (!process.waitForFinished(60000))
        return QStringLiteral("sha256sum failed");
    return QString::fromLatin1(process.readAllStandardOutput()).section(u' ', 0, 0);
}

std::string LocalName(const QString &path)
{
    return QFile::encodeName(path).toStdString();
}

QString Tool(const QString &name)
{
    return QStandardPaths::findExecutable(name);
}

} // namespace

class CaseReportTest : public QObject {
    Q_OBJECT

private slots:
    void htmlContents();
    void verifyCatchesChanges_data();
    void verifyCatchesChanges();
    void pdfOpensAndShowsItsPictures();
    void refused_data();
    void refused();
    void cancelledWhileHashing();
    void recordingOfAThousandPairs();
};

void CaseReportTest::htmlContents()
{
    Opened opened(Options());
    QVERIFY2(opened.Open() && AddPause(opened.archive), qPrintable(opened.archive.error()));
    QTemporaryDir out;
    const QString target = out.filePath(QStringLiteral("report.html"));
    const ReportResult result = WriteCaseReport(Request(opened, target));
    QVERIFY(!result.cancelled);
    QCOMPARE(result.sha256, Sha256sum(target));

    const QByteArray html = Read(target);
    QVERIFY(html.startsWith("<!DOCTYPE html>"));
    QVERIFY(!html.contains("http://") && !html.contains("https://")); // nothing fetched from elsewhere
    QVERIFY(html.contains(QStringLiteral("Иванов И. И. &lt;эксперт&gt; &amp; Co").toUtf8()));
    const QJsonObject block = BlockOf(html);
    QVERIFY2(!block.isEmpty(), "no machine-readable block");
    QCOMPARE(block["format"].toString(), QStringLiteral("datview-report"));
    QCOMPARE(block["case"]["number"].toString(), QStringLiteral("12/345-2027"));
    QCOMPARE(block["case"]["examiner"].toString(), QStringLiteral("Иванов И. И. <эксперт> & Co"));
    QCOMPARE(block["program"]["version"].toString(), QStringLiteral("1.0.0"));
    const QDateTime madeAt = QDateTime::fromString(block["madeAt"].toString(), Qt::ISODate);
    QVERIFY(madeAt.isValid() &&
            block["madeAt"].toString().contains(QRegularExpression("[+-]\\d\\d:\\d\\d$|Z$")));

    // What was received: every file, hashed as sha256sum hashes it.
    const QJsonObject received = block["received"].toObject();
    QCOMPARE(received["records"].toInt(), 12);
    QCOMPARE(received["inputs"].toArray(), QJsonArray({1, 2}));
    QCOMPARE(received["systems"].toArray(), QJsonArray({1}));
    QCOMPARE(received["firstStamp"].toString(), QStringLiteral("2004-03-05 14:07:09.000"));
    QCOMPARE(received["lastStamp"].toString(), QStringLiteral("2004-03-05 14:07:25.000"));
    const QJsonArray files = received["files"].toArray();
    QCOMPARE(files.size(), 2);
    for (const QJsonValue file : files) {
        const QString path = opened.archive.path(file["name"].toString());
        QCOMPARE(file["sha256"].toString(), Sha256sum(path));
        QCOMPARE(file["size"].toInteger(), QFileInfo(path).size());
    }

    // What was found, in time order: each embedded frame is the recorded bytes, unchanged.
    const QJsonArray found = block["marks"].toArray();
    QCOMPARE(found.size(), 2);
    QCOMPARE(found[0]["title"].toString(), QStringLiteral("Машина"));
    QCOMPARE(found[1]["title"].toString(), QStringLiteral("Проход"));
    int compared = 0;
    for (const QJsonValue mark : found) {
        const QJsonObject images = mark["images"].toObject();
        for (const QString &role : images.keys()) {
            const QJsonObject frame = mark[role].toObject();
            const QByteArray embedded = EmbeddedImage(html, images[role].toString());
            const QByteArray recorded =
                RecordedFrame(opened.archive, frame["datOffset"].toInteger(), frame["frameSize"].toInteger());
            QVERIFY(!embedded.isEmpty());
            QCOMPARE(embedded, recorded);
            QCOMPARE(
                QString::fromLatin1(QCryptographicHash::hash(embedded, QCryptographicHash::Sha256).toHex()),
                frame["sha256"].toString());
            ++compared;
        }
    }
    QCOMPARE(compared, 3);
    const QJsonObject stretch = found[1].toObject();
    QCOMPARE(stretch["first"]["record"].toInt(), 3);
    QCOMPARE(stretch["last"]["record"].toInt(), 11);
    QCOMPARE(stretch["records"].toInt(), 9);
    QCOMPARE(stretch["inputRecords"].toInt(), 5); // records 3, 5, 7, 9, 11
    QCOMPARE(stretch["damagedCount"].toInt(), 1);
    QCOMPARE(stretch["damaged"][0]["record"].toInt(), 7);
    QCOMPARE(stretch["damaged"][0]["reason"].toString(), QStringLiteral("вне файла данных"));
    QCOMPARE(stretch["gapCount"].toInt(), 1);
    QCOMPARE(stretch["gaps"][0]["record"].toInt(), 9); // record 5 to 9 (7 is damaged): 9 s
    QCOMPARE(stretch["gaps"][0]["length"].toString(), QStringLiteral("9.000 с"));
    QCOMPARE(stretch["lengthMs"].toInt(), 13000);
    // What was produced in the run.
    QCOMPARE(block["produced"][0]["manifestSha256"].toString(), QString(64, u'c'));
    QCOMPARE(block["produced"][0]["frames"].toInt(), 42);

    const ReportVerifyResult verified = VerifyCaseReport(target, *opened.pair);
    QVERIFY2(verified.passed, qPrintable(verified.message));
    QCOMPARE(verified.message, QStringLiteral("Проверка пройдена: отметок 2."));
}

void CaseReportTest::verifyCatchesChanges_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<QString>("message");
    QTest::newRow("one byte of an embedded frame") << "image"
                                                   << "«Машина»: встроенный кадр не совпадает";
    QTest::newRow("a file's hash") << "file hash"
                                   << "SHA-256 файла ev.IND не совпадает";
    QTest::newRow("a mark's hash") << "mark hash"
                                   << "«Машина»: кадр записи 2 в архиве не совпадает";
    QTest::newRow("a mark's record number") << "record"
                                            << "«Машина»: кадр записи 4 в архиве не совпадает";
    QTest::newRow("one byte of the recording") << "archive"
                                               << "SHA-256 файла ev.dat не совпадает";
}

void CaseReportTest::verifyCatchesChanges()
{
    QFETCH(QString, change);
    QFETCH(QString, message);
    Opened opened(Options());
    QVERIFY(opened.Open());
    QTemporaryDir out;
    const QString target = out.filePath(QStringLiteral("report.html"));
    WriteCaseReport(Request(opened, target));
    QByteArray html = Read(target);
    const QJsonObject block = BlockOf(html);
    const QJsonObject point = block["marks"][0].toObject();
    if (change == QStringLiteral("image")) {
        const QByteArray original = EmbeddedImage(html, point["images"]["frame"].toString());
        QByteArray changed = original;
        changed[changed.size() / 2] = char(changed[changed.size() / 2] ^ 1);
        html.replace(original.toBase64(), changed.toBase64());
    } else if (change == QStringLiteral("file hash")) {
        const QByteArray hash = block["received"]["files"][1]["sha256"].toString().toLatin1();
        QByteArray changed = hash;
        changed[0] = changed[0] == '0' ? '1' : '0';
        html.replace(hash, changed);
    } else if (change == QStringLiteral("mark hash")) {
        const QByteArray hash = point["frame"]["sha256"].toString().toLatin1();
        QByteArray changed = hash;
        changed[63] = changed[63] == '0' ? '1' : '0';
        html.replace("\"sha256\": \"" + hash, "\"sha256\": \"" + changed);
    } else if (change == QStringLiteral("record")) {
        html.replace("\"pairRecord\": 2,", "\"pairRecord\": 4,");
    } else if (change == QStringLiteral("archive")) {
        const samplegen::ArchiveRecord &last = opened.archive.records().back();
        QFile data(opened.archive.datPath());
        QVERIFY(data.open(QIODevice::ReadWrite) && data.seek(last.datOffset + last.frameSize - 3));
        const char flipped = char(data.peek(1).at(0) ^ 1);
        QVERIFY(data.write(&flipped, 1) == 1);
    }
    QVERIFY(Write(target, html));
    const ReportVerifyResult verified = VerifyCaseReport(target, *opened.pair);
    QVERIFY(!verified.passed);
    QVERIFY2(verified.message.contains(message), qPrintable(verified.message));
}

void CaseReportTest::pdfOpensAndShowsItsPictures()
{
    if (Tool(QStringLiteral("pdftoppm")).isEmpty() || Tool(QStringLiteral("pdfdetach")).isEmpty())
        QSKIP("poppler-utils not installed");
    Opened opened(Options());
    QVERIFY(opened.Open());
    QTemporaryDir out;
    const QString target = out.filePath(QStringLiteral("report.pdf"));

    const ReportResult result = WriteCaseReport(Request(opened, target));
    QCOMPARE(result.sha256, Sha256sum(target));
    QVERIFY(Read(target).startsWith("%PDF-"));

    QProcess render;
    render.start(Tool(QStringLiteral("pdftoppm")),
                 {QStringLiteral("-png"), QStringLiteral("-r"), QStringLiteral("40"), target,
                  out.filePath(QStringLiteral("page"))});
    QVERIFY(render.waitForFinished(60000));
    QCOMPARE(render.exitCode(), 0);
    const QStringList pages =
        QDir(out.path()).entryList({QStringLiteral("page*.png")}, QDir::Files, QDir::Name);
    QVERIFY2(!pages.isEmpty(), "no page rendered");
    // The frames are drawn: some page holds the colours of the marked frames.
    bool picture = false;
    for (const QString &page : pages) {
        const QImage image(out.filePath(page));
        QVERIFY(!image.isNull());
        for (int y = 0; y < image.height() && !picture; y += 2) {
            for (int x = 0; x < image.width() && !picture; x += 2) {
                const QColor c = image.pixelColor(x, y);
                picture = std::abs(c.red() - c.green()) > 40 || std::abs(c.green() - c.blue()) > 40;
            }
        }
    }
    QVERIFY2(picture, "no coloured picture on any page");

    // The machine-readable block is attached, and --verify reads it.
    QProcess detach;
    detach.start(Tool(QStringLiteral("pdfdetach")),
                 {QStringLiteral("-saveall"), QStringLiteral("-o"), out.path(), target});
    QVERIFY(detach.waitForFinished(60000));
    QCOMPARE(detach.exitCode(), 0);
    const QJsonObject block =
        QJsonDocument::fromJson(Read(out.filePath(QStringLiteral("datview-report.json")))).object();
    QCOMPARE(block["marks"].toArray().size(), 2);
    QCOMPARE(block["received"]["files"][0]["sha256"].toString(), Sha256sum(opened.archive.datPath()));
    try {
        const ReportVerifyResult verified = VerifyCaseReport(target, *opened.pair);
        QVERIFY2(verified.passed, qPrintable(verified.message));
    } catch (const ReportError &e) {
        QFAIL(e.what());
    }
}

void CaseReportTest::refused_data()
{
    QTest::addColumn<QString>("target");
    QTest::addColumn<bool>("replace");
    QTest::addColumn<QString>("message");
    QTest::newRow("a target that exists") << "exists.html" << false << "Файл уже существует";
    QTest::newRow("another kind of file") << "report.txt" << false << ".html или .pdf";
    QTest::newRow("a folder he may not write") << "/proc/report.html" << false << "Cannot create file";
}

void CaseReportTest::refused()
{
    QFETCH(QString, target);
    QFETCH(bool, replace);
    QFETCH(QString, message);
    Opened opened(Options());
    QVERIFY(opened.Open());
    QTemporaryDir out;
    const QString path = target.startsWith(u'/') ? target : out.filePath(target);
    if (target == QStringLiteral("exists.html"))
        QVERIFY(Write(path, "keep me"));
    ReportRequest request = Request(opened, path);
    request.replace = replace;
    try {
        WriteCaseReport(request);
        QFAIL("written");
    } catch (const std::exception &e) {
        QVERIFY2(QString::fromUtf8(e.what()).contains(message), e.what());
    }
    if (target == QStringLiteral("exists.html"))
        QCOMPARE(Read(path), QByteArray("keep me"));
}

void CaseReportTest::cancelledWhileHashing()
{
    Opened opened(Options());
    QVERIFY(opened.Open());
    QTemporaryDir out;
    const QString target = out.filePath(QStringLiteral("report.html"));
    ReportRequest request = Request(opened, target);
    int asked = 0;
    request.progress = [&](std::int64_t, std::int64_t) { return ++asked < 2; };
    const ReportResult result = WriteCaseReport(request);
    QVERIFY(result.cancelled);
    QCOMPARE(asked, 2);
    QVERIFY(!QFileInfo::exists(target));
    QCOMPARE(QDir(out.path()).entryList(QDir::Files | QDir::Hidden), QStringList());

    // Without hashing nothing is read whole and no hash is claimed.
    request.progress = {};
    request.hashFiles = false;
    WriteCaseReport(request);
    const QJsonObject block = BlockOf(Read(target));
    QVERIFY(block["received"]["files"][0]["sha256"].isNull());
    QCOMPARE(block["received"]["hashed"].toBool(), false);
}

void CaseReportTest::recordingOfAThousandPairs()
{
    // 1,000 pairs of two records each: every file hashed with progress, Cancel part way leaves nothing.
    QTemporaryDir folder;
    samplegen::ArchiveOptions options;
    options.frames = 2000;
    options.width = 16;
    options.height = 16;
    std::vector<samplegen::PairFileNames> names;
    samplegen::WritePairs(LocalName(folder.path()), "rec", options, 1000, 0, 0, &names);
    QCOMPARE(names.size(), std::size_t(1000));
    std::vector<archive::ArchiveFile> files;
    files.reserve(2000);
    std::vector<archive::PairOfFiles> pairs;
    for (const samplegen::PairFileNames &name : names) {
        files.push_back(archive::OpenArchiveFile(name.dataFile));
        files.push_back(archive::OpenArchiveFile(name.indexFile));
    }
    for (std::size_t p = 0; p < names.size(); ++p)
        pairs.push_back({&files[2 * p], &files[2 * p + 1]});
    const archive::FolderArchive recording(pairs);
    QCOMPARE(recording.Count(), 2000);

    ReportRequest request;
    request.archive = &recording;
    request.marks = {marks::PointMark(MarkFrameOf(recording, 1999), QStringLiteral("last pair"))};
    QCOMPARE(request.marks[0].first.pairRecord, 1);
    request.target = folder.filePath(QStringLiteral("report.html"));
    std::int64_t calls = 0;
    std::int64_t lastDone = 0;
    std::int64_t lastTotal = 0;
    request.progress = [&](std::int64_t done, std::int64_t total) {
        ++calls;
        lastDone = done;
        lastTotal = total;
        return calls < 1500;
    };
    QVERIFY(WriteCaseReport(request).cancelled);
    QCOMPARE(calls, 1500);
    QVERIFY(!QFileInfo::exists(request.target));

    calls = 0;
    request.progress = [&](std::int64_t done, std::int64_t total) {
        ++calls;
        lastDone = done;
        lastTotal = total;
        return true;
    };
    QVERIFY(!WriteCaseReport(request).cancelled);
    QCOMPARE(calls, 2000); // each file is smaller than one read
    QCOMPARE(lastDone, lastTotal);
    const QJsonObject block = BlockOf(Read(request.target));
    const QJsonArray received = block["received"]["files"].toArray();
    QCOMPARE(received.size(), 2000);
    for (const int i : {0, 1, 1998, 1999}) {
        const QJsonObject file = received[i].toObject();
        QCOMPARE(file["sha256"].toString(), Sha256sum(folder.filePath(file["name"].toString())));
    }
    QCOMPARE(block["marks"][0]["frame"]["pair"].toString(),
             QFileInfo(QString::fromStdString(names.back().dataFile)).fileName());
    const ReportVerifyResult verified = VerifyCaseReport(request.target, recording);
    QVERIFY2(verified.passed, qPrintable(verified.message));
}

int main(int argc, char *argv[])
{
    testsupport::PrepareProcess();
    QGuiApplication app(argc, argv); // the PDF's fonts
    QCoreApplication::setApplicationName(QStringLiteral("datview"));
    CaseReportTest test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "case_report_test.moc"
