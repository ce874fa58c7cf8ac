// Placeholder bodies so the window links while frame export is being written.
#include "SaveDialog.h"
#include "Unit1.h"

void ConfigureSaveDialog(QFileDialog &) {}
void TViewer_Form::JPEGSaveMenuClick() {}
