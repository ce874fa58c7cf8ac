/*
 * Answers modal dialogs from event filters on the application object, and finds, triggers and
 * inspects parts of a window. A filter notices the Show event and queues a zero timer, whose call
 * then acts inside the dialog's own loop. ModalAnswers uses its scripted steps front first and
 * collects problems for the caller, while UnexpectedModalGuard fails the test itself but stands
 * aside as long as the shared count aliveAnswers is above zero. OpenArchive joins these pieces: it
 * scripts two file answers, triggers the menu action and turns whatever was left over or went
 * wrong into text.
 */
#include "testing/TestSupport.h"

#include <QAbstractItemView>
#include <QAction>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QTimer>

#include <cstdlib>
#include <exception>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace testsupport {

void PrepareApplication()
{
    QApplication::setApplicationName(kTestApplicationTitle);
}

// canonicalFilePath() resolves symbolic links, and gives an empty string when the folder does not
// exist.
QString ProgramFolder()
{
    // Where the build put the test programs, as the build knows it.
    return QFileInfo(QStringLiteral(DATVIEW_TEST_PROGRAM_FOLDER)).canonicalFilePath();
}

namespace {
// Counts live ModalAnswers and ModalsAnsweredByTest objects together. Being a count and not a
// flag, it lets them nest: the guard stays off until the last one is gone.
int aliveAnswers = 0;

// What a test sees of a modal widget: its class, name, caption and, for a box, its text.
QString DescribeModal(QWidget *widget)
{
    QString text = QString::fromLatin1(widget->metaObject()->className()) + u' ' + widget->objectName() +
                   QStringLiteral(" \"") + widget->windowTitle() + u'"';
    if (auto *box = qobject_cast<QMessageBox *>(widget))
        text += QStringLiteral(": ") + box->text();
    return text;
}
} // namespace

UnexpectedModalGuard::UnexpectedModalGuard()
{
    qApp->installEventFilter(this);
}

UnexpectedModalGuard::~UnexpectedModalGuard()
{
    qApp->removeEventFilter(this);
}

bool UnexpectedModalGuard::eventFilter(QObject *watched, QEvent *event)
{
    // A spontaneous Show comes from the window system, as when a minimised window is restored, and
    // is not a new dialog. The count is read here, when the dialog shows, not when the queued call
    // runs.
    if (event->type() != QEvent::Show || event->spontaneous() || !watched->isWidgetType() ||
        ModalAnswers::Alive() > 0)
        return false;
    auto *widget = static_cast<QWidget *>(watched);
    if (!widget->isWindow() || !widget->isModal())
        return false;
    // Queued, so it runs inside the dialog's own loop, after any answer a test
    // set up itself for this dialog.
    QTimer::singleShot(0, this, [dialog = QPointer<QWidget>(widget)] {
        // Already closed or destroyed by now means that something answered it, which is no
        // failure.
        if (!dialog || !dialog->isVisible())
            return;
        const QByteArray message = (QStringLiteral("unexpected modal ") + DescribeModal(dialog)).toUtf8();
        // qFail only records the failure and returns, so the dialog must still be closed for its
        // exec() to end.
        QTest::qFail(message.constData(), __FILE__, __LINE__);
        // Called by name because the pointer is a plain QWidget, while reject() is a slot of
        // QDialog.
        QMetaObject::invokeMethod(dialog, "reject");
    });
    // False lets the Show event go on to the dialog; the filter only watches.
    return false;
}

ModalAnswers::ModalAnswers()
{
    ++aliveAnswers;
    qApp->installEventFilter(this);
}

ModalAnswers::~ModalAnswers()
{
    qApp->removeEventFilter(this);
    --aliveAnswers;
}

int ModalAnswers::Alive()
{
    return aliveAnswers;
}

ModalsAnsweredByTest::ModalsAnsweredByTest()
{
    ++aliveAnswers;
}

ModalsAnsweredByTest::~ModalsAnsweredByTest()
{
    --aliveAnswers;
}

ModalAnswers &ModalAnswers::acceptFile(const QString &fullPath)
{
    answers_.push_back({Answer::AcceptFile, fullPath, {}});
    return *this;
}

ModalAnswers &ModalAnswers::reject()
{
    answers_.push_back({Answer::Reject, {}, {}});
    return *this;
}

ModalAnswers &ModalAnswers::closeBox()
{
    answers_.push_back({Answer::CloseBox, {}, {}});
    return *this;
}

