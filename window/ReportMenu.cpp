// "Отчёт…": the case report of the marks.
#include "window/Beep.h"
#include "window/Unit1.h"

#include <QAction>

void TViewer_Form::ReportItemClick()
{
    if (ReportItem->isEnabled())
        MessageBeep();
}
