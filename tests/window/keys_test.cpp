// Keys and the wheel through real key and wheel events: each key acts as its
// button when that button is enabled, the input field and the check box keep
// their keys, Ctrl+G is typed into the field, and where the focus goes.
#include "testing/TestSupport.h"
#include "window/Beep.h"
#include "window/Unit1.h"
#include "window/widgets/PictureWidget.h"

#include <QAction>
#include <QCheckBox>
#include <QLineEdit>
#include <QTimer>
#include <QToolButton>
#include <QWheelEvent>

using testsupport::Find;
using testsupport::ModalAnswers;
using testsupport::TempArchive;

namespace {

// Sends synthetic key and wheel events to a real viewer window and checks which record is current,
// whether it plays, how often it beeped and which widget has the focus. Prepare shows and
// activates the window, opens a five-frame archive and steps to record 2; the events then go to
// the focus widget or the picture, and PlaybackOf reads the outcome from the two playback timers.
// The beep counter is a member that init resets and feeds through a handler, and cleanup takes
// that handler away. The window must be active before a focus check, because Qt reports no focus
// widget without an active window.
enum class Before { NoArchive, Stopped, PlayingForward };
enum class After { Stopped, PlayingForward, PlayingBackward };

// Five records have the indexes 0 to 4, so from record 2 a step back, a step on, a jump to either
// end and no move at all give five different results: 1, 3, 0, 4 and 2.
samplegen::ArchiveOptions Five()
{
    samplegen::ArchiveOptions options;
    options.frames = 5;
    options.width = 32;
    options.height = 32;
    return options;
}

// Tells the direction by which timer runs: RevTimer is the forward one and RewTimer the backward
// one. Neither active means stopped.
After PlaybackOf(const TViewer_Form &window)
{
    if (Find<QTimer>(window, "RevTimer")->isActive())
        return After::PlayingForward;
    if (Find<QTimer>(window, "RewTimer")->isActive())
        return After::PlayingBackward;
    return After::Stopped;
}

// The window is active again once a dialog has closed; the offscreen platform
// gives no activation of its own.
void Reactivate(TViewer_Form &window)
{
    // Without an active window QApplication::focusWidget() is null, and the keys sent to it would
    // have no target.
    QApplication::setActiveWindow(&window);
}

// Shows the window, makes it active and, unless noArchive, opens the archive
// and steps to record 2.
QString Prepare(TViewer_Form &window, const TempArchive &archive, Before before)
{
    window.show();
    QApplication::setActiveWindow(&window);
    // An empty result means success here too, so a test may call Prepare with NoArchive first and
    // again later on the same window, as wheel() does.
    if (before == Before::NoArchive)
        return {};
    const QString problem = testsupport::OpenArchive(window, archive.datPath(), archive.indPath());
    if (!problem.isEmpty())
        return problem;
    Reactivate(window);
    // Opening leaves the window at record 0; two clicks take it to 1 and then 2.
    Find<QToolButton>(window, "R1But")->click();
    Find<QToolButton>(window, "R1But")->click();
    // Starting playback shows no record by itself, so the window is still at record 2 when the
    // test sends its key.
    if (before == Before::PlayingForward)
        Find<QToolButton>(window, "RRevBut")->click();
    return {};
}

// A key press and release delivered to the focus widget, as the keyboard delivers them.
void Press(Qt::Key key, Qt::KeyboardModifiers modifiers, bool autoRepeat = false)
{
    // The target is read once, so the release goes to the same widget as the press even if the
    // press moved the focus. The caller makes sure that some widget has the focus.
    QWidget *target = QApplication::focusWidget();
    const QString text = key == Qt::Key_Space ? QStringLiteral(" ") : QString();
    // The event is built by hand because QTest::keyClick has no argument for the auto-repeat flag.
    QKeyEvent press(QEvent::KeyPress, key, modifiers, text, autoRepeat);
    // sendEvent calls the handlers directly and does not go round the event loop, so a running
    // playback timer gets no chance to tick between the key and the checks.
    QApplication::sendEvent(target, &press);
    QKeyEvent release(QEvent::KeyRelease, key, modifiers, text, autoRepeat);
    QApplication::sendEvent(target, &release);
}

// Sends one wheel event to the middle of the widget. The delta is in Qt's angle units, 120 to a
// notch: a negative one moves on through the records, a positive one moves back.
void Wheel(QWidget *widget, int delta)
{
    const QPointF at(widget->width() / 2.0, widget->height() / 2.0);
    QWheelEvent wheel(at, widget->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(widget, &wheel);
}

} // namespace

// QTest::addColumn and QFETCH carry the values in a QVariant, which needs the enums declared as
// metatypes. The macro has to stand outside the unnamed namespace.
Q_DECLARE_METATYPE(Before)
Q_DECLARE_METATYPE(After)

class KeysTest : public QObject {
    Q_OBJECT

private slots:
    // Qt Test calls init and cleanup around each data row, not just around each test function, so
    // every row starts with no beeps counted.
    void init();
    void cleanup();
    void keyActsAsItsButton_data();
    void keyActsAsItsButton();
    void fieldAndCheckBoxKeepTheirKeys();
    void ctrlGOpensTheDialogButIsTypedInTheField();
    void ctrlTShowsTheStripButIsTypedInTheField();
    void focus();
    void wheel();

private:
    // Raised by the handler that init installs; the tests compare it with the exact number of
    // refused keys.
    int beeps_ = 0;
};

void KeysTest::init()
{
    beeps_ = 0;
    SetBeepHandler([this] { ++beeps_; });
}

void KeysTest::cleanup()
{
    // The handler holds a pointer to this object, so it is replaced before the object can go away.
    SetBeepHandler({});
}

// Rows with an archive start at record 2, so an expected 2 means that the key moved nothing. The
// rows without an archive expect index 0.
void KeysTest::keyActsAsItsButton_data()
{
    QTest::addColumn<Before>("before");
    QTest::addColumn<int>("key");
    QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
    QTest::addColumn<bool>("autoRepeat");
    QTest::addColumn<int>("record"); // record after the key
    QTest::addColumn<After>("after");

    // Qt Test checks the type of each streamed value against its column, and a bare Qt::NoModifier
    // is an enumerator, not Qt::KeyboardModifiers. The int casts of the keys serve the same
    // purpose.
    const auto none = Qt::KeyboardModifiers(Qt::NoModifier);
    const auto shift = Qt::KeyboardModifiers(Qt::ShiftModifier);
    using B = Before;
    using A = After;
    QTest::newRow("Left") << B::Stopped << int(Qt::Key_Left) << none << false << 1 << A::Stopped;
    QTest::newRow("Right") << B::Stopped << int(Qt::Key_Right) << none << false << 3 << A::Stopped;
    QTest::newRow("Home") << B::Stopped << int(Qt::Key_Home) << none << false << 0 << A::Stopped;
    QTest::newRow("End") << B::Stopped << int(Qt::Key_End) << none << false << 4 << A::Stopped;
    // Keypad arrows arrive with KeypadModifier set, so a plain test for no modifiers would miss
    // them; this one must step from 2 to 3 like the other Right.
    QTest::newRow("keypad Right") << B::Stopped << int(Qt::Key_Right)
                                  << Qt::KeyboardModifiers(Qt::KeypadModifier) << false << 3 << A::Stopped;
    QTest::newRow("Space plays forward")
        << B::Stopped << int(Qt::Key_Space) << none << false << 2 << A::PlayingForward;
    QTest::newRow("Shift+Space plays backward")
        << B::Stopped << int(Qt::Key_Space) << shift << false << 2 << A::PlayingBackward;
    // Space works as a toggle: the same key that starts playback from a stop ends it here.
    QTest::newRow("Space stops") << B::PlayingForward << int(Qt::Key_Space) << none << false << 2
                                 << A::Stopped;
    // Holding Space down sends repeated presses. If they counted, playback would start and stop in
    // turn for as long as the key was held.
    QTest::newRow("auto-repeated Space ignored")
        << B::Stopped << int(Qt::Key_Space) << none << true << 2 << A::Stopped;
    QTest::newRow("auto-repeated Space ignored while playing")
        << B::PlayingForward << int(Qt::Key_Space) << none << true << 2 << A::PlayingForward;
    QTest::newRow("Ctrl+Right is no step")
        << B::Stopped << int(Qt::Key_Right) << Qt::KeyboardModifiers(Qt::ControlModifier) << false << 2
        << A::Stopped;
    // Disabled buttons: the key does nothing either.
    QTest::newRow("Left while playing")
        << B::PlayingForward << int(Qt::Key_Left) << none << false << 2 << A::PlayingForward;
    QTest::newRow("End while playing")
        << B::PlayingForward << int(Qt::Key_End) << none << false << 2 << A::PlayingForward;
    // Shift+Space neither stops forward playback nor turns it round, since the button it stands
    // for is disabled while playing.
    QTest::newRow("Shift+Space while playing")
        << B::PlayingForward << int(Qt::Key_Space) << shift << false << 2 << A::PlayingForward;
    QTest::newRow("Right without an archive")
        << B::NoArchive << int(Qt::Key_Right) << none << false << 0 << A::Stopped;
    QTest::newRow("Space without an archive")
        << B::NoArchive << int(Qt::Key_Space) << none << false << 0 << A::Stopped;
}

// Each row makes its own archive and window, so nothing carries over from one key to the next. The
// window is declared after the archive and is therefore destroyed before it.
void KeysTest::keyActsAsItsButton()
{
    QFETCH(Before, before);
    QFETCH(int, key);
    QFETCH(Qt::KeyboardModifiers, modifiers);
    QFETCH(bool, autoRepeat);
    QFETCH(int, record);
    QFETCH(After, after);

    TempArchive archive(Five());
    QVERIFY2(archive.ok(), qPrintable(archive.error()));
    TViewer_Form window;
    const QString problem = Prepare(window, archive, before);
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    // Without an archive the focus starts on the FiltrCB check box, which would take Space for
    // itself and hide what the window does with the key.
    if (before == Before::NoArchive)
        Find<PictureWidget>(window, "Image1")->setFocus(); // as a click on the picture would
    QCOMPARE(QApplication::focusWidget(), Find<PictureWidget>(window, "Image1"));

    ModalAnswers answers; // no key here opens anything
    Press(Qt::Key(key), modifiers, autoRepeat);
    QCOMPARE(window.State().CurrentIndex, record);
    QCOMPARE(PlaybackOf(window), after);
    // The states are those of the buttons: only StopBut while playing.
    QCOMPARE(Find<QToolButton>(window, "R1But")->isEnabled(),
             before != Before::NoArchive && after == After::Stopped);
    // A key that finds its button disabled is ignored silently; beeps belong to the input field.
    QCOMPARE(beeps_, 0);
    QVERIFY2(answers.finished(), qPrintable(answers.problems()));
}

// Sends the navigation keys to two widgets that have their own use for them and checks that the
// window stays stopped at record 2.
void KeysTest::fieldAndCheckBoxKeepTheirKeys()
{
    TempArchive archive(Five());
    QVERIFY2(archive.ok(), qPrintable(archive.error()));
    TViewer_Form window;
    const QString problem = Prepare(window, archive, Before::Stopped);
    QVERIFY2(problem.isEmpty(), qPrintable(problem));

    auto *field = Find<QLineEdit>(window, "InputEd");
    QTest::mouseClick(field, Qt::LeftButton);
    QCOMPARE(QApplication::focusWidget(), field);
    // The field holds "1", so the caret starts behind the digit and Home has somewhere to move it.
    field->setCursorPosition(1);
    // Caret keys move the caret; Space and letters are discarded by the key filter with a beep.
    QTest::keyClick(field, Qt::Key_Home);
    QCOMPARE(field->cursorPosition(), 0);
    // End puts the caret at 1, Left at 0 and Right at 1 again, so the 2 typed below lands behind
    // the 1 and the text becomes "12".
    QTest::keyClick(field, Qt::Key_End);
    QTest::keyClick(field, Qt::Key_Left);
    QTest::keyClick(field, Qt::Key_Right);
    QTest::keyClick(field, Qt::Key_Space);
    QCOMPARE(beeps_, 1);
    // The letter is refused and raises the count from 1 to 2; the digit is accepted without a
    // beep.
    QTest::keyClicks(field, QStringLiteral("a2"));
    QCOMPARE(beeps_, 2);
    QCOMPARE(field->text(), QStringLiteral("12"));
    // Had the window acted on Home, End, Left and Right, it would have gone through records 0, 4
    // and 3 back to 4.
    QCOMPARE(window.State().CurrentIndex, 2);
    QCOMPARE(PlaybackOf(window), After::Stopped);

    auto *box = Find<QCheckBox>(window, "FiltrCB");
    box->setFocus();
    QCOMPARE(QApplication::focusWidget(), box);
    QTest::keyClick(box, Qt::Key_Right);
    QTest::keyClick(box, Qt::Key_End);
    QTest::keyClick(box, Qt::Key_Space); // ticks the box, as ever
    QVERIFY(box->isChecked());
    QCOMPARE(window.State().CurrentIndex, 2);
    QCOMPARE(PlaybackOf(window), After::Stopped);
}

void KeysTest::ctrlGOpensTheDialogButIsTypedInTheField()
{
    TempArchive archive(Five());
    QVERIFY2(archive.ok(), qPrintable(archive.error()));
    TViewer_Form window;
    const QString problem = Prepare(window, archive, Before::Stopped);
    QVERIFY2(problem.isEmpty(), qPrintable(problem));

    ModalAnswers answers;
    // The answer is queued before the key is sent, because a modal dialog keeps keyClick from
    // returning until it is closed.
    answers.reject();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_G, Qt::ControlModifier);
    QVERIFY2(answers.finished(), qPrintable(answers.problems()));
    QCOMPARE(answers.seen().size(), 1);
    QCOMPARE(answers.seen().first().objectName, QStringLiteral("GoToTimeDialog"));
    Reactivate(window);

