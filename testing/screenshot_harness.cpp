// screenshot_harness: puts the real viewer window on screen with an archive
// open, then runs a screen-grab command; used by tools/screenshot.sh only.
// It opens the archive through the menu command, answering the two open
// dialogs the way a user would: name in the name box, then OK.
//
//   screenshot_harness [--go-to-time | --timeline] [--layout ITEM] DAT IND STEPS -- COMMAND [ARG...]
//
// STEPS presses of "one record on" follow the opening. With --go-to-time the
// command runs while the go-to-time dialog is open over the window, which is
// then cancelled; with --timeline, once the time strip is shown and built. --layout
// chooses the menu item ITEM (such as Grid4Item) once the archive is open. "{window}" in an ARG
// becomes the main window's id. The exit status is the command's, or 1 when the archive did not open.
#include "testing/TestSupport.h"
#include "window/Unit1.h"
#include "window/dialogs/ErrorBox.h"
#include "window/widgets/TimeLine.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QFileInfo>
#include <QProcess>
#include <QTimer>

#include <cstdio>

int main(int argc, char *argv[])
{
    QApplication application(argc, argv);
    QStringList args = QApplication::arguments();
    const bool goToTime = args.size() > 1 && args[1] == QLatin1String("--go-to-time");
    const bool timeline = args.size() > 1 && args[1] == QLatin1String("--timeline");
    if (goToTime || timeline)
        args.removeAt(1);
    QString layout;
    if (args.size() > 2 && args[1] == QLatin1String("--layout")) {
        layout = args[2];
        args.remove(1, 2);
    }
    bool stepsOk = false;
    const int steps = args.size() > 3 ? args[3].toInt(&stepsOk) : 0;
    if (args.size() < 6 || !stepsOk || steps < 0 || args[4] != QLatin1String("--")) {
        std::fputs(
            "usage: screenshot_harness [--go-to-time | --timeline] [--layout ITEM] DAT IND STEPS -- COMMAND "
            "[ARG...]\n",
            stderr);
        return 2;
    }
    const QString datName = QFileInfo(args[1]).absoluteFilePath();
    const QString indName = QFileInfo(args[2]).absoluteFilePath();
    const QString program = args[5];
    const QStringList programArgs = args.mid(6);

    QApplication::setApplicationName(ApplicationTitleFromPath(QStringLiteral("datview")));
    TViewer_Form form;
    auto *save = form.findChild<QAction *>(QStringLiteral("JPEGSaveMenu"));
    auto *goItem = form.findChild<QAction *>(QStringLiteral("GoToTimeItem"));
    auto *goDialog = form.findChild<QDialog *>(QStringLiteral("GoToTimeDialog"));
    auto *timelineItem = form.findChild<QAction *>(QStringLiteral("TimelineItem"));
    auto *strip = form.findChild<TimeLine *>(QStringLiteral("TimeLine"));
    if (!save || !goItem || !goDialog || !timelineItem || !strip) {
        std::fputs("screenshot_harness: the window lacks JPEGSaveMenu, GoToTimeItem, GoToTimeDialog or the "
                   "time strip\n",
                   stderr);
        return 1;
    }
    form.show();

    QTimer::singleShot(0, &form, [&] {
        // Answers both dialogs as a user would; an error box fails the run instead of waiting for a click.
        QString problem = testsupport::OpenArchive(form, datName, indName);
        testsupport::ModalAnswers noBoxes;
        for (int i = 0; i < steps && problem.isEmpty(); ++i) {
            if (!testsupport::Click(form, QStringLiteral("R1But")))
                problem = QStringLiteral("the window has no R1But");
            else
                problem = noBoxes.problems();
        }
        if (problem.isEmpty() && !save->isEnabled())
            problem = QStringLiteral("the menu item stayed disabled");
        if (problem.isEmpty() && !layout.isEmpty() && !testsupport::Trigger(form, layout))
            problem = QStringLiteral("the window has no menu item %1").arg(layout);
        if (!problem.isEmpty()) {
            std::fprintf(stderr, "screenshot_harness: the archive did not open: %s\n", qPrintable(problem));
            QApplication::exit(1);
            return;
        }
        const auto grab = [&] {
            QStringList command = programArgs;
            command.replaceInStrings(QStringLiteral("{window}"),
                                     QStringLiteral("0x") + QString::number(form.winId(), 16));
            const int status = QProcess::execute(program, command);
            if (status != 0)
                std::fprintf(stderr, "screenshot_harness: %s exited with %d\n", qPrintable(program), status);
            return status == 0 ? 0 : 1;
        };
        if (timeline) {
            timelineItem->setChecked(true);
            // Grabbed once the strip is built and the X server has its paint.
            auto *poll = new QTimer(&form);
            QObject::connect(poll, &QTimer::timeout, &form, [poll, strip, grab] {
                if (strip->Building())
                    return;
                poll->stop();
                QTimer::singleShot(500, strip, [grab] { QApplication::exit(grab()); });
            });
            poll->start(50);
            return;
        }
        if (!goToTime) {
            // Give the X server the window's last paint before the grab.
            QTimer::singleShot(500, &form, [grab] { QApplication::exit(grab()); });
            return;
        }
        // The dialog runs its own loop: the grab comes from inside it, then it is cancelled.
        QTimer::singleShot(0, &form, [grab, goItem, goDialog] {
            QTimer::singleShot(800, goDialog, [grab, goDialog] {
                const int status = grab();
                goDialog->reject();
                QApplication::exit(status);
            });
            goItem->trigger();
        });
    });
    return QApplication::exec();
}
