// The input filter through the real window: keys typed into InputEd, the change
// rule with its beeps and error box, and what the filter does to the display.
#include "testing/TestSupport.h"
#include "window/Beep.h"
#include "window/Unit1.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QClipboard>
#include <QFileInfo>
#include <QInputMethodEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QProgressBar>

using testsupport::Find;
using testsupport::LabelText;
using testsupport::ModalAnswers;
using testsupport::OffsetText;
using testsupport::TempArchive;

namespace {

QLineEdit *Field(const TViewer_Form &window)
{
    return Find<QLineEdit>(window, QStringLiteral("InputEd"));
}
QCheckBox *FilterBox(const TViewer_Form &window)
{
    return Find<QCheckBox>(window, QStringLiteral("FiltrCB"));
}
QProgressBar *Bar(const TViewer_Form &window)
{
    return Find<QProgressBar>(window, QStringLiteral("PB1"));
}

// Shows the window and puts the keyboard focus into the field, as a user would.
QLineEdit *FocusField(TViewer_Form &window)
{
    window.show();
    // A widget has the keyboard focus only while its window is the active one, so without this
    // line setFocus() would take effect no sooner than the window system activates the window.
    QApplication::setActiveWindow(&window);
    QLineEdit *field = Field(window);
    field->setFocus();
    return field;
}

// Places the caret before typing; -1 selects the whole text.
void PlaceCaret(QLineEdit *field, int cursor)
{
    if (cursor < 0)
        field->selectAll();
    else
        field->setCursorPosition(cursor);
}

// One key press per character, carrying the character as its text the way the
// keyboard delivers it: "\b" is Backspace, "\t" Tab, "\r" Return and "\x7f"
// Delete (X11 gives Delete that text).
void Type(QWidget *widget, const QString &keys)
{
    for (const QChar c : keys) {
        // char() keeps one byte of the character, so the key code suits ASCII keys, while the text
        // sent with it below keeps the whole character.
        const Qt::Key key = c == u'\x7f' ? Qt::Key_Delete : Qt::Key(QTest::asciiToKey(char(c.unicode())));
        QTest::sendKeyEvent(QTest::Click, widget, key, QString(c), Qt::NoModifier);
    }
}

samplegen::ArchiveOptions SmallArchiveOfInput1(int frames)
{
    samplegen::ArchiveOptions options;
    options.frames = frames;
    options.width = 64;
    options.height = 48;
    // With one input in the archive, a filter on 2 stops every record and a filter on 1 lets every
    // record through.
    options.inputs = 1;
    return options;
}

} // namespace

// QtTest calls init before and cleanup after each test function and each data row, so beeps_
// starts at 0 every time. The tests send key, input method, clipboard and drop input to the field,
// then look mainly at its text, at FilterInput in the window's state and at the number of beeps.
class InputFilterTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void typing_data();
    void typing();
    void navigationKeysPassUnfiltered();
    void clipboardShortcutsDiscardedWithBeep_data();
    void clipboardShortcutsDiscardedWithBeep();
    void shiftInsertPastesPastTheKeyFilter();
    void pasting_data();
    void pasting();
    void dropGoesToTheWindow();
    void otherInputsNeverDrawnButLabel1AndBarFollow();
    void changingFilterDoesNotRedraw();

private:
    // Types "5" over the selected start text, so FilterInput leaves its initial 1.
    void StartAtFive(QLineEdit *field, const TViewer_Form &window);

    int beeps_ = 0;
};

void InputFilterTest::init()
{
    beeps_ = 0;
    // The handler counts where a sound would be. It holds a pointer to this object, so cleanup()
    // has to replace it.
    SetBeepHandler([this] { ++beeps_; });
}

void InputFilterTest::cleanup()
{
    SetBeepHandler({});
}

void InputFilterTest::StartAtFive(QLineEdit *field, const TViewer_Form &window)
{
    // After this a rejected change is easy to tell: the value stays 5, while the change rule
    // itself falls back to 1. A QCOMPARE that fails here ends just this helper; the calling test
    // goes on, already marked as failed.
    field->selectAll();
    Type(field, QStringLiteral("5"));
    QCOMPARE(field->text(), QStringLiteral("5"));
    QCOMPARE(window.State().FilterInput, 5);
    beeps_ = 0;
}

