// Placeholder bodies so the window links while the input filter is being written.
#include "Unit1.h"

void TViewer_Form::InputEdChange() {}
bool TViewer_Form::InputEdKeyPress(QKeyEvent *) { return false; }