    auto *field = Find<QLineEdit>(window, "InputEd");
    QTest::mouseClick(field, Qt::LeftButton);
    // This one has no answer queued, so a dialog opened from the field would show up in its seen()
    // list.
    ModalAnswers none;
    QTest::keyClick(field, Qt::Key_G, Qt::ControlModifier);
    QVERIFY2(none.finished() && none.seen().isEmpty(), qPrintable(none.problems()));
    // The field gets the key as a character its filter refuses: one beep, and the text is
    // unchanged.
    QCOMPARE(beeps_, 1);
    QCOMPARE(field->text(), QStringLiteral("1"));
}

void KeysTest::ctrlTShowsTheStripButIsTypedInTheField()
{
    TempArchive archive(Five());
    QVERIFY2(archive.ok(), qPrintable(archive.error()));
    TViewer_Form window;
    const QString problem = Prepare(window, archive, Before::Stopped);
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    auto *item = Find<QAction>(window, "TimelineItem");
    auto *strip = Find<QWidget>(window, "TimeLine");
    QVERIFY(item && strip);

    QTest::keyClick(QApplication::focusWidget(), Qt::Key_T, Qt::ControlModifier);
    QVERIFY(item->isChecked());
    QVERIFY(strip->isVisible());
    // The second press must undo the first, with the menu item's tick and the strip's visibility
    // changing together both times.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_T, Qt::ControlModifier);
    QVERIFY(!item->isChecked());
    QVERIFY(!strip->isVisible());

    auto *field = Find<QLineEdit>(window, "InputEd");
    QTest::mouseClick(field, Qt::LeftButton);
    QTest::keyClick(field, Qt::Key_T, Qt::ControlModifier);
    // The item was left unticked above, so a shortcut that still fired from within the field would
    // tick it.
    QVERIFY(!item->isChecked());
    QCOMPARE(beeps_, 1);
    QCOMPARE(field->text(), QStringLiteral("1"));
}