void InputFilterTest::typing_data()
{
    QTest::addColumn<int>("cursor"); // -1: the start text "1" selected
    QTest::addColumn<QString>("keys");
    QTest::addColumn<bool>("committed");  // sent at once by an input method instead of key by key
    QTest::addColumn<QString>("preedit"); // still being composed after the commit
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("filterInput");
    QTest::addColumn<int>("beeps");

    const auto typed = [](const char *name, int cursor, const QString &keys, const QString &text,
                          int filterInput, int beeps) {
        QTest::newRow(name) << cursor << keys << false << QString() << text << filterInput << beeps;
    };
    const auto committed = [](const char *name, int cursor, const QString &keys, const QString &preedit,
                              const QString &text, int filterInput, int beeps) {
        QTest::addRow("committed: %s", name)
            << cursor << keys << true << preedit << text << filterInput << beeps;
    };
    // An input method's commit gives the same results as typing the characters one key at a time.
    const auto both = [&](const char *name, int cursor, const QString &keys, const QString &text,
                          int filterInput, int beeps) {
        typed(name, cursor, keys, text, filterInput, beeps);
        committed(name, cursor, keys, QString(), text, filterInput, beeps);
    };

    both("5 over a selected 1", -1, "5", "5", 5, 0);
    // The rule keeps the value in 1 to 16. The 7 makes 17, the last digit is taken back with a
    // beep, and 1 stays.
    typed("17 takes the 7 back", -1, "17", "1", 1, 1);
    typed("20 takes the 0 back", -1, "20", "2", 2, 1);
    typed("99 takes one 9 back", -1, "99", "9", 9, 1);
    // A value below 1 is replaced by 1 without a beep, unlike one above 16.
    typed("0 becomes 1", -1, "0", "1", 1, 0);
    // The 0 turns into 1 at once and the caret stays behind it, so the 5 makes 15. Committed text
    // must act the same: taken as one piece, 05 would read as 5.
    both("0 then 5: the 1 replacing 0 stays", -1, "05", "15", 15, 0);
    typed("10 stays", -1, "10", "10", 10, 0);
    typed("16 stays", -1, "16", "16", 16, 0);
    // The 1 stays, 17 is cut back to 1, and the 5 at the end gives 15 with one beep. Judged as one
    // piece, 175 would lose two digits and beep twice.
    both("caret at the end after a take-back", -1, "175", "15", 15, 1);
    typed("letter beeps, text unchanged", 1, "a", "1", 1, 1);
    typed("blank beeps, text unchanged", 1, " ", "1", 1, 1);
    typed("Return beeps", 1, "\r", "1", 1, 1);
    both("letter between digits", 1, "2x", "12", 12, 1);
    typed("emptying by Backspace: one beep, 1", 1, "\b", "1", 1, 1);
    // Backspace leaves the field empty, the 1 comes back with a beep, and the caret is behind it,
    // so the 3 makes 13.
    typed("digit typed after emptying", 1, "\b3", "13", 13, 1);
    // Typing 1 before the start text gives 11, and Delete removes the second 1. It reaches the
    // field although its event carries a character.
    typed("Delete is not filtered", 0, "1\x7f", "1", 1, 0);
    typed("Tab is not filtered", 1, "\t", "1", 1, 0);
    // U+FF12 is a decimal digit in Unicode, and QChar::isDigit() accepts it; the field has to
    // refuse it with a beep all the same.
    committed("full-width digits are no digits", 1, QStringLiteral("\uFF12"), "", "1", 1, 1);
    committed("commit with composing text left", 1, "3", "4", "13", 13, 0);
}

void InputFilterTest::typing()
{
    QFETCH(int, cursor);
    QFETCH(QString, keys);
    QFETCH(bool, committed);
    QFETCH(QString, preedit);
    QFETCH(QString, text);
    QFETCH(int, filterInput);
    QFETCH(int, beeps);

    TViewer_Form window;
    QLineEdit *field = FocusField(window);
    QCOMPARE(QApplication::focusWidget(), field);
    // No answer is queued, so a message box that comes up is recorded and fails the check at the
    // end.
    ModalAnswers noBoxes;
    PlaceCaret(field, cursor);

    if (committed) {
        QInputMethodEvent event(preedit, {});
        event.setCommitString(keys);
        QApplication::sendEvent(field, &event);
    } else {
        Type(field, keys);
    }

    QCOMPARE(field->text(), text);
    QCOMPARE(window.State().FilterInput, filterInput);
    QCOMPARE(beeps_, beeps);
    QVERIFY2(noBoxes.seen().isEmpty(), qPrintable(noBoxes.problems()));
}

