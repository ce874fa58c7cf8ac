// The standard error box: its caption from the program file's name, its
// text with the full stop, and the box itself.
#include "window/dialogs/ErrorBox.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QtTest>

#include <functional>

// Checks the caption rule and the text rule as plain functions over tables of rows, then shows one
// real box and reads its properties. Qt Test runs each _data slot before the test of the same
// name, which fetches one row at a time. The last test has to queue its answer before it shows the
// box, because the call returns only once the box is closed.
class ErrorBoxTest : public QObject {
    Q_OBJECT

private slots:
    void applicationTitle_data();
    void applicationTitle();
    void boxText_data();
    void boxText();
    void showErrorBox();
};

// The rows fix the rule: take what follows the last slash or backslash, cut it at its first dot,
// keep the first letter and lower the rest. "/x/DatView.Test.exe" gives "DatView.Test.exe", then
// "DatView", then "Datview"; "datview" keeps its small first letter.
void ErrorBoxTest::applicationTitle_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("expected");
    QTest::newRow("plain") << "/usr/bin/datview"
                           << "datview";
    QTest::newRow("capitals and two dots") << "/x/DatView.Test.exe"
                                           << "Datview";
    QTest::newRow("upper case") << "/opt/DATVIEW.EXE"
                                << "Datview";
    // The dot belongs to a directory, so the path must be split before the name is cut at a dot.
    QTest::newRow("dot in a directory") << "/home/a.b/Viewer"
                                        << "Viewer";
    QTest::newRow("Windows path") << "C:\\Prog.Files\\DatView.exe"
                                  << "Datview";
    QTest::newRow("no directory") << "datview.exe"
                                  << "datview";
    QTest::newRow("Cyrillic") << QStringLiteral("/x/ПРОСМОТР.exe") << QStringLiteral("Просмотр");
}

void ErrorBoxTest::applicationTitle()
{
    QFETCH(QString, path);
    QFETCH(QString, expected);
    QCOMPARE(ApplicationTitleFromPath(path), expected);
}

// Only the last character decides: a full stop is added when its code is above that of '.'. '-' is
// 0x2D, '.' is 0x2E and '/' is 0x2F, so "a-" stays as it is and "a/" becomes "a/.".
void ErrorBoxTest::boxText_data()
{
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("expected");
    QTest::newRow("letter") << "Stream read error"
                            << "Stream read error.";
    QTest::newRow("digit") << "JPEG error #42"
                           << "JPEG error #42.";
    QTest::newRow("full stop") << "abc."
                               << "abc.";
    QTest::newRow("exclamation") << "a!"
                                 << "a!";
    QTest::newRow("hyphen, just below the stop") << "a-"
                                                 << "a-";
    QTest::newRow("slash, just above the stop") << "a/"
                                                << "a/.";
    QTest::newRow("quote") << "'x' is not a valid integer value"
                           << "'x' is not a valid integer value.";
    // The closing quote, 0x27, lies below the stop, so nothing is added; in the row above the last
    // character is a letter.
    QTest::newRow("quote last") << "'x'"
                                << "'x'";
    QTest::newRow("Cyrillic") << QStringLiteral("Ошибка") << QStringLiteral("Ошибка.");
    // An empty message has no last character to look at and must stay empty.
    QTest::newRow("empty") << ""
                           << "";
}

void ErrorBoxTest::boxText()
{
    QFETCH(QString, message);
    QFETCH(QString, expected);
    QCOMPARE(ErrorBoxText(message), expected);
}

void ErrorBoxTest::showErrorBox()
{
    // Sets the name that the caption is compared with below.
    QApplication::setApplicationName(QStringLiteral("Datview"));
    QWidget parent;
    parent.show();

    // The box's properties are copied into these locals while it is up, since it may no longer
    // exist once ShowErrorBox returns.
    bool seen = false;
    QString caption, text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QMessageBox::StandardButtons buttons;
    QString name;
    bool modal = false;
    Qt::TextFormat format = Qt::AutoText;
    // Answers the box once it is up; until then it looks again on the next pass of the loop.
    std::function<void()> answer = [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box) {
            // The lambda schedules itself again, which is why it is held in a named std::function
            // and captured by reference.
            QTimer::singleShot(10, answer);
            return;
        }
        seen = true;
        caption = box->windowTitle();
        text = box->text();
        icon = box->icon();
        buttons = box->standardButtons();
        name = box->objectName();
        modal = box->isModal();
        format = box->textFormat();
        // The click comes last because it ends the box's modal loop.
        box->button(QMessageBox::Ok)->click();
    };
    QTimer::singleShot(0, answer);
    ShowErrorBox(&parent, QStringLiteral("Cannot open file <a.dat>"));

    // Without this check, a box that was never found would show up only as wrong default values.
    QVERIFY(seen);
    QCOMPARE(caption, QStringLiteral("Datview"));
    QCOMPARE(text, QStringLiteral("Cannot open file <a.dat>."));
    QCOMPARE(icon, QMessageBox::Critical);
    QCOMPARE(buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    QCOMPARE(name, QStringLiteral("ErrorBox"));
    QVERIFY(modal);
    // text() returns the string as it was set, whatever the format, so the format needs its own
    // check: as rich text, "<a.dat>" could be taken for a tag and vanish from the screen.
    QCOMPARE(format, Qt::PlainText);
}

QTEST_MAIN(ErrorBoxTest)
#include "error_box_test.moc"