void KeysTest::focus()
{
    TempArchive archive(Five());
    QVERIFY2(archive.ok(), qPrintable(archive.error()));
    TViewer_Form window;
    window.show();
    QApplication::setActiveWindow(&window);
    auto *picture = Find<PictureWidget>(window, "Image1");
    // At start the focus is where it always was: the first control that takes it.
    QCOMPARE(QApplication::focusWidget(), Find<QCheckBox>(window, "FiltrCB"));
    // With NoFocus a click on these buttons cannot take the focus from the picture, so the keys
    // keep working after it.
    for (const char *name : {"LRewBut", "L1But", "LRevBut", "StopBut", "RRevBut", "R1But", "RRewBut"})
        QCOMPARE(Find<QToolButton>(window, QString::fromLatin1(name))->focusPolicy(), Qt::NoFocus);

    const QString problem = testsupport::OpenArchive(window, archive.datPath(), archive.indPath());
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    // window.focusWidget() is the window's own record of its focus child and holds even while the
    // window is inactive. The application-wide check has to wait for Reactivate.
    QCOMPARE(window.focusWidget(), picture);
    Reactivate(window);
    QCOMPARE(QApplication::focusWidget(), picture);
    QTest::mouseClick(Find<QLineEdit>(window, "InputEd"), Qt::LeftButton);
    QCOMPARE(QApplication::focusWidget(), Find<QLineEdit>(window, "InputEd"));
    QTest::mouseClick(picture, Qt::LeftButton);
    QCOMPARE(QApplication::focusWidget(), picture);
    // A click on a glyph button leaves the focus where it is.
    QTest::mouseClick(Find<QToolButton>(window, "R1But"), Qt::LeftButton);
    QCOMPARE(QApplication::focusWidget(), picture);
    // The move from 0 to 1 proves that the click reached the button, so the unchanged focus means
    // something.
    QCOMPARE(window.State().CurrentIndex, 1);

    // Opening by name gives the picture the focus as well.
    QTest::mouseClick(Find<QLineEdit>(window, "InputEd"), Qt::LeftButton);
    window.OpenArchiveFiles(archive.datPath(), QString());
    QCOMPARE(QApplication::focusWidget(), picture);
}

