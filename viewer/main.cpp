// datview: a viewer for archives of recorded JPEG frames.
#include "ErrorBox.h"
#include "Unit1.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    QApplication application(argc, argv);
    // The title follows the program file's name, so a renamed copy shows its own.
    QApplication::setApplicationName(ApplicationTitleFromPath(QApplication::applicationFilePath()));
    TViewer_Form form;
    form.show();
    return QApplication::exec();
}