ModalAnswers &ModalAnswers::handle(std::function<void(QDialog &dialog)> answer)
{
    answers_.push_back({Answer::Handle, {}, std::move(answer)});
    return *this;
}

QList<ModalAnswers::Seen> ModalAnswers::boxes() const
{
    QList<Seen> result;
    // Compares the exact class name from the meta-object, so other dialogs in seen_ are left out.
    for (const Seen &s : seen_)
        if (s.className == QLatin1String("QMessageBox"))
            result.append(s);
    return result;
}

bool ModalAnswers::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Show && !event->spontaneous() && watched->isWidgetType()) {
        auto *widget = static_cast<QWidget *>(watched);
        if (widget->isWindow() && widget->isModal()) {
            // Show comes inside exec() just before the dialog's own event loop
            // starts, so the queued answer runs in that loop.
            QPointer<QWidget> dialog(widget);
            // With this as context the call is dropped if the ModalAnswers is destroyed first; the
            // QPointer covers the dialog being destroyed first.
            QTimer::singleShot(0, this, [this, dialog] {
                if (dialog)
                    answer(dialog);
            });
        }
    }
    return QObject::eventFilter(watched, event);
}

void ModalAnswers::answer(QWidget *dialog)
{
    if (!dialog->isVisible())
        return; // closed by the code under test before we came to it
    if (QApplication::activeModalWidget() != dialog)
        problems_.append(QStringLiteral("%1 is not the active modal widget").arg(dialog->objectName()));

    Seen seen;
    seen.objectName = dialog->objectName();
    seen.className = QString::fromLatin1(dialog->metaObject()->className());
    seen.title = dialog->windowTitle();
    auto *fileDialog = qobject_cast<QFileDialog *>(dialog);
    auto *box = qobject_cast<QMessageBox *>(dialog);
    // fileNameEdit and listView are children of Qt's own file dialog widget. Without the name box,
    // an AcceptFile step is reported as a problem.
    QLineEdit *nameBox =
        fileDialog ? fileDialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit")) : nullptr;
    if (fileDialog) {
        seen.directory = fileDialog->directory().absolutePath();
        seen.nameBox = nameBox ? nameBox->text() : QString();
        seen.nameFilters = fileDialog->nameFilters();
    }
    if (box) {
        seen.text = box->text();
        seen.icon = box->icon();
    }
    // Recorded before any step is taken, so an unexpected dialog is in seen() too, and each entry
    // shows the state before the answer changed it.
    seen_.append(seen);

    const QString what = seen.className + u' ' + seen.objectName + u' ' + seen.text;
    if (answers_.empty()) {
        problems_.append(QStringLiteral("unexpected ") + what);
        QMetaObject::invokeMethod(dialog, "reject");
        return;
    }
    // Taken off the queue before acting, because the action can open another dialog whose loop
    // comes back into this method, and that one must get the next step.
    const Step step = answers_.front();
    answers_.pop_front();
    switch (step.answer) {
    case Answer::AcceptFile:
        if (!fileDialog || !nameBox) {
            problems_.append(QStringLiteral("a file dialog was expected, got ") + what);
            QMetaObject::invokeMethod(dialog, "reject");
            return;
        }
        // As a user replacing the text in the box: the list's selection goes, and the box's name counts.
        if (auto *list = fileDialog->findChild<QAbstractItemView *>(QStringLiteral("listView")))
            list->clearSelection();
        nameBox->setText(step.path);
        // QFileDialog declares accept() protected, so it is reached by name as a slot.
        QMetaObject::invokeMethod(dialog, "accept");
        return;
    case Answer::Reject: QMetaObject::invokeMethod(dialog, "reject"); return;
    case Answer::Handle:
        if (auto *plain = qobject_cast<QDialog *>(dialog)) {
            step.handler(*plain);
            // A dialog left open would keep exec() waiting, so it is recorded as a problem and
            // rejected.
            if (dialog->isVisible()) {
                problems_.append(QStringLiteral("the answer left open ") + what);
                plain->reject();
            }
        } else {
            problems_.append(QStringLiteral("a dialog was expected, got ") + what);
        }
        return;
    case Answer::CloseBox:
        if (!box) {
            problems_.append(QStringLiteral("a message box was expected, got ") + what);
            QMetaObject::invokeMethod(dialog, "reject");
            return;
        }
        // The click makes exec() report the OK button; a box without one is simply accepted.
        if (QAbstractButton *ok = box->button(QMessageBox::Ok))
            ok->click();
        else
            box->accept();
        return;
    }
}

