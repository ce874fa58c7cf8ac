#include "window/widgets/AutoSizeLabel.h"

#include <QLabel>

void SetAutoSizedText(QLabel &label, const QString &text)
{
    if (label.text() == text)
        return;
    label.setText(text);
    label.adjustSize();
}
