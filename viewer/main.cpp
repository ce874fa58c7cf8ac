// datview: a viewer for archives of recorded JPEG frames.
#include "CommandLine.h"
#include "ErrorBox.h"
#include "ExportCommand.h"
#include "Unit1.h"

#include <QApplication>

#include <cstdio>

int main(int argc, char *argv[])
{
    const CommandLine command = ParseCommandLine(ArgumentsOf(argc, argv));
    if (command.action == CommandLine::Action::Export)
        return RunExportCommand(command); // no GUI application object: no display needed
    if (command.action == CommandLine::Action::Exit) {
        std::fputs(command.message.toLocal8Bit().constData(), command.exitCode == 0 ? stdout : stderr);
        return command.exitCode;
    }
    // Window, control places and fonts are in fixed pixels, not scaled to the
    // desktop's font or DPI setting; a user's own choice still wins.
    if (qEnvironmentVariableIsEmpty("QT_ENABLE_HIGHDPI_SCALING"))
        qputenv("QT_ENABLE_HIGHDPI_SCALING", "0");
    QApplication application(argc, argv);
    // The title follows the program file's name, so a renamed copy shows its own.
    QApplication::setApplicationName(ApplicationTitleFromPath(QApplication::applicationFilePath()));
    TViewer_Form form;
    form.show();
    return QApplication::exec();
}