QStringList MissingChildren(const QObject &root, const QStringList &names)
{
    QStringList missing;
    for (const QString &name : names)
        if (!root.findChild<QObject *>(name))
            missing.append(name);
    return missing;
}

bool Trigger(QObject &window, const QString &actionName)
{
    QAction *action = Find<QAction>(window, actionName);
    if (!action || !action->isEnabled())
        return false;
    // A disabled menu puts its items out of reach.
    for (QObject *owner : action->associatedObjects())
        if (auto *menu = qobject_cast<QMenu *>(owner); menu && !menu->menuAction()->isEnabled())
            return false;
    // Directly connected slots run inside this call, including the exec() of any dialog they open,
    // so those dialogs are answered and closed before it returns.
    action->trigger();
    return true;
}

QString OpenArchive(QObject &window, const QString &datPath, const QString &indPath)
{
    ModalAnswers answers;
    answers.acceptFile(datPath).acceptFile(indPath);
    if (!Trigger(window, QStringLiteral("DatFileSelect")))
        return QStringLiteral("the menu item DatFileSelect is missing or out of reach");
    // An error box shown after the first file takes the second acceptFile step: it is rejected,
    // reported as not being a file dialog, and listed again below with its text, while pending()
    // is 0.
    QStringList problems;
    if (!answers.problems().isEmpty())
        problems.append(answers.problems());
    if (answers.pending() != 0)
        problems.append(QStringLiteral("%1 file dialog(s) never appeared").arg(answers.pending()));
    for (const ModalAnswers::Seen &box : answers.boxes())
        problems.append(QStringLiteral("error box: ") + box.text);
    return problems.join(u'\n');
}

OverwriteQuestion::OverwriteQuestion(QMessageBox::StandardButton answer) : answer_(answer)
{
    qApp->installEventFilter(this);
}

OverwriteQuestion::~OverwriteQuestion()
{
    qApp->removeEventFilter(this);
}

bool OverwriteQuestion::eventFilter(QObject *watched, QEvent *event)
{
    // The question is recognised by its parent: a message box that belongs to a file dialog.
    auto *box = qobject_cast<QMessageBox *>(watched);
    if (event->type() != QEvent::Show || !box || !qobject_cast<QFileDialog *>(box->parentWidget()))
        return false;
    // Installed after ModalAnswers, this filter queues its call first. By the time the call of
    // ModalAnswers runs, the box is closed or gone, so no scripted step is spent on it.
    QTimer::singleShot(0, this, [this, box = QPointer<QMessageBox>(box)] {
        if (!box)
            return;
        ++asked;
        text = box->text();
        yesText = box->button(QMessageBox::Yes) ? box->button(QMessageBox::Yes)->text() : QString();
        noText = box->button(QMessageBox::No) ? box->button(QMessageBox::No)->text() : QString();
        // Fetched before the click, since the click ends the box and it may not outlive that.
        QPointer<QWidget> dialog = box->parentWidget();
        if (QAbstractButton *button = box->button(answer_))
            button->click();
        // After No the file dialog stays open and its exec() would go on waiting. The cancel is
        // queued because the box's own loop is still on the stack here.
        if (answer_ == QMessageBox::No)
            QTimer::singleShot(0, this, [dialog] {
                if (dialog)
                    QMetaObject::invokeMethod(dialog, "reject");
            });
    });
    return false;
}

QImage Grab(QWidget &widget)
{
    // One fixed format, so pixels compare alike whatever format the platform paints in.
    return widget.grab().toImage().convertToFormat(QImage::Format_RGB32);
}

bool Near(QRgb pixel, const samplegen::Rgb &colour, int tolerance)
{
    // With a tolerance of 12, a channel of 100 matches 88 to 112; alpha is not compared.
    return std::abs(qRed(pixel) - colour.r) <= tolerance && std::abs(qGreen(pixel) - colour.g) <= tolerance &&
           std::abs(qBlue(pixel) - colour.b) <= tolerance;
}

QString Describe(QRgb pixel)
{
    return QStringLiteral("(%1,%2,%3)").arg(qRed(pixel)).arg(qGreen(pixel)).arg(qBlue(pixel));
}

} // namespace testsupport
