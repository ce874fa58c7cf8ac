// One changed byte anywhere in a small export, as an opposing expert would try
// it: every change of the manifest, the video, the JPEG files or SHA256SUMS
// fails the check with the line or frame it is in named, unless it lies in one
// of the fields listed here, which nothing inside the export shows and only
// the manifest's own SHA-256 (written into the case record) covers.
#include "archive/PairArchive.h"
#include "export/ExportEngine.h"
#include "export/ExportVerify.h"
#include "testing/CoreTestSupport.h"
#include "tests/export/WholeExport.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QLocale>
#include <QRegularExpression>
#include <QtTest>

#include <optional>
#include <set>

Q_DECLARE_METATYPE(ExportFormat)

namespace {

QByteArray ReadAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QByteArray Sha256Hex(const QByteArray &bytes)
{
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex();
}

// The fields that only the manifest's SHA-256 covers, by the kind of line and
// the column (tab-separated, from 0): a change there may pass the check.
// Header lines are named by their key.
struct Uncovered {
    std::set<QByteArray> header; // values of these header lines
    std::set<int> frame;         // columns of a frame line
    bool skipped = false;        // every column of a skipped line but its kind
    std::set<int> skippedColumns;
};

// Columns: 0 kind, 1 record, 2 DatOffset, 3 FrameSize, 4 time, 5 input, 6 system, 7 sha256, 8 file, 9 note.
Uncovered UncoveredFields(ExportFormat format, bool withArchive)
{
    Uncovered uncovered;
    // Kept for the reader of the file; the records speak for themselves.
    uncovered.header = {"# exported at", "# from", "# to", "# input"};
    if (withArchive) {
        uncovered.skippedColumns = {9}; // the reason a record was skipped
        return uncovered;
    }
    // Without the archive: where the frames came from, and the records skipped.
    uncovered.header.insert({"# data file", "# index file"});
    uncovered.skipped = true;
    switch (format) {
    case ExportFormat::Matroska: uncovered.frame = {1, 2}; break;     // record, DatOffset
    case ExportFormat::Avi: uncovered.frame = {1, 2, 4, 5, 6}; break; // AVI carries no times or subtitles
    case ExportFormat::JpegFolder: uncovered.frame = {2, 6}; break;   // DatOffset, system
    }
    return uncovered;
}

// Exports the whole archive; the archive files are closed again afterwards.
ExportResult Export(const testsupport::TempArchive &archive, const QString &target, ExportFormat format)
{
    return exporttest::ExportWhole(archive, target, format);
}

// The check as `--verify` runs it, in this process: empty when it passed,
// else the mismatch or the error.
class Checker {
public:
    Checker(const QString &target, const testsupport::TempArchive &archive, bool withArchive)
        : target_(target)
    {
        if (withArchive) {
            data_.emplace(archive::OpenArchiveFile(QFile::encodeName(archive.datPath()).toStdString()));
            index_.emplace(archive::OpenArchiveFile(QFile::encodeName(archive.indPath()).toStdString()));
            pair_.emplace(*data_, *index_);
        }
    }
    QString operator()() const
    {
        VerifyRequest request;
        request.target = target_;
        if (pair_)
            request.archive = &*pair_;
        try {
            const VerifyResult result = VerifyExport(request, {});
            return result.passed ? QString()
                                 : (result.mismatch.isEmpty() ? QStringLiteral("?") : result.mismatch);
        } catch (const ExportError &e) {
            return QString::fromUtf8(e.what());
        }
    }

private:
    QString target_;
    std::optional<archive::ArchiveFile> data_;
    std::optional<archive::ArchiveFile> index_;
    std::optional<archive::PairArchive> pair_;
};

bool Write(const QString &path, const QByteArray &bytes)
{
    return testsupport::WriteBytes(path, bytes);
}

// What a line of the manifest is, for naming it.
struct LineInfo {
    QByteArray kind;        // "header", "frame", "skipped", "video"
    QByteArray key;         // a header line's key
    std::int64_t frame = 0; // frame lines: 1, 2, …
    QByteArray record;
};

QList<LineInfo> LinesOf(const QByteArray &manifest)
{
    QList<LineInfo> lines;
    std::int64_t frames = 0;
    for (const QByteArray &line : manifest.split('\n')) {
        LineInfo info;
        const QList<QByteArray> fields = line.split('\t');
        if (line.startsWith('#') || lines.size() < 9) {
            info.kind = "header";
            info.key = fields.first();
        } else {
            info.kind = fields.first();
            info.record = fields.value(1);
            if (info.kind == "frame")
                info.frame = ++frames;
        }
        lines << info;
    }
    return lines;
}

// Whether a failure's text names manifest line number (1-based) or what it holds.
bool NamesLine(const QString &text, int number, const LineInfo &line)
{
    if (QRegularExpression(QStringLiteral("\\bline %1\\b").arg(number)).match(text).hasMatch())
        return true;
    if (line.kind == "frame")
        return text.contains(QStringLiteral("Кадр %1 (").arg(line.frame)) ||
               text.contains(QStringLiteral("(от кадра %1)").arg(line.frame));
    if (line.kind == "skipped")
        return text.startsWith(
            QStringLiteral("Пропущенная запись %1:").arg(QString::fromLatin1(line.record)));
    if (line.kind == "video")
        return text.contains(QStringLiteral("видео"));
    if (line.key == "# data file" || line.key == "# index file")
        return text.startsWith(QStringLiteral("Манифест называет"));
    return false;
}

// The two changes tried on each byte: a digit stays a digit with the first.
const char kFlips[] = {0x01, 0x02};

} // namespace

