// "Проверка экспорта…": an export checked against its manifest, as
// `datview --verify` does, and against the open archive when it came from it.
#include "export/CaseReport.h"
#include "export/ExportEngine.h"
#include "export/ExportVerify.h"
#include "window/RangeExportRun.h"
#include "window/Unit1.h"
#include "window/dialogs/ErrorBox.h"

#include <QFileInfo>

void TViewer_Form::VerifyExportMenuClick()
{
    Reported(this, [this] {
        const std::vector<int> archiveFiles = State_.Archive().Descriptors();
        const QString folder =
            State_.DatStream.isOpen() ? QFileInfo(State_.DatFileName).absolutePath() : State_.ExeDir;
        const QString manifest = AskManifest(this, folder, archiveFiles);
        if (manifest.isEmpty())
            return;
        VerifyRequest request;
        request.target = manifest;
        // The open archive is checked too when it holds every pair the manifest names, by name and size.
        if (State_.DatStream.isOpen() && State_.IndStream.isOpen() &&
            ManifestFromArchive(manifest, State_.Archive())) {
            request.archive = &State_.Archive();
        }
        VerifyResult result;
        try {
            result = RunVerifyWithProgress(*this, request);
        } catch (const ExportError &e) {
            // A manifest or export that cannot be read fails the check, as on the command line.
            ShowVerifyResult(this, QString::fromUtf8(e.what()), false);
            return;
        }
        if (!result.cancelled) {
            NoteProduced({QStringLiteral("Проверка"), result.manifest,
                          result.passed ? QStringLiteral("пройдена") : QStringLiteral("не пройдена"),
                          result.frames, QString::fromStdString(result.manifestSha256)});
            ShowVerifyResult(this, VerifyResultText(result), result.passed);
        }
    });
}
