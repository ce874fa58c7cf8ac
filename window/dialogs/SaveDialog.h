#pragma once
// Sets up the frame-save dialog: Qt's own save dialog with the JPEG filter,
// default suffix and overwrite question, and a preview pane of the selected
// JPEG file. It is run by RunFileDialog (FileDialogs.h).

class QFileDialog;

// The preview pane's objectName.
inline constexpr const char *kSavePreviewName = "SPD1Preview";

void ConfigureSaveDialog(QFileDialog &dialog);
