#pragma once
// Shared helpers for the viewer tests: temporary archives, answering dialogs
// and error boxes, reading widgets by objectName.
//
// Typical use:
//     DATVIEW_VIEWER_TEST_MAIN(MyTest)      // instead of QTEST_MAIN
//     testsupport::OpenedArchive opened;   // sample.dat + sample.IND, 10 frames, open in a window
//     QVERIFY2(opened.ok(), qPrintable(opened.problem()));
//     TViewer_Form &window = opened.window;
// or, to see what the dialogs and boxes showed:
//     testsupport::ModalAnswers answers;
//     answers.acceptFile(dat).reject();
//     testsupport::Trigger(window, "DatFileSelect");
//     QVERIFY2(answers.finished(), qPrintable(answers.problems()));
//     QCOMPARE(answers.seen().at(0).directory, ...);
#include "testing/CoreTestSupport.h"
#include "testing/OpenedArchive.h"
#include "testing/PeakMemory.h"
#include "testing/WindowDriver.h"

#include <QApplication>
#include <QDialog>
#include <QImage>
#include <QList>
#include <QMessageBox>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QtTest>

#include <deque>
#include <functional>
#include <vector>

namespace testsupport {

// Call right after QApplication exists: sets the application name (the error
// box caption) to kTestApplicationTitle.
void PrepareApplication();

// The folder the viewer test programs are built into, as the build names it:
// where the viewer's dialogs must start when a test runs it.
QString ProgramFolder();

// While one lives, the test answers modal dialogs with code of its own, so
// the default guard lets them be.
class ModalsAnsweredByTest {
public:
    ModalsAnsweredByTest();
    ~ModalsAnsweredByTest();
    ModalsAnsweredByTest(const ModalsAnsweredByTest &) = delete;
    ModalsAnsweredByTest &operator=(const ModalsAnsweredByTest &) = delete;
};

// While it lives, a modal dialog or box that shows while no ModalAnswers is
// there to answer it fails the running test at once with the box's text, and
// is closed, instead of waiting for a click until the time-out.
// DATVIEW_VIEWER_TEST_MAIN sets one up for the whole run.
class UnexpectedModalGuard : public QObject {
public:
    UnexpectedModalGuard();
    ~UnexpectedModalGuard() override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
};

// Answers, in order, the modal dialogs and message boxes opened with exec()
// while the object lives, and records each one as it looked when it appeared.
// Each answer is given from a queued call inside the dialog's own event loop,
// so nothing waits or depends on timing. A dialog that no answer fits is
// recorded as a problem and closed, so a test fails instead of hanging.
class ModalAnswers : public QObject {
    Q_OBJECT

public:
    struct Seen {
        QString objectName;
        QString className;
        QString title; // window title: the caption of a message box
        QString text;  // message box text
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        QString directory; // file dialog: the folder it opened in
        QString nameBox;   // file dialog: the text offered in its name box
        QStringList nameFilters;
    };

    ModalAnswers();
    ~ModalAnswers() override;

    // How many ModalAnswers live now: while any does, modal dialogs are expected.
    static int Alive();

    // The next file dialog: as a user typing over its name box, the list's
    // selection is cleared and the box gets fullPath; then accept().
    ModalAnswers &acceptFile(const QString &fullPath);
    // The next dialog of any kind is cancelled (reject()).
    ModalAnswers &reject();
    // The next message box is closed with its OK button.
    ModalAnswers &closeBox();
    // The next dialog of any kind is handed to answer, from inside its own
    // event loop; answer must close it (accept() or reject()).
    ModalAnswers &handle(std::function<void(QDialog &dialog)> answer);

    int pending() const { return static_cast<int>(answers_.size()); }
    const QList<Seen> &seen() const { return seen_; }
    // Message boxes seen, in order.
    QList<Seen> boxes() const;
    // Problems met: dialogs no answer fitted. Empty when all went as scripted.
    QString problems() const { return problems_.join(u'\n'); }
    // Every answer used and no problem met.
    bool finished() const { return answers_.empty() && problems_.isEmpty(); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    enum class Answer { AcceptFile, Reject, CloseBox, Handle };
    struct Step {
        Answer answer;
        QString path;
        std::function<void(QDialog &)> handler;
    };
    void answer(QWidget *dialog);

    std::deque<Step> answers_;
    QList<Seen> seen_;
    QStringList problems_;
};

// The child of root with this objectName and type, or null.
template <class T> T *Find(const QObject &root, const QString &name)
{
    return root.findChild<T *>(name);
}

// The names of this list that no child of root carries; empty when all are there.
QStringList MissingChildren(const QObject &root, const QStringList &names);

// Triggers the window's QAction with this objectName (as choosing the menu
// item does). False when there is no such action or it is disabled.
bool Trigger(QObject &window, const QString &actionName);

// Opens an archive through the menu command, answering both file dialogs.
// Returns what went wrong (a dialog missing, an error box with its text), or
// an empty string when both dialogs were answered and no box appeared.
QString OpenArchive(QObject &window, const QString &datPath, const QString &indPath);

// Answers a file dialog's "already exists" question, which ModalAnswers
// cannot answer Yes, and keeps what it asked. Must be created after the
// ModalAnswers of the same run: the filter installed last sees the question
// first. After No the file dialog is cancelled, as a user giving up would.
class OverwriteQuestion : public QObject {
public:
    explicit OverwriteQuestion(QMessageBox::StandardButton answer);
    ~OverwriteQuestion() override;

    int asked = 0;
    QString text;
    QString yesText; // the buttons' captions as shown, '&' included
    QString noText;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QMessageBox::StandardButton answer_;
};

// The widget as painted now.
QImage Grab(QWidget &widget);

// True when every channel differs by at most tolerance.
bool Near(QRgb pixel, const samplegen::Rgb &colour, int tolerance);
QString Describe(QRgb pixel);

} // namespace testsupport

// The main of a viewer test: PrepareProcess, QApplication, PrepareApplication,
// the guard against unexpected modal boxes, run.
#define DATVIEW_VIEWER_TEST_MAIN(TestObject)                                                                 \
    int main(int argc, char *argv[])                                                                         \
    {                                                                                                        \
        testsupport::PrepareProcess();                                                                       \
        QApplication app(argc, argv);                                                                        \
        testsupport::PrepareApplication();                                                                   \
        testsupport::UnexpectedModalGuard modalGuard;                                                        \
        TestObject test;                                                                                     \
        QTEST_SET_MAIN_SOURCE_PATH                                                                           \
        return QTest::qExec(&test, argc, argv);                                                              \
    }
