// Exporting a stretch against the bare work it consists of: the reference
// reads the same byte ranges with pread, writes them to one file, hashes each
// frame and then that file with the same SHA-256 code. Both run with the data
// in the page cache, alternating, and the medians are compared.
#include "archive/ArchiveFile.h"
#include "bench/BenchSupport.h"
#include "export/ExportEngine.h"
#include "export/ExportOutput.h"
#include "export/Sha256.h"
#include "tools/SampleArchive.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLocale>
#include <QTemporaryDir>

#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

struct Options {
    int runs = 7;
    int frames = 2000;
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
    request.dataFile = &data;
    request.indexFile = &index;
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

} // namespace

int main(int argc, char *argv[])
{
    Options options;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--runs") == 0)
            options.runs = std::atoi(argv[i + 1]);
        else if (std::strcmp(argv[i], "--frames") == 0)
            options.frames = std::atoi(argv[i + 1]);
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
    } catch (const std::exception &e) {
        std::fprintf(stderr, "export bench: %s\n", e.what());
        return 1;
    }
    return 0;
}
