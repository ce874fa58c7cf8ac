#pragma once
// Sets up the frame-save dialog: Qt's own dialog, JPEG filter, default suffix,
// overwrite question and a preview pane of the selected JPEG file.
class QFileDialog;

void ConfigureSaveDialog(QFileDialog &dialog);
