#pragma once
// Running an export from the window: asking for the target, the progress
// dialog while it runs, and the box at the end.
#include "export/ExportEngine.h"
#include "export/ExportVerify.h"

#include <QString>

#include <span>

class QWidget;

// The save dialog for a video (the suggested name offered) or the folder
// dialog for JPEG files, both starting in folder and run by the one file
// dialog helper, so the open archive files cannot be renamed or deleted in
// them. Empty when cancelled.
QString AskExportTarget(QWidget *window, ExportFormat format, const QString &folder,
                        const QString &suggestedName, std::span<const int> archiveFiles);

// Asks once before a video or its manifest is replaced, naming both; true for yes.
bool AskReplaceExport(QWidget *window, const QString &videoFile);

// The box "Экспорт фрагмента" saying that these files appeared under the
// export's names after the user was asked, and that nothing was replaced.
void ShowTargetAppeared(QWidget *window, const QStringList &files);

// Runs the export with the modal progress dialog ExportProgress: records done
// of all and a Cancel button. The window repaints but takes no other input;
// closing it cancels the export, and it closes once the export has stopped.
// Throws what RunExport throws.
ExportResult RunExportWithProgress(QWidget &window, const ExportRequest &request);

// The information box "Экспорт фрагмента" with the counts, the manifest's
// name and the manifest's own SHA-256.
void ShowExportDone(QWidget *window, const ExportResult &result);

// The manifest to check, from the open dialog "Манифест экспорта (*.sha256.txt)"
// run by the one file dialog helper; empty when cancelled.
QString AskManifest(QWidget *window, const QString &folder, std::span<const int> archiveFiles);

// Runs the check with the modal progress dialog VerifyProgress, which can be
// cancelled, as an export runs. Throws what VerifyExport throws.
VerifyResult RunVerifyWithProgress(QWidget &window, const VerifyRequest &request);

// The box "Проверка экспорта" saying what `datview --verify` says.
void ShowVerifyResult(QWidget *window, const QString &text, bool passed);