void InputFilterTest::navigationKeysPassUnfiltered()
{
    TViewer_Form window;
    QLineEdit *field = FocusField(window);
    StartAtFive(field, window);
    Type(field, QStringLiteral("1")); // "51" -> "5"
    // The beep proves that the filter is at work before the silence of the navigation keys is
    // tested.
    QCOMPARE(beeps_, 1);
    beeps_ = 0;

    // Arrows, Home and End carry no character: they move the caret, silently.
    QTest::keyClick(field, Qt::Key_Home);
    QCOMPARE(field->cursorPosition(), 0);
    Type(field, QStringLiteral("1"));
    QCOMPARE(field->text(), QStringLiteral("15"));
    QTest::keyClick(field, Qt::Key_Left);
    QCOMPARE(field->cursorPosition(), 0);
    QTest::keyClick(field, Qt::Key_End);
    QCOMPARE(field->cursorPosition(), 2);
    QTest::keyClick(field, Qt::Key_Right, Qt::ShiftModifier);
    QCOMPARE(beeps_, 0);
    QCOMPARE(window.State().FilterInput, 15);
}

void InputFilterTest::clipboardShortcutsDiscardedWithBeep_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<QString>("keyText"); // what the platform puts into the key event

    QTest::newRow("Ctrl+V as control character") << int(Qt::Key_V) << "\x16";
    QTest::newRow("Ctrl+V as letter") << int(Qt::Key_V) << "v";
    // With no text in the event, a filter that looked at characters alone would treat the shortcut
    // like an arrow key and let it through silently; it still has to beep.
    QTest::newRow("Ctrl+V without text") << int(Qt::Key_V) << "";
    QTest::newRow("Ctrl+C as control character") << int(Qt::Key_C) << "\x03";
    QTest::newRow("Ctrl+C without text") << int(Qt::Key_C) << "";
    QTest::newRow("Ctrl+X as control character") << int(Qt::Key_X) << "\x18";
    QTest::newRow("Ctrl+X without text") << int(Qt::Key_X) << "";
    QTest::newRow("Ctrl+Z as control character") << int(Qt::Key_Z) << "\x1a";
    QTest::newRow("Ctrl+Z without text") << int(Qt::Key_Z) << "";
}

void InputFilterTest::clipboardShortcutsDiscardedWithBeep()
{
    QFETCH(int, key);
    QFETCH(QString, keyText);

    TViewer_Form window;
    QLineEdit *field = FocusField(window);
    ModalAnswers noBoxes;
    // A shortcut that got through would leave a trace: paste makes the field 9, copy and cut make
    // the clipboard 5, and undo takes the typed 5 back.
    QGuiApplication::clipboard()->setText(QStringLiteral("9"));
    // A typed "5" gives undo something to take back; selected, it could be cut or copied.
    StartAtFive(field, window);
    field->selectAll();

    QTest::sendKeyEvent(QTest::Click, field, Qt::Key(key), keyText, Qt::ControlModifier);

    QCOMPARE(field->text(), QStringLiteral("5"));
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("9"));
    QCOMPARE(window.State().FilterInput, 5);
    QCOMPARE(beeps_, 1);
    QVERIFY2(noBoxes.seen().isEmpty(), qPrintable(noBoxes.problems()));
}

void InputFilterTest::shiftInsertPastesPastTheKeyFilter()
{
    TViewer_Form window;
    QLineEdit *field = FocusField(window);
    QGuiApplication::clipboard()->setText(QStringLiteral("9"));
    StartAtFive(field, window);
    field->selectAll();

    // Unlike Ctrl+V, this paste reaches the field. The change rule still sees the result: 9 is
    // within 1 to 16, so it is kept without a beep.
    QTest::keyClick(field, Qt::Key_Insert, Qt::ShiftModifier);

    QCOMPARE(field->text(), QStringLiteral("9"));
    QCOMPARE(window.State().FilterInput, 9);
    QCOMPARE(beeps_, 0);
}

