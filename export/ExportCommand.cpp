/*
 * Runs the command-line export and the command-line check, turning each outcome into text on a
 * stream and a process exit code. Both open their source the same way: either a whole recording,
 * or one data file with its index, which is looked up beside it when not named. The chosen archive
 * goes by pointer into a request, and RunExport or VerifyExport does the work while a callback
 * polls for a caught signal. Results go to stdout; progress, notices and errors go to stderr, so
 * stdout can be piped alone.
 */
#include "export/ExportCommand.h"

#include "archive/ArchiveError.h"
#include "archive/PairArchive.h"
#include "core/IndexSibling.h"
#include "core/SafeFileWrite.h"
#include "export/CancelSignals.h"
#include "export/ExportSpan.h"
#include "export/ExportVerify.h"
#include "export/OpenedRecording.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLocale>

#include <csignal>
#include <cstdio>
#include <exception>
#include <unistd.h>

namespace {

constexpr int kErrorExitCode = 1;
// Least gap between two progress lines, in milliseconds; the final line ignores it.
constexpr qint64 kProgressEveryMs = 250;

// False when the text did not all reach the stream (a closed pipe, a full disk).
bool Print(std::FILE *stream, const QString &text)
{
    // Converted to the locale's encoding, so the size is counted in bytes, not in QString
    // characters.
    const QByteArray bytes = text.toLocal8Bit();
    const std::size_t size = static_cast<std::size_t>(bytes.size());
    const bool written = std::fwrite(bytes.constData(), 1, size, stream) == size;
    // The flush comes first in the expression so that it runs even after a short write. Buffered
    // output may fail only at this point, so fwrite alone cannot prove delivery.
    return std::fflush(stream) == 0 && written;
}

// Hands the code back so callers can write "return Fail(...)". A failed write to stderr is
// ignored, as the exit code still tells of the error.
int Fail(const QString &message, int code = kErrorExitCode)
{
    Print(stderr, QStringLiteral("datview: ") + message + u'\n');
    return code;
}

// The format the target asks for: a folder (ending in '/', or one that
// exists) for JPEG files, .mkv or .avi for a video.
std::optional<ExportFormat> FormatOfTarget(const QString &target)
{
    // Tested before the suffixes, so an existing folder called "clip.mkv" gets JPEG files. A
    // folder that does not exist yet needs the final slash: "out/" is accepted, a missing "out"
    // ends as nullopt.
    if (target.endsWith(u'/') || QFileInfo(target).isDir())
        return ExportFormat::JpegFolder;
    if (target.endsWith(QStringLiteral(".mkv"), Qt::CaseInsensitive))
        return ExportFormat::Matroska;
    if (target.endsWith(QStringLiteral(".avi"), Qt::CaseInsensitive))
        return ExportFormat::Avi;
    return std::nullopt;
}

// The index named, or the one beside the data file; several candidates there
// are the user's choice to make.
QString IndexFileFor(const QString &dataFile, const QString &indexFile)
{
    if (!indexFile.isEmpty())
        return indexFile;
    const QString sibling = FindIndexSibling(dataFile);
    if (!sibling.isEmpty())
        return sibling;
    // Reached only when no single sibling was found; this tells "several" from "none", which get
    // different errors.
    const QStringList candidates = AmbiguousIndexSiblings(dataFile);
    if (!candidates.isEmpty())
        throw ExportError(
            QStringLiteral("рядом с файлом данных несколько индексных файлов: %1; укажите ФАЙЛ_IND")
                .arg(candidates.join(QStringLiteral(", ")))
                .toStdString());
    // No sibling: as opening the missing index would say.
    throw archive::ArchiveError(
        "Cannot open file " +
        QFile::encodeName(QFileInfo(dataFile).dir().filePath(QFileInfo(dataFile).completeBaseName() +
                                                             QStringLiteral(".IND")))
            .toStdString());
}

} // namespace

