#include "export/ExportCommand.h"

#include "archive/ArchiveError.h"
#include "core/IndexSibling.h"
#include "core/SafeFileWrite.h"
#include "export/ExportEngine.h"
#include "export/ExportSpan.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLocale>

#include <cstdio>
#include <exception>
#include <unistd.h>

namespace {

constexpr int kErrorExitCode = 1;
constexpr qint64 kProgressEveryMs = 250;

void Print(std::FILE *stream, const QString &text)
{
    const QByteArray bytes = text.toLocal8Bit();
    std::fwrite(bytes.constData(), 1, static_cast<std::size_t>(bytes.size()), stream);
    std::fflush(stream);
}

int Fail(const QString &message, int code = kErrorExitCode)
{
    Print(stderr, QStringLiteral("datview: ") + message + u'\n');
    return code;
}

// The format the target asks for: a folder (ending in '/', or one that
// exists) for JPEG files, .mkv or .avi for a video.
std::optional<ExportFormat> FormatOfTarget(const QString &target)
{
    if (target.endsWith(u'/') || QFileInfo(target).isDir())
        return ExportFormat::JpegFolder;
    if (target.endsWith(QStringLiteral(".mkv"), Qt::CaseInsensitive))
        return ExportFormat::Matroska;
    if (target.endsWith(QStringLiteral(".avi"), Qt::CaseInsensitive))
        return ExportFormat::Avi;
    return std::nullopt;
}

} // namespace

int RunExportCommand(const CommandLine &command)
{
    const std::optional<ExportFormat> format = FormatOfTarget(command.exportTarget);
    if (!format)
        return Fail(
            QStringLiteral("--export: the target must end in .mkv or .avi, or be a folder (ending in /): ") +
                command.exportTarget,
            kUsageExitCode);
    if (FromAfterTo(command.fromKey, command.toKey)) // the arguments contradict each other
        return Fail(QString::fromUtf8(kFromAfterToText), kUsageExitCode);
    try {
        QString indexFileName = command.indexFile;
        if (indexFileName.isEmpty()) {
            indexFileName = FindIndexSibling(command.dataFile);
            if (indexFileName.isEmpty()) // no sibling: as opening the missing index would say
                throw archive::ArchiveError(
                    "Cannot open file " +
                    QFile::encodeName(QFileInfo(command.dataFile)
                                          .dir()
                                          .filePath(QFileInfo(command.dataFile).completeBaseName() +
                                                    QStringLiteral(".IND")))
                        .toStdString());
        }
        const archive::ArchiveFile data =
            archive::OpenArchiveFile(QFile::encodeName(command.dataFile).toStdString());
        const archive::ArchiveFile index =
            archive::OpenArchiveFile(QFile::encodeName(indexFileName).toStdString());

        ExportRequest request;
        request.dataFile = &data;
        request.indexFile = &index;
        request.dataFileName = command.dataFile;
        request.indexFileName = indexFileName;
        request.target = command.exportTarget;
        request.format = *format;
        request.fromKey = command.fromKey;
        request.toKey = command.toKey;
        request.input = command.input;
        request.formats = RegionalFormatsFrom(QLocale::system());

        // On a terminal one line rewritten in place; otherwise a line now and then.
        const bool terminal = ::isatty(STDERR_FILENO) == 1;
        QElapsedTimer sinceShown;
        sinceShown.start();
        const ExportProgress progress = [&](std::int64_t done, std::int64_t total) {
            if (total > 0 && (done == total || sinceShown.elapsed() >= kProgressEveryMs)) {
                sinceShown.restart();
                Print(stderr,
                      QStringLiteral("Экспорт: %1 из %2 записей%3")
                          .arg(done)
                          .arg(total)
                          .arg(terminal && done < total ? QStringLiteral("\r") : QStringLiteral("\n")));
            }
            return true;
        };
        const ExportResult result = RunExport(request, progress);
        Print(stdout, ExportDoneText(result) + u' ' + result.manifest + u'\n');
        return 0;
    } catch (const ExportError &e) {
        return Fail(QString::fromUtf8(e.what()));
    } catch (const std::exception &e) {
        return Fail(QString::fromLocal8Bit(e.what()));
    }
}
