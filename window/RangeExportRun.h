#pragma once
// Running an export from the window: asking for the target, the progress
// dialog while it runs, and the box at the end.
#include "export/ExportEngine.h"

#include <QString>

class QWidget;

// Qt's save dialog for a video (the suggested name offered) or its folder
// dialog for JPEG files, both starting in folder. Empty when cancelled.
QString AskExportTarget(QWidget *window, ExportFormat format, const QString &folder,
                        const QString &suggestedName);

// Runs the export with the modal progress dialog ExportProgress: records done
// of all and a Cancel button. The window repaints but takes no other input;
// closing it cancels the export, and it closes once the export has stopped.
// Throws what RunExport throws.
ExportResult RunExportWithProgress(QWidget &window, const ExportRequest &request);

// The information box "Экспорт фрагмента" with the counts and the manifest's name.
void ShowExportDone(QWidget *window, const ExportResult &result);
