// datview: a viewer for archives of recorded JPEG frames.
#include "ErrorBox.h"
#include "QtTranslations.h"
#include "Unit1.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    // Window, control places and fonts are in fixed pixels, not scaled to the
    // desktop's font or DPI setting; a user's own choice still wins.
    if (qEnvironmentVariableIsEmpty("QT_ENABLE_HIGHDPI_SCALING"))
        qputenv("QT_ENABLE_HIGHDPI_SCALING", "0");
    QApplication application(argc, argv);
    InstallQtTranslations(application);
    // The title follows the program file's name, so a renamed copy shows its own.
    QApplication::setApplicationName(ApplicationTitleFromPath(QApplication::applicationFilePath()));
    TViewer_Form form;
    form.show();
    return QApplication::exec();
}
