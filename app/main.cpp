// datview: a viewer for archives of recorded JPEG frames.
#include "app/QtTranslations.h"
#include "core/CommandLine.h"
#include "export/ActivityCommand.h"
#include "export/ExportCommand.h"
#include "export/ReportCommand.h"
#include "window/Unit1.h"
#include "window/dialogs/ErrorBox.h"

#include <QApplication>
#include <QGuiApplication>
#include <QTimer>

#include <cstdio>
#include <sys/resource.h>

namespace {

// A recording of a day may be a thousand pairs, two files each, all open at
// once: the soft limit of open files goes up to the hard one.
void RaiseOpenFileLimit()
{
    struct rlimit limit {};
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &limit);
    }
}

} // namespace

int main(int argc, char *argv[])
{
    RaiseOpenFileLimit();
    // Read before any window exists: usage errors, --help and --version need none.
    const CommandLine command = ParseCommandLine(ArgumentsOf(argc, argv));
    switch (command.action) {
    case CommandLine::Action::Exit:
        std::fputs(command.message.toLocal8Bit().constData(), command.exitCode == 0 ? stdout : stderr);
        return command.exitCode;
    case CommandLine::Action::Export:
        return RunExportCommand(command); // no GUI application object: no display needed
    case CommandLine::Action::Verify:
        if (IsReportTarget(command.verifyTarget))
            return RunVerifyReportCommand(command);
        return RunVerifyCommand(command);
    case CommandLine::Action::Report: {
        // The PDF writer needs fonts, not a display: the offscreen platform, whatever DISPLAY says.
        // An HTML report needs neither.
        if (!command.reportTarget.endsWith(QStringLiteral(".pdf"), Qt::CaseInsensitive)) {
            QCoreApplication application(argc, argv);
            QCoreApplication::setApplicationName(QStringLiteral("datview"));
            return RunReportCommand(command);
        }
        qputenv("QT_QPA_PLATFORM", "offscreen");
        QGuiApplication application(argc, argv);
        QGuiApplication::setApplicationName(QStringLiteral("datview"));
        return RunReportCommand(command);
    }
    case CommandLine::Action::Activity: {
        QCoreApplication application(argc, argv); // an event loop for the decoder pool, no display
        return RunActivityCommand(command);
    }
    case CommandLine::Action::ShowWindow: break;
    }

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
    if (!command.recording.isEmpty()) {
        QTimer::singleShot(0, &form, [&form, &command] { form.OpenRecording(command.recording); });
    } else if (!command.dataFile.isEmpty()) {
        // Once the loop runs, so the window is on screen under any dialog or error box.
        QTimer::singleShot(0, &form,
                           [&form, &command] { form.OpenArchiveFiles(command.dataFile, command.indexFile); });
    }
    return QApplication::exec();
}