void InputFilterTest::pasting_data()
{
    QTest::addColumn<int>("cursor"); // in the text "5"; -1 selects it
    QTest::addColumn<QString>("clipboard");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("filterInput");
    QTest::addColumn<int>("beeps");
    QTest::addColumn<QString>("error"); // the error box's text, empty for none

    // Text that is no number isn't corrected: the box reports it, the field keeps 5abc, and
    // FilterInput stays at the last good value.
    QTest::newRow("letters: error, text and FilterInput stay")
        << 1 << "abc"
        << "5abc" << 5 << 0 << "'5abc' is not a valid integer value.";
    // 59999999999 is above 2147483647, the largest signed 32-bit value, so it fails as a number
    // instead of losing digits one by one.
    QTest::newRow("beyond 32 bits: error")
        << 1 << "9999999999"
        << "59999999999" << 5 << 0 << "'59999999999' is not a valid integer value.";
    QTest::newRow("negative becomes 1") << 0 << "-"
                                        << "1" << 1 << 0 << "";
    // The $ marks hexadecimal: $1A is 26, above 16, so the A goes with a beep and $1 is left,
    // which is 1.
    QTest::newRow("hexadecimal above 16 loses its last digit") << -1 << "$1A"
                                                               << "$1" << 1 << 1 << "";
    // Each take-back is a change of its own, so the rule runs again and beeps again.
    QTest::newRow("1000 loses two digits, two beeps") << -1 << "1000"
                                                      << "10" << 10 << 2 << "";
}

void InputFilterTest::pasting()
{
    QFETCH(int, cursor);
    QFETCH(QString, clipboard);
    QFETCH(QString, text);
    QFETCH(int, filterInput);
    QFETCH(int, beeps);
    QFETCH(QString, error);

    TViewer_Form window;
    QLineEdit *field = FocusField(window);
    StartAtFive(field, window);
    PlaceCaret(field, cursor);
    QGuiApplication::clipboard()->setText(clipboard);
    ModalAnswers answers;
    // The box is modal and opens inside paste(), so its answer has to be queued first. Rows
    // without an error queue none, and the box count below catches a stray box.
    if (!error.isEmpty())
        answers.closeBox();

    field->paste(); // what the context menu's Paste does

    QVERIFY2(answers.finished(), qPrintable(answers.problems()));
    QCOMPARE(answers.boxes().size(), error.isEmpty() ? 0 : 1);
    if (!error.isEmpty())
        QCOMPARE(answers.boxes().at(0).text, error);
    QCOMPARE(field->text(), text);
    QCOMPARE(window.State().FilterInput, filterInput);
    QCOMPARE(beeps_, beeps);
}

namespace {

// Stands in for the window's own drop handling: takes any drag and counts drops.
class DropTarget : public QObject {
public:
    int drops = 0;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::DragEnter || event->type() == QEvent::DragMove) {
            // QDragEnterEvent derives from QDragMoveEvent, so one cast serves both. Without the
            // acceptance Qt would not deliver the drop that follows to this window.
            static_cast<QDragMoveEvent *>(event)->acceptProposedAction();
            return true;
        }
        if (event->type() == QEvent::Drop) {
            ++drops;
            static_cast<QDropEvent *>(event)->acceptProposedAction();
            return true;
        }
        return false;
    }
};

} // namespace