void KeysTest::wheel()
{
    TempArchive archive(Five());
    QVERIFY2(archive.ok(), qPrintable(archive.error()));
    TViewer_Form window;
    auto *picture = Find<PictureWidget>(window, "Image1");
    Prepare(window, archive, Before::NoArchive);
    Wheel(picture, -120); // nothing open: the buttons are disabled
    QCOMPARE(window.State().CurrentIndex, 0);

    // The same window now gets an archive and stands at record 2, where the deltas below start.
    const QString problem = Prepare(window, archive, Before::Stopped);
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    Wheel(picture, -120);
    QCOMPARE(window.State().CurrentIndex, 3);
    Wheel(picture, 120);
    Wheel(picture, 120);
    QCOMPARE(window.State().CurrentIndex, 1);
    // One event may carry several steps: -240 is two times -120, which takes the window from
    // record 1 to 3.
    Wheel(picture, -240); // two notches at once
    QCOMPARE(window.State().CurrentIndex, 3);
    // A smooth device: one step per 120 units.
    for (int i = 0; i < 3; ++i)
        Wheel(picture, -40);
    // Three times -40 adds up to -120, so the parts are kept between events and make one step from
    // 3 to 4.
    QCOMPARE(window.State().CurrentIndex, 4);
    // Half a notch moves nothing yet; the second 60 completes 120 and steps back to 3. This needs
    // the earlier steps to have left no remainder.
    Wheel(picture, 60);
    QCOMPARE(window.State().CurrentIndex, 4);
    Wheel(picture, 60);
    QCOMPARE(window.State().CurrentIndex, 3);

    Find<QToolButton>(window, "RRevBut")->click();
    Wheel(picture, 120); // L1But is disabled while playing
    QCOMPARE(window.State().CurrentIndex, 3);
    QCOMPARE(PlaybackOf(window), After::PlayingForward);
}

DATVIEW_VIEWER_TEST_MAIN(KeysTest)
#include "keys_test.moc"
