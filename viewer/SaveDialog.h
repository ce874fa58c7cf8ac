#pragma once
// Sets up the frame-save dialog: Qt's own dialog, JPEG filter, default suffix,
// overwrite question and a preview pane of the selected JPEG file.
#include <QString>

class QFileDialog;

// The preview pane's objectName.
inline constexpr const char *kSavePreviewName = "SPD1Preview";

void ConfigureSaveDialog(QFileDialog &dialog);

// Runs the dialog showing folder, with the full name last chosen in it during
// this run in its name box (nothing at first). Returns the chosen full name,
// with the default suffix added to a name typed without one, or an empty
// string when the user cancels.
QString RunSaveDialog(QFileDialog &dialog, const QString &folder);