class VerifyMutationTest : public QObject {
    Q_OBJECT

private slots:
    void everyByte_data();
    void everyByte();
};

void VerifyMutationTest::everyByte_data()
{
    QTest::addColumn<ExportFormat>("format");
    QTest::addColumn<bool>("withArchive");
    for (const auto &[name, format] :
         {std::pair{"mkv", ExportFormat::Matroska}, std::pair{"avi", ExportFormat::Avi},
          std::pair{"folder", ExportFormat::JpegFolder}}) {
        QTest::addRow("%s", name) << format << false;
        QTest::addRow("%s, with the archive", name) << format << true;
    }
}

void VerifyMutationTest::everyByte()
{
    QFETCH(ExportFormat, format);
    QFETCH(bool, withArchive);
    // Three frames of inputs 1 and 2, and a record skipped as not a JPEG.
    samplegen::ArchiveOptions options = testsupport::SmallArchive(4);
    options.width = 16;
    options.height = 16;
    options.inputs = 2;
    options.damage[3] = samplegen::FrameDamage::NotJpeg;
    testsupport::TempArchive archive(options);
    QVERIFY2(archive.ok(), qPrintable(archive.error()));
    const bool folder = format == ExportFormat::JpegFolder;
    const QString target = archive.path(folder                        ? QStringLiteral("frames")
                                        : format == ExportFormat::Avi ? QStringLiteral("out.avi")
                                                                      : QStringLiteral("out.mkv"));
    const ExportResult result = Export(archive, target, format);
    QCOMPARE(result.framesWritten, 3);
    const Checker check(target, archive, withArchive);
    QCOMPARE(check(), QString());

    const QString sumsPath = QDir(target).filePath(QStringLiteral("SHA256SUMS"));
    const QByteArray manifest = ReadAll(result.manifest);
    const QByteArray sums = folder ? ReadAll(sumsPath) : QByteArray();
    const QList<LineInfo> lines = LinesOf(manifest);
    const Uncovered uncovered = UncoveredFields(format, withArchive);
    QStringList wrong;
    int passedUncovered = 0;

    // The manifest: a forger who changes it also writes its new hash into SHA256SUMS.
    int line = 1;
    int column = 0;
    for (qsizetype at = 0; at < manifest.size(); ++at) {
        const char byte = manifest[at];
        const LineInfo &info = lines[line - 1];
        const bool separator = byte == '\t' || byte == '\n';
        bool mayPass = false;
        if (!separator && column > 0) {
            if (info.kind == "header")
                mayPass = uncovered.header.count(info.key) > 0;
            else if (info.kind == "frame")
                mayPass = uncovered.frame.count(column) > 0;
            else if (info.kind == "skipped")
                mayPass = uncovered.skipped || uncovered.skippedColumns.count(column) > 0;
        }
        for (const char flip : kFlips) {
            QByteArray changed = manifest;
            changed[at] = static_cast<char>(byte ^ flip);
            QVERIFY(Write(result.manifest, changed));
            if (folder) {
                QByteArray forged = sums;
                const qsizetype last = forged.lastIndexOf('\n', forged.size() - 2) + 1;
                forged.replace(last, 64, Sha256Hex(changed));
                QVERIFY(Write(sumsPath, forged));
            }
            const QString text = check();
            if (text.isEmpty()) {
                if (!mayPass)
                    wrong << QStringLiteral("manifest line %1 column %2: %3 passed")
                                 .arg(line)
                                 .arg(column)
                                 .arg(QString::fromLatin1(changed.mid(at - 3, 7).toPercentEncoding()));
                else
                    ++passedUncovered;
            } else if (!mayPass && !NamesLine(text, line, info)) {
                wrong << QStringLiteral("manifest line %1 column %2: %3").arg(line).arg(column).arg(text);
            }
        }
        if (byte == '\t')
            ++column;
        if (byte == '\n') {
            ++line;
            column = 0;
        }
    }
    QVERIFY(Write(result.manifest, manifest));
    if (folder)
        QVERIFY(Write(sumsPath, sums));
    QCOMPARE(check(), QString());
    QVERIFY2(withArchive || passedUncovered > 0, "no listed field was ever changed");

    // The archive changes nothing about the files below: they are swept once, without it.
    QVERIFY2(wrong.isEmpty(),
             qPrintable(QStringLiteral("%1 changes not caught as they should be, e.g.:\n").arg(wrong.size()) +
                        wrong.mid(0, 20).join(u'\n')));
    if (withArchive)
        return;

    // SHA256SUMS: the line changed is named, and so is its frame, or the manifest for the last.
    if (folder) {
        int sumsLine = 1;
        const int lastLine = static_cast<int>(sums.count('\n'));
        for (qsizetype at = 0; at < sums.size(); ++at) {
            QByteArray changed = sums;
            changed[at] = static_cast<char>(sums[at] ^ kFlips[0]);
            QVERIFY(Write(sumsPath, changed));
            const QString text = check();
            const QString named = sumsLine < lastLine
                                      ? QStringLiteral("Кадр %1 (запись %2): строка %1 файла SHA256SUMS")
                                            .arg(sumsLine)
                                            .arg(sumsLine - 1)
                                      : QStringLiteral("Манифест: строка %1 файла SHA256SUMS").arg(sumsLine);
            if (!text.startsWith(named))
                wrong
                    << QStringLiteral("SHA256SUMS byte %1: %2").arg(at).arg(text.isEmpty() ? "passed" : text);
            if (sums[at] == '\n')
                ++sumsLine;
        }
        QVERIFY(Write(sumsPath, sums));
    }

    // The video or the JPEG files: a byte of frame k's JPEG names frame k; any other byte of the video fails.
    QStringList files;
    if (folder) {
        for (const QString &name : QDir(target).entryList({QStringLiteral("*.jpg")}, QDir::Files, QDir::Name))
            files << QDir(target).filePath(name);
    } else {
        files << target;
    }
    const QByteArray data = ReadAll(archive.datPath());
    for (int f = 0; f < files.size(); ++f) {
        const QByteArray original = ReadAll(files[f]);
        std::vector<std::pair<qsizetype, qsizetype>> frames; // where frame k's bytes lie in this file
        for (int k = 0; k < 3; ++k) {
            const samplegen::ArchiveRecord &record = archive.records().at(static_cast<std::size_t>(k));
            const qsizetype start = original.indexOf(data.mid(record.datOffset, record.frameSize));
            frames.emplace_back(start, start < 0 ? -1 : start + record.frameSize);
        }
        for (qsizetype at = 0; at < original.size(); ++at) {
            QByteArray changed = original;
            changed[at] = static_cast<char>(original[at] ^ kFlips[0]);
            QVERIFY(Write(files[f], changed));
            const QString text = check();
            int frame = 0;
            for (int k = 0; k < 3; ++k) {
                if (at >= frames[k].first && at < frames[k].second)
                    frame = k + 1;
            }
            if (folder && frame == 0)
                frame = f + 1; // a JPEG file is its frame's, whole
            if (text.isEmpty() || (frame > 0 && !text.startsWith(QStringLiteral("Кадр %1 (").arg(frame))))
                wrong << QStringLiteral("%1 byte %2: %3")
                             .arg(QFileInfo(files[f]).fileName())
                             .arg(at)
                             .arg(text.isEmpty() ? QStringLiteral("passed") : text);
        }
        QVERIFY(Write(files[f], original));
    }
    QCOMPARE(check(), QString());
    QVERIFY2(wrong.isEmpty(),
             qPrintable(QStringLiteral("%1 changes not caught as they should be, e.g.:\n").arg(wrong.size()) +
                        wrong.mid(0, 20).join(u'\n')));
}

DATVIEW_GUILESS_TEST_MAIN(VerifyMutationTest)
#include "verify_mutation_test.moc"
