// Exporting a stretch against the bare work it consists of: the reference
// reads the same byte ranges with pread, writes them to one file, syncs it,
// hashes each frame and then that file with the same SHA-256 code. Both run
// with the data in the page cache, alternating, and the medians are compared.
// Then the peak memory of exports of 200,000 and 2,000,000 tiny frames in each
// format, each in a process of its own: what grows with the frame count.
#include "archive/ArchiveFile.h"
#include "archive/PairArchive.h"
#include "bench/BenchSupport.h"
#include "export/ExportEngine.h"
#include "export/ExportOutput.h"
#include "export/Sha256.h"
#include "testing/PeakMemory.h"
#include "tools/SampleArchive.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QTemporaryDir>

#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

struct Options {
    int runs = 7;
    int frames = 2000;
    std::vector<long> memoryFrames{200000, 2000000};
    // A folder of 2,000,000 files costs a disk block each, and removing them
    // on a disk with online discard takes hours: ten times fewer, in memory.
    std::vector<long> jpegMemoryFrames{20000, 200000};
};

double ReferenceSeconds(const std::string &dat, const std::vector<samplegen::ArchiveRecord> &records,
                        const std::string &out)
{
    QElapsedTimer timer;
    timer.start();
    const int in = ::open(dat.c_str(), O_RDONLY | O_CLOEXEC);
    const int fd = ::open(out.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (in < 0 || fd < 0)
        throw std::runtime_error("reference: cannot open files");
    Sha256 hasher;
    std::vector<std::uint8_t> frame;
    std::uint8_t sink = 0;
    for (const samplegen::ArchiveRecord &record : records) {
        frame.resize(static_cast<std::size_t>(record.frameSize));
        if (::pread(in, frame.data(), frame.size(), record.datOffset) != static_cast<ssize_t>(frame.size()))
            throw std::runtime_error("reference: short read");
        sink ^= hasher.Of(frame.data(), frame.size())[0];
        WriteAll(fd, frame.data(), frame.size());
    }
    if (::fsync(fd) != 0) // the export syncs what it wrote before committing it
        throw std::runtime_error("reference: cannot sync");
    sink ^= HashOpenFile(fd, hasher)[0];
    ::close(fd);
    ::close(in);
    const double seconds = static_cast<double>(timer.nsecsElapsed()) / 1e9;
    if (sink == 0x5a)
        std::fputc(' ', stderr); // keeps the hashes from being optimised away
    return seconds;
}

double ExportSeconds(const QString &dat, const QString &ind, const QString &target, ExportFormat format)
{
    const archive::ArchiveFile data = archive::OpenArchiveFile(QFile::encodeName(dat).toStdString());
    const archive::ArchiveFile index = archive::OpenArchiveFile(QFile::encodeName(ind).toStdString());
    ExportRequest request;
    const archive::PairArchive pair(data, index);
    request.archive = &pair;
    request.dataFileName = dat;
    request.indexFileName = ind;
    request.target = target;
    request.format = format;
    request.formats = RegionalFormatsFrom(QLocale(QLocale::Russian, QLocale::Russia));
    QElapsedTimer timer;
    timer.start();
    const ExportResult result = RunExport(request, [](std::int64_t, std::int64_t) { return true; });
    const double seconds = static_cast<double>(timer.nsecsElapsed()) / 1e9;
    if (result.framesWritten != static_cast<std::int64_t>(RecordCount(index)))
        throw std::runtime_error("export skipped frames");
    return seconds;
}

void RemoveOutputs(const QString &dir)
{
    for (const QString &name :
         {QStringLiteral("out.mkv"), QStringLiteral("out.mkv.sha256.txt"), QStringLiteral("ref.bin")})
        QFile::remove(QDir(dir).filePath(name));
    QDir(QDir(dir).filePath(QStringLiteral("jpeg"))).removeRecursively();
}

// An archive of frames tiny frames: one small JPEG, named by every record, 40 ms apart.
void WriteTinyArchive(const QString &dat, const QString &ind, long frames)
{
    const std::vector<std::uint8_t> pixels(16 * 16, 128);
    const std::vector<std::uint8_t> jpeg = samplegen::EncodeJpeg(pixels.data(), 16, 16, 1, 50);
    QFile data(dat);
    if (!data.open(QIODevice::WriteOnly) ||
        data.write(reinterpret_cast<const char *>(jpeg.data()), static_cast<qint64>(jpeg.size())) !=
            static_cast<qint64>(jpeg.size()))
        throw std::runtime_error("cannot write the tiny archive");
    QFile index(ind);
    if (!index.open(QIODevice::WriteOnly))
        throw std::runtime_error("cannot write the tiny archive");
    samplegen::ArchiveRecord record;
    record.frameSize = static_cast<std::int32_t>(jpeg.size());
    record.inputNo = 1;
    record.systemNo = 1;
    std::vector<char> block;
    for (long i = 0; i < frames; ++i) {
        record.frameTime = 38051.5 + static_cast<double>(i) * 0.04 / 86400.0;
        const auto bytes = samplegen::EncodeIndexRecord(record);
        block.insert(block.end(), bytes.begin(), bytes.end());
        if (block.size() >= (1 << 20) || i + 1 == frames) {
            if (index.write(block.data(), static_cast<qint64>(block.size())) !=
                static_cast<qint64>(block.size()))
                throw std::runtime_error("cannot write the tiny archive");
            block.clear();
        }
    }
}

// The peak resident memory, in MB, of one export in a child process of its own.
double ExportPeakMegabytes(const QString &dat, const QString &ind, const QString &target, ExportFormat format)
{
    int ends[2];
    if (::pipe(ends) != 0)
        throw std::runtime_error("no pipe");
    std::fflush(stdout);
    const pid_t child = ::fork();
    if (child < 0)
        throw std::runtime_error("no child process");
    if (child == 0) {
        ::close(ends[0]);
        long peak = -1;
        try {
            testsupport::ResetPeakResident();
            ExportSeconds(dat, ind, target, format);
            peak = testsupport::PeakResidentKiB();
        } catch (const std::exception &e) {
            std::fprintf(stderr, "export bench: %s\n", e.what());
        }
        const std::string text = std::to_string(peak);
        const bool sent = ::write(ends[1], text.data(), text.size()) == static_cast<ssize_t>(text.size());
        ::_exit(sent && peak > 0 ? 0 : 1);
    }
    ::close(ends[1]);
    char text[32] = {};
    const ssize_t n = ::read(ends[0], text, sizeof text - 1);
    ::close(ends[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    if (n <= 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw std::runtime_error("the export in the child process failed");
    return static_cast<double>(std::atol(text)) / 1024.0;
}

void RemoveAll(const QString &dir)
{
    for (const QFileInfo &info :
         QDir(dir).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot)) {
        if (info.isDir())
            QDir(info.filePath()).removeRecursively();
        else
            QFile::remove(info.filePath());
    }
}

// "export memory mkv: 200000 frames 41 MB, 2000000 frames 63 MB", and the growth per frame.
void MemoryLine(const char *name, ExportFormat format, const char *target, const std::vector<long> &counts,
                const QString &outputFolder)
{
    std::vector<double> peaks;
    for (long frames : counts) {
        QTemporaryDir archiveDir;
        const QString dat = archiveDir.filePath(QStringLiteral("tiny.dat"));
        const QString ind = archiveDir.filePath(QStringLiteral("tiny.IND"));
        WriteTinyArchive(dat, ind, frames);
        QTemporaryDir out(QDir(outputFolder).filePath(QStringLiteral("export-bench-XXXXXX")));
        if (!out.isValid())
            throw std::runtime_error("no folder for the output");
        peaks.push_back(ExportPeakMegabytes(dat, ind, out.filePath(QString::fromLatin1(target)), format));
        RemoveAll(out.path());
    }
    std::printf("export memory %s:", name);
    for (std::size_t i = 0; i < counts.size(); ++i)
        std::printf("%s %ld frames %.0f MB", i == 0 ? "" : ",", counts[i], peaks[i]);
    if (counts.size() == 2)
        std::printf(" (%.1f B per frame more)",
                    (peaks[1] - peaks[0]) * 1024.0 * 1024.0 / static_cast<double>(counts[1] - counts[0]));
    std::printf("\n");
    std::fflush(stdout);
}

std::vector<long> Counts(const char *list)
{
    std::vector<long> counts;
    for (const QString &n : QString::fromLatin1(list).split(u',', Qt::SkipEmptyParts))
        if (n.toLong() > 0)
            counts.push_back(n.toLong());
    return counts;
}

} // namespace

int main(int argc, char *argv[])
{
    Options options;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--runs") == 0)
            options.runs = std::atoi(argv[i + 1]);
        else if (std::strcmp(argv[i], "--frames") == 0)
            options.frames = std::atoi(argv[i + 1]);
        else if (std::strcmp(argv[i], "--memory-frames") == 0) // e.g. "20000,200000"; "0": none
            options.memoryFrames = Counts(argv[i + 1]);
        else if (std::strcmp(argv[i], "--jpeg-memory-frames") == 0)
            options.jpegMemoryFrames = Counts(argv[i + 1]);
    }
    try {
        QTemporaryDir dir;
        const QString dat = dir.filePath(QStringLiteral("bench.dat"));
        const QString ind = dir.filePath(QStringLiteral("bench.IND"));
        samplegen::ArchiveOptions archive;
        archive.frames = options.frames;
        archive.width = 1280;
        archive.height = 720;
        archive.quality = 80;
        archive.content = samplegen::Content::GradientNoise;
        archive.timeStep = 0.04 / 86400.0;
        const auto records = samplegen::WriteArchive(QFile::encodeName(dat).toStdString(),
                                                     QFile::encodeName(ind).toStdString(), archive);
        double megabytes = 0;
        for (const auto &record : records)
            megabytes += record.frameSize / 1e6;

        const std::string reference =
            QFile::encodeName(dir.filePath(QStringLiteral("ref.bin"))).toStdString();
        struct Case {
            const char *name;
            ExportFormat format;
            QString target;
        };
        const Case cases[] = {{"mkv", ExportFormat::Matroska, dir.filePath(QStringLiteral("out.mkv"))},
                              {"JPEG files", ExportFormat::JpegFolder, dir.filePath(QStringLiteral("jpeg"))}};
        for (const Case &c : cases) {
            std::vector<double> exports;
            std::vector<double> references;
            ExportSeconds(dat, ind, c.target, c.format); // warms the page cache and the libraries
            RemoveOutputs(dir.path());
            for (int run = 0; run < options.runs; ++run) {
                exports.push_back(ExportSeconds(dat, ind, c.target, c.format));
                RemoveOutputs(dir.path());
                references.push_back(
                    ReferenceSeconds(QFile::encodeName(dat).toStdString(), records, reference));
                RemoveOutputs(dir.path());
            }
            const double exportRate = megabytes / bench::Median(exports);
            const double referenceRate = megabytes / bench::Median(references);
            std::printf("export %s %d frames 1280x720: %.1f MB/s, reference %.1f MB/s, ratio %.2f\n", c.name,
                        options.frames, exportRate, referenceRate, exportRate / referenceRate);
        }
        // The hash alone, for the note: what sets the pace.
        std::vector<std::uint8_t> block(64 << 20, 0x5a);
        Sha256 hasher;
        QElapsedTimer timer;
        timer.start();
        const auto digest = hasher.Of(block.data(), block.size());
        std::printf("SHA-256 (OpenSSL libcrypto): %.0f MB/s%s\n",
                    block.size() / 1e6 / (static_cast<double>(timer.nsecsElapsed()) / 1e9),
                    digest[0] == 0 ? " " : "");
        if (!options.memoryFrames.empty()) {
            MemoryLine("mkv", ExportFormat::Matroska, "out.mkv", options.memoryFrames, QDir::tempPath());
            MemoryLine("avi", ExportFormat::Avi, "out.avi", options.memoryFrames, QDir::tempPath());
        }
        if (!options.jpegMemoryFrames.empty()) {
            // In memory where there is a tmpfs: its files cost no disk writes to make or remove.
            const QString shm = QStringLiteral("/dev/shm");
            MemoryLine("jpeg", ExportFormat::JpegFolder, "jpeg", options.jpegMemoryFrames,
                       QFileInfo(shm).isDir() && QFileInfo(shm).isWritable() ? shm : QDir::tempPath());
        }
    } catch (const std::exception &e) {
        std::fprintf(stderr, "export bench: %s\n", e.what());
        return 1;
    }
    return 0;
}
