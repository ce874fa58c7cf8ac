// "Экспорт фрагмента…": a stretch of the archive to a video or to JPEG files.
#include "export/CaseReport.h"
#include "export/ExportNames.h"
#include "export/ExportSpan.h"
#include "window/RangeExportRun.h"
#include "window/Unit1.h"
#include "window/dialogs/ErrorBox.h"
#include "window/dialogs/RangeExportDialog.h"

#include <QCheckBox>
#include <QFileInfo>

void TViewer_Form::RangeExportMenuClick()
{
    Reported(this, [this] {
        const archive::Archive &archive = State_.Archive();
        const std::int64_t count = archive.Count();
        if (!State_.IndStream.isOpen() || count <= 0)
            throw ExportError(kNoRecordsText);
        // From the current record to the last; a stamp without a time leaves the edit's own value.
        archive::IndexRecord last;
        archive.Record(count - 1, last);
        // The fields show whole seconds, so they hold whole seconds: milliseconds
        // the user cannot see would silently cut the stretch's first second short.
        const std::int64_t fromKey =
            WholeSecondOf(FrameTimeKey(State_.CurrentRecord.FrameTime()).value_or(0));
        const std::int64_t toKey = WholeSecondOf(FrameTimeKey(last.FrameTime()).value_or(fromKey));
        const std::optional<int> input =
            FiltrCB->isChecked() ? std::optional<int>(State_.FilterInput) : std::nullopt;

        RangeExportDialog dialog(archive, fromKey, toKey, input, State_.FilterInput, Formats_, this);
        if (dialog.exec() != QDialog::Accepted)
            return;
        const RangeExportChoice choice = dialog.Choice();

        const QString folder = QFileInfo(State_.DatFileName).absolutePath();
        const QString name = StretchName(State_.DatFileName, choice.input, choice.fromKey, choice.toKey);
        const std::vector<int> archiveFiles = archive.Descriptors();
        const QString target = AskExportTarget(this, choice.format, folder, name, archiveFiles);
        if (target.isEmpty())
            return;
        // A video and its manifest are evidence together: asked about once, replaced together.
        const bool video = choice.format != ExportFormat::JpegFolder;
        const QStringList existing = video ? ExistingOutputs(target) : QStringList();
        if (!existing.isEmpty() && !AskReplaceExport(this, target))
            return;

        ExportRequest request;
        request.archive = &archive;
        request.dataFileName = State_.DatFileName;
        request.indexFileName = State_.IndFileName;
        request.target = target;
        request.format = choice.format;
        request.fromKey = choice.fromKey;
        request.toKey = choice.toKey;
        request.input = choice.input;
        request.formats = Formats_;
        // Only what the user agreed to replace: a file that appears meanwhile is refused.
        request.replaceExisting = !existing.isEmpty();
        request.replaceOnly = existing;
        try {
            const ExportResult result = RunExportWithProgress(*this, request);
            if (!result.cancelled) {
                const char *format = choice.format == ExportFormat::Matroska ? "MKV"
                                     : choice.format == ExportFormat::Avi    ? "AVI"
                                                                             : "JPEG";
                NoteProduced({QStringLiteral("Экспорт"), result.output, QString::fromLatin1(format),
                              result.framesWritten, QString::fromStdString(result.manifestSha256)});
                ShowExportDone(this, result);
            }
        } catch (const ExportTargetExists &e) {
            ShowTargetAppeared(this, e.Existing());
        }
    });
}
