// screenshot_harness: puts the real viewer window on screen with an archive
// open, then runs a screen-grab command; used by tools/screenshot.sh only.
// The viewer itself takes no arguments, so this answers its two open dialogs
// the way a user would: name in the name box, then OK.
//
//   screenshot_harness [--go-to-time] DAT IND STEPS -- COMMAND [ARG...]
//
// STEPS presses of "one record on" follow the opening. With --go-to-time the
// command runs while the go-to-time dialog is open over the window, which is
// then cancelled. "{window}" in an ARG becomes the main window's id. The exit
// status is the command's, or 1 when the archive did not open.
#include "ErrorBox.h"
#include "Unit1.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QMessageBox>
#include <QProcess>
#include <QTimer>

#include <cstdio>
#include <utility>

namespace {

// Answers a file dialog each time it shows: the name goes into its name box,
// then OK is pressed from the dialog's own event loop.
class DialogAnswer : public QObject {
public:
    DialogAnswer(QFileDialog *dialog, QString name) : QObject(dialog), Dialog_(dialog), Name_(std::move(name))
    {
        dialog->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == Dialog_ && event->type() == QEvent::Show) {
            QTimer::singleShot(0, Dialog_, [dialog = Dialog_, name = Name_] {
                if (auto *nameBox = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit")))
                    nameBox->setText(name);
                QMetaObject::invokeMethod(dialog, "accept", Qt::QueuedConnection);
            });
        }
        return false;
    }

private:
    QFileDialog *Dialog_;
    QString Name_;
};

// Closes any error box that shows and keeps its text, so a broken archive
// fails the run instead of waiting for a click.
class ErrorBoxCatcher : public QObject {
public:
    QStringList Texts;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Show) {
            if (auto *box = qobject_cast<QMessageBox *>(watched)) {
                Texts << box->text();
                QMetaObject::invokeMethod(box, "accept", Qt::QueuedConnection);
            }
        }
        return false;
    }
};

template <typename T> T *Named(QObject &parent, const char *name)
{
    T *child = parent.findChild<T *>(QString::fromLatin1(name));
    if (!child)
        std::fprintf(stderr, "screenshot_harness: the window has no %s\n", name);
    return child;
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication application(argc, argv);
    QStringList args = QApplication::arguments();
    const bool goToTime = args.size() > 1 && args[1] == QLatin1String("--go-to-time");
    if (goToTime)
        args.removeAt(1);
    bool stepsOk = false;
    const int steps = args.size() > 3 ? args[3].toInt(&stepsOk) : 0;
    if (args.size() < 6 || !stepsOk || steps < 0 || args[4] != QLatin1String("--")) {
        std::fputs("usage: screenshot_harness [--go-to-time] DAT IND STEPS -- COMMAND [ARG...]\n", stderr);
        return 2;
    }
    const QString datName = QFileInfo(args[1]).absoluteFilePath();
    const QString indName = QFileInfo(args[2]).absoluteFilePath();
    const QString program = args[5];
    const QStringList programArgs = args.mid(6);

    QApplication::setApplicationName(ApplicationTitleFromPath(QStringLiteral("datview")));
    ErrorBoxCatcher errors;
    application.installEventFilter(&errors);

    TViewer_Form form;
    auto *od1 = Named<QFileDialog>(form, "OD1");
    auto *od2 = Named<QFileDialog>(form, "OD2");
    auto *select = Named<QAction>(form, "DatFileSelect");
    auto *save = Named<QAction>(form, "JPEGSaveMenu");
    auto *oneOn = Named<QAbstractButton>(form, "R1But");
    auto *goItem = Named<QAction>(form, "GoToTimeItem");
    auto *goDialog = Named<QDialog>(form, "GoToTimeDialog");
    if (!od1 || !od2 || !select || !save || !oneOn || !goItem || !goDialog)
        return 1;
    new DialogAnswer(od1, datName);
    new DialogAnswer(od2, indName);
    form.show();

    QTimer::singleShot(0, &form, [&] {
        select->trigger(); // returns once both dialogs are answered and record 0 is shown
        for (int i = 0; i < steps && errors.Texts.isEmpty(); ++i)
            oneOn->click();
        if (!errors.Texts.isEmpty() || !save->isEnabled()) {
            std::fprintf(stderr, "screenshot_harness: the archive did not open: %s\n",
                         qPrintable(errors.Texts.join(QStringLiteral("; "))));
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