// Returns 0 on success, kUsageExitCode for arguments that cannot work, 1 for other failures and
// 128 plus the signal number when interrupted. Arguments are checked before any file is opened.
int RunExportCommand(const CommandLine &command, const ExportProgress &observer)
{
    const std::optional<ExportFormat> format = FormatOfTarget(command.exportTarget);
    if (!format)
        return Fail(
            QStringLiteral(
                "--export: ЦЕЛЬ должна оканчиваться на .mkv или .avi или быть папкой (с / на конце): ") +
                command.exportTarget,
            kUsageExitCode);
    if (FromAfterTo(command.fromKey, command.toKey)) // the arguments contradict each other
        return Fail(QString::fromUtf8(kFromAfterToText), kUsageExitCode);
    // Declared outside the try block so that it is still alive while the handlers below print.
    const CancelSignals cancelSignals;
    try {
        // A folder or several data files: one recording of pairs, the files left out named.
        std::unique_ptr<OpenedRecording> recording;
        // These must outlive the export, because the request holds only a pointer to the archive.
        // Keep them at this level, not inside the branch that fills them.
        archive::ArchiveFile data;
        archive::ArchiveFile index;
        const archive::PairArchive pair(data, index);
        ExportRequest request;
        if (!command.recording.isEmpty()) {
            recording = std::make_unique<OpenedRecording>(command.recording);
            if (!recording->LeftOut().empty())
                Print(stderr, LeftOutText(recording->LeftOut()) + u'\n');
            request.archive = &recording->Archive();
            request.dataFileName = recording->FirstDataFile();
            request.indexFileName = recording->FirstIndexFile();
        } else {
            // Resolved before either file is opened, so a missing or ambiguous index is reported
            // first.
            const QString indexFileName = IndexFileFor(command.dataFile, command.indexFile);
            data = archive::OpenArchiveFile(QFile::encodeName(command.dataFile).toStdString());
            index = archive::OpenArchiveFile(QFile::encodeName(indexFileName).toStdString());
            request.archive = &pair;
            request.dataFileName = command.dataFile;
            request.indexFileName = indexFileName;
        }
        request.target = command.exportTarget;
        request.format = *format;
        request.fromKey = command.fromKey;
        request.toKey = command.toKey;
        request.input = command.input;
        request.formats = RegionalFormatsFrom(QLocale::system());
        request.replaceExisting = command.force;

        // On a terminal one line rewritten in place; otherwise a line now and then.
        const bool terminal = ::isatty(STDERR_FILENO) == 1;
        QElapsedTimer sinceShown;
        sinceShown.start();
        // Starts at -1, a count that never occurs, so that 0 does not pass for already shown.
        std::int64_t shown = -1;
        const ExportProgress progress = [&](std::int64_t done, std::int64_t total) {
            // The observer gets every call; only the printing below is throttled.
            if (observer)
                observer(done, total);
            // Asked again before the commit: the last line is shown once.
            if (total > 0 && done != shown && (done == total || sinceShown.elapsed() >= kProgressEveryMs)) {
                shown = done;
                sinceShown.restart();
                Print(stderr,
                      QStringLiteral("Экспорт: %1 из %2 записей%3")
                          .arg(done)
                          .arg(total)
                          .arg(terminal && done < total ? QStringLiteral("\r") : QStringLiteral("\n")));
            }
            // Polled on every call, printed or not, so a signal does not wait for the next
            // progress line.
            return CancelSignals::Caught() == 0;
        };
        const ExportResult result = RunExport(request, progress);
        if (result.cancelled) {
            // The number names the signal in the message and sets the exit code: signal 2 gives
            // 130.
            const int signal = CancelSignals::Caught();
            return Fail(QStringLiteral("Экспорт прерван (%1): ничего не записано.")
                            .arg(QString::fromLatin1(CancelSignalName(signal))),
                        128 + signal);
        }
        if (!Print(stdout, ExportDoneText(result) + u' ' + result.manifest + u' ' +
                               ManifestHashText(result.manifestSha256) + u'\n'))
            return Fail(QString::fromLatin1(kStreamWriteError)); // the export is in place; the report is not
        return 0;
    } catch (const ExportTargetExists &e) {
        return Fail(e.Existing().join(QStringLiteral(", ")) +
                    QStringLiteral(": уже существует; --force заменяет видео и его манифест"));
    } catch (const ExportError &e) {
        // ExportError text is UTF-8, as IndexFileFor builds it with toStdString; the handler below
        // takes other messages as local 8-bit. Merging the two would garble Cyrillic text in a
        // locale that is not UTF-8.
        return Fail(QString::fromUtf8(e.what()));
    } catch (const std::exception &e) {
        return Fail(QString::fromLocal8Bit(e.what()));
    }
}

// Returns 0 only when the check passed and its verdict was printed, 1 for a mismatch or an error,
// and 128 plus the signal number when interrupted.
int RunVerifyCommand(const CommandLine &command)
{
    const CancelSignals cancelSignals; // a closed pipe fails a write, never kills the check
    try {
        VerifyRequest request;
        request.target = command.verifyTarget;
        archive::ArchiveFile data;
        archive::ArchiveFile index;
        const archive::PairArchive pair(data, index);
        std::unique_ptr<OpenedRecording> recording;
        // Naming neither a recording nor a data file is allowed: both branches are skipped and
        // request.archive keeps its initial value.
        if (!command.recording.isEmpty()) {
            recording = std::make_unique<OpenedRecording>(command.recording);
            if (!recording->LeftOut().empty())
                Print(stderr, LeftOutText(recording->LeftOut()) + u'\n');
            request.archive = &recording->Archive();
        } else if (!command.dataFile.isEmpty()) {
            const QString indexFileName = IndexFileFor(command.dataFile, command.indexFile);
            data = archive::OpenArchiveFile(QFile::encodeName(command.dataFile).toStdString());
            index = archive::OpenArchiveFile(QFile::encodeName(indexFileName).toStdString());
            request.archive = &pair;
        }
        const VerifyResult result =
            VerifyExport(request, [](std::int64_t) { return CancelSignals::Caught() == 0; });
        // Leaves before the verdict is printed, so an interrupted check does not show a result;
        // only the exit code tells of it.
        if (result.cancelled)
            return 128 + CancelSignals::Caught();
        // A verdict that did not reach stdout counts as failure, even if the check itself passed.
        if (!Print(stdout, VerifyResultText(result) + u'\n'))
            return kErrorExitCode;
        return result.passed ? 0 : kErrorExitCode;
    } catch (const ExportError &e) {
        return Fail(QString::fromUtf8(e.what()));
    } catch (const std::exception &e) {
        return Fail(QString::fromLocal8Bit(e.what()));
    }
}
