#pragma once
// Labels that size themselves to their text, as the window's two labels do.
#include <QString>

class QLabel;

// Sets the text and fits the label to it; an unchanged text touches nothing,
// so steady playback does not re-lay out or repaint the labels.
void SetAutoSizedText(QLabel &label, const QString &text);