void InputFilterTest::dropGoesToTheWindow()
{
    TViewer_Form window;
    QLineEdit *field = FocusField(window);
    // Qt offers a drag to the field and then to its parents until one that accepts drops takes it.
    // The field must not accept it itself, or the drop would end there.
    window.setAcceptDrops(true);
    DropTarget target;
    window.installEventFilter(&target);
    ModalAnswers noBoxes;
    QMimeData dragged;
    // A digit and a letter: if the field took this text, a changed text, a beep or an error box
    // would show it.
    dragged.setText(QStringLiteral("7x"));
    const QPointF inside(field->width() / 2.0, field->height() / 2.0);

    QDragEnterEvent enter(inside.toPoint(), Qt::CopyAction, &dragged, Qt::LeftButton, Qt::NoModifier);
    // The enter event comes first because Qt sends a drop to the widget that accepted the drag.
    QApplication::sendEvent(field, &enter);
    QDropEvent drop(inside, Qt::CopyAction, &dragged, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(field, &drop);

    QCOMPARE(target.drops, 1);
    QCOMPARE(field->text(), QStringLiteral("1"));
    QCOMPARE(window.State().FilterInput, 1);
    QCOMPARE(beeps_, 0);
    QVERIFY2(noBoxes.seen().isEmpty(), qPrintable(noBoxes.problems()));
}

void InputFilterTest::otherInputsNeverDrawnButLabel1AndBarFollow()
{
    TempArchive archive(SmallArchiveOfInput1(4));
    QVERIFY2(archive.ok(), qPrintable(archive.error()));
    const auto &records = archive.records();
    TViewer_Form window;
    QLineEdit *field = FocusField(window);
    // The filter is set to input 2 before opening, so even record 0, shown by the opening itself,
    // is held back.
    FilterBox(window)->click();
    QVERIFY(FilterBox(window)->isChecked());
    field->selectAll();
    Type(field, QStringLiteral("2"));
    QCOMPARE(window.State().FilterInput, 2);

    const QString problem = testsupport::OpenArchive(window, archive.datPath(), archive.indPath());
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    ModalAnswers noBoxes;
    // The bar's scale is the data file's size in bytes, so its value can be a record's offset.
    QCOMPARE(Bar(window)->maximum(), int(QFileInfo(archive.datPath()).size()));

    for (std::size_t i = 0; i < records.size(); ++i) {
        if (i > 0)
            Find<QAbstractButton>(window, QStringLiteral("R1But"))->click();
        QCOMPARE(window.State().CurrentIndex, std::int64_t(i));
        QCOMPARE(LabelText(window, "Label1"), OffsetText(records[i].datOffset));
        QCOMPARE(Bar(window)->value(), int(records[i].datOffset));
        QVERIFY2(window.ShownPicture().isNull(), qPrintable(QStringLiteral("record %1 was drawn").arg(i)));
        QCOMPARE(LabelText(window, "Label2"), QString());
    }
    // Guards the loop's comparisons: the bar has really moved, since equal zeros would have passed
    // as well.
    QVERIFY(Bar(window)->value() > 0);
    QVERIFY2(noBoxes.seen().isEmpty(), qPrintable(noBoxes.problems()));
}

void InputFilterTest::changingFilterDoesNotRedraw()
{
    TempArchive archive(SmallArchiveOfInput1(3));
    QVERIFY2(archive.ok(), qPrintable(archive.error()));
    TViewer_Form window;
    QLineEdit *field = FocusField(window);
    QCheckBox *box = FilterBox(window);
    box->click();
    field->selectAll();
    Type(field, QStringLiteral("2"));
    const QString problem = testsupport::OpenArchive(window, archive.datPath(), archive.indPath());
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    ModalAnswers noBoxes;
    // Record 0 is of input 1 and the filter is on 2, so the test starts with no picture.
    QVERIFY(window.ShownPicture().isNull());

    // Both changes would let record 0 through, but only the next record shown uses them.
    field->selectAll();
    Type(field, QStringLiteral("1"));
    QCOMPARE(window.State().FilterInput, 1);
    QVERIFY(window.ShownPicture().isNull());
    box->click();
    QVERIFY(!box->isChecked());
    QVERIFY(window.ShownPicture().isNull());
    QCOMPARE(LabelText(window, "Label2"), QString());

    // The step shows record 1 under the new settings: the filter is off, and its number would
    // match too. The picture and the label naming input 1 appear now, so the emptiness before came
    // from not redrawing.
    Find<QAbstractButton>(window, QStringLiteral("R1But"))->click();
    QVERIFY(!window.ShownPicture().isNull());
    QVERIFY2(LabelText(window, "Label2").endsWith(QStringLiteral("Вход 1")),
             qPrintable(LabelText(window, "Label2")));
    QVERIFY2(noBoxes.seen().isEmpty(), qPrintable(noBoxes.problems()));
}

DATVIEW_VIEWER_TEST_MAIN(InputFilterTest)
#include "input_filter_test.moc"
