// The menu "Отметки" through the real window: its items, keys and states; a
// point mark and a stretch taken on the frame on screen with the filter on;
// the marks list's go-to, edit and delete; saving and opening a case file, one
// that does not match the recording; the question on close and on opening
// another archive; the strip's layer; and the window unchanged with the list hidden.
#include "export/MarksFile.h"
#include "testing/TestSupport.h"
#include "window/Beep.h"
#include "window/Unit1.h"
#include "window/widgets/MarksPanel.h"
#include "window/widgets/TimeLine.h"

#include <QAction>
#include <QCheckBox>
#include <QCryptographicHash>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProcess>
#include <QTableView>

using testsupport::Find;
using testsupport::ModalAnswers;
using testsupport::TempArchive;

namespace {

// The SHA-256 of a record's frame, read straight from the data file.
QString FrameHash(const TempArchive &archive, std::int64_t record)
{
    // Records count from 0, and at() throws for a number past the end, so a wrong record in a test
    // stops it instead of hashing some other bytes.
    const samplegen::ArchiveRecord &r = archive.records().at(std::size_t(record));
    QFile file(archive.datPath());
    // A file that does not open or seek gives a word no hex digest can equal, so the caller's
    // comparison fails and prints the reason.
    if (!file.open(QIODevice::ReadOnly) || !file.seek(r.datOffset))
        return QStringLiteral("unreadable");
    // Exactly frameSize bytes from datOffset are hashed, as they lie in the file and not decoded.
    // toHex() gives lower-case digits, and the marks have to use the same form to compare equal.
    return QString::fromLatin1(
        QCryptographicHash::hash(file.read(r.frameSize), QCryptographicHash::Sha256).toHex());
}

// Options for a recording of tiny frames, quick to write and decode. The tests count on the inputs
// taking turns from 1: record n has input n % inputs + 1, so with three inputs record 4 has 4 % 3
// + 1 = 2.
samplegen::ArchiveOptions Small(int frames, int inputs = 1)
{
    samplegen::ArchiveOptions options;
    options.frames = frames;
    options.width = 64;
    options.height = 48;
    options.inputs = inputs;
    return options;
}

// The number goes in before the box is ticked, so the filter comes on with the wanted input and
// not with the one the field held before.
void TurnFilterOn(TViewer_Form &window, int input)
{
    Find<QLineEdit>(window, "InputEd")->setText(QString::number(input));
    Find<QCheckBox>(window, "FiltrCB")->setChecked(true);
}

// Counts clicks, not pictures shown. With the filter on, a click on R1But or L1But still moves the
// current record by one, even when that record's input is filtered out and the picture stays.
void Step(TViewer_Form &window, const char *button, int times)
{
    for (int i = 0; i < times; ++i)
        testsupport::Click(window, QString::fromLatin1(button));
}

// Answers the next message box with this button, keeping what it said.
void AnswerBox(ModalAnswers &answers, QMessageBox::StandardButton button)
{
    // The button is captured by value because the handler runs later, when this function has
    // returned. Another kind of dialog, or a box without that button, is rejected so that its
    // modal loop ends and the test can go on to its own checks.
    answers.handle([button](QDialog &dialog) {
        auto *box = qobject_cast<QMessageBox *>(&dialog);
        if (box != nullptr && box->button(button) != nullptr)
            box->button(button)->click();
        else
            dialog.reject();
    });
}

// On screen and active, the focus on the picture as after opening: keys reach the window.
bool Activate(TViewer_Form &window)
{
    // Shortcuts work in the active window only, and the tests send their keys to
    // QApplication::focusWidget(). Both are therefore made sure of here: true means the window is
    // active and some widget has the focus, so that pointer is not null.
    window.show();
    QApplication::setActiveWindow(&window);
    Find<QWidget>(window, "Image1")->setFocus();
    return QTest::qWaitForWindowActive(&window) && QApplication::focusWidget() != nullptr;
}

// The panel is found hidden as well as shown; keys() asks it for its visibility in both states.
MarksPanel *PanelOf(TViewer_Form &window)
{
    return Find<MarksPanel>(window, "MarksPanel");
}

// Saves the marks through the menu to path; what went wrong, or empty.
QString SaveTo(TViewer_Form &window, const QString &path)
{
    // The answer is queued before the menu item is triggered, because the file dialog runs inside
    // the trigger and nothing after that line executes until the dialog is gone.
    ModalAnswers answers;
    answers.acceptFile(path);
    if (!testsupport::Trigger(window, "SaveMarksItem"))
        return QStringLiteral("SaveMarksItem not triggered");
    // Callers compare the result with an empty QString, so a failed save prints its problem text
    // in the test log instead of a bare false.
    return answers.finished() ? QString() : answers.problems();
}

} // namespace

// Qt Test runs the private slots as tests, and a slot ending in _data supplies the rows for the
// slot it is named after. Each test makes its own window and, where it needs one, its own
// temporary recording, so marks, filter and position never pass from one test to the next; the
// beep count is the one thing kept in the object.
class MarksWindowTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void menu();
    void states_data();
    void states();
    void pointMarkWithTheFilterOn();
    void keys();
    void stretchWithTheFilterOn();
    void failedFrameCannotBeMarked();
    void listGoToEditDelete();
    void saveAndOpen();
    void mismatchingCaseFile_data();
    void mismatchingCaseFile();
    void questionOnClose_data();
    void questionOnClose();
    void questionOnOpeningAnotherArchive();
    void stripLayer();
    void hiddenPanelLeavesTheWindowAsItWas();
    void reportThroughTheWindow();
    void caseFileOfAHundredThousandMarks();
    void marksOnARecordingOfSeveralPairs();

private:
    // Beeps since init(). The window beeps when it refuses a command, so 0 at the end of a step
    // means that nothing was refused.
    int beeps_ = 0;
};

// Runs before each test and before each data row, so the beeps of one row are not counted in the
// next.
void MarksWindowTest::init()
{
    beeps_ = 0;
    // With this handler in place a beep becomes a number the test can compare. It captures this,
    // so it must not outlive the test object.
    SetBeepHandler([this] { ++beeps_; });
}

// Takes away the handler that points at this object once a test or row is over, also when it
// failed.
void MarksWindowTest::cleanup()
{
    SetBeepHandler({});
}

// Checks the menu on a window with no recording: the items exist from the start, whatever their
// enabled state.
void MarksWindowTest::menu()
{
    TViewer_Form window;
    auto *bar = Find<QMenuBar>(window, "MainMenu1");
    auto *marksMenu = Find<QMenu>(window, "MarksMenu");
    QVERIFY(marksMenu != nullptr);
    QCOMPARE(marksMenu->title(), QStringLiteral("Отметки"));
    // The place is checked relative to the menu of views, not as a fixed number: if that one is at
    // 2, this one has to be at 3. Menus added further left do not break the test.
    const QList<QAction *> menus = bar->actions();
    QCOMPARE(menus.indexOf(marksMenu->menuAction()),
             menus.indexOf(Find<QMenu>(window, "ViewMenu")->menuAction()) + 1);

    // One expected item: its object name, its caption and its shortcut. An empty QKeySequence
    // demands that the action has no shortcut at all.
    struct Item {
        const char *name;
        const char *caption;
        QKeySequence key;
    };
    const Item items[] = {
        {"AddMarkItem", "Отметить кадр", QKeySequence(Qt::CTRL | Qt::Key_M)},
        {"MarkStartItem", "Начало отрезка", QKeySequence(Qt::CTRL | Qt::Key_BracketLeft)},
        {"MarkEndItem", "Конец отрезка", QKeySequence(Qt::CTRL | Qt::Key_BracketRight)},
        {"MarksListItem", "Список отметок", QKeySequence(Qt::CTRL | Qt::Key_L)},
        {"OpenMarksItem", "Открыть отметки…", QKeySequence()},
        {"SaveMarksItem", "Сохранить отметки…", QKeySequence()},
        {"ReportItem", "Отчёт…", QKeySequence()},
    };
    // Filled in the order of the table, so the comparison of the two lists below checks the order
    // of the items too, and fails on an item the table does not name.
    QList<QAction *> expected;
    for (const Item &item : items) {
        auto *action = Find<QAction>(window, QString::fromLatin1(item.name));
        QVERIFY2(action != nullptr, item.name);
        QCOMPARE(action->text(), QString::fromUtf8(item.caption));
        QCOMPARE(action->shortcut(), item.key);
        expected << action;
    }
    // Separators are left out, so they may be moved or added without touching this test.
    QList<QAction *> shown;
    for (QAction *action : marksMenu->actions()) {
        if (!action->isSeparator())
            shown << action;
    }
    QCOMPARE(shown, expected);
    // Checkable because the item also shows whether the list is open; saveAndOpen() reads its
    // check mark for that.
    QVERIFY(Find<QAction>(window, "MarksListItem")->isCheckable());
}

// The first column picks the path by which states() brings the window into its state; the second
// is what the items that need a recording at rest should then be.
void MarksWindowTest::states_data()
{
    QTest::addColumn<QString>("when");
    QTest::addColumn<bool>("enabled");
    QTest::newRow("no archive") << "start" << false;
    QTest::newRow("archive open") << "open" << true;
    QTest::newRow("playing") << "playing" << false;
    QTest::newRow("stopped") << "stopped" << true;
    QTest::newRow("archive closed again") << "closed" << false;
}

void MarksWindowTest::states()
{
    QFETCH(QString, when);
    QFETCH(bool, enabled);
    // One of the two owners is filled, depending on the row. Both are declared outside the
    // branches so that the window behind the plain pointer lives to the end of the function.
    std::unique_ptr<testsupport::OpenedArchive> opened;
    std::unique_ptr<TViewer_Form> bare;
    TViewer_Form *window = nullptr;
    if (when == QStringLiteral("start")) {
        bare = std::make_unique<TViewer_Form>();
        window = bare.get();
    } else {
        // Two hundred records, far more than elsewhere here, give play room to be still running
        // when the items are looked at; a recording of a few frames could come to its end first.
        opened = std::make_unique<testsupport::OpenedArchive>(Small(200));
        QVERIFY2(opened->ok(), qPrintable(opened->problem()));
        window = &opened->window;
    }
    // The stopped row goes through play as well, so it checks that the items come back after play
    // and not just that they were enabled on opening.
    if (when == QStringLiteral("playing") || when == QStringLiteral("stopped"))
        QVERIFY(testsupport::Click(*window, QStringLiteral("RRevBut")));
    if (when == QStringLiteral("stopped"))
        QVERIFY(testsupport::Click(*window, QStringLiteral("StopBut")));
    if (when == QStringLiteral("closed")) {
        ModalAnswers answers;
        answers.reject(); // the data file dialog cancelled: the archive stays closed
        QVERIFY(testsupport::Trigger(*window, "DatFileSelect"));
        QVERIFY2(answers.finished(), qPrintable(answers.problems()));
    }
    // The items that mark, open, save or report need a recording that is open and not playing.
    // QVERIFY2 prints the name, as the loop gives the same line number for each of them.
    for (const char *name :
         {"AddMarkItem", "MarkStartItem", "MarkEndItem", "OpenMarksItem", "SaveMarksItem", "ReportItem"})
        QVERIFY2(Find<QAction>(*window, QString::fromLatin1(name))->isEnabled() == enabled, name);
    // The list may be shown or hidden in each of these states, so its item stays outside the loop
    // and is expected enabled even with no recording.
    QVERIFY(Find<QAction>(*window, "MarksListItem")->isEnabled());
    // Play is ended before the window is destroyed at the end of the row.
    if (when == QStringLiteral("playing"))
        QVERIFY(testsupport::Click(*window, QStringLiteral("StopBut")));
}

void MarksWindowTest::pointMarkWithTheFilterOn()
{
    // Inputs 1, 2, 3, 1, 2, 3, …: with the filter on input 1, stepping to record 4 (input 2)
    // leaves record 3's frame on screen.
    testsupport::OpenedArchive opened(Small(9, 3));
    QVERIFY2(opened.ok(), qPrintable(opened.problem()));
    TViewer_Form &window = opened.window;
    // Turned on at record 0, which has input 1 and so passes the filter. Of the four steps that
    // follow, records 1 and 2 are filtered out, 3 is shown and 4 is filtered out again.
    TurnFilterOn(window, 1);
    Step(window, "R1But", 4);
    // The current record is already 4 while the picture is still that of 3. A mark built from
    // CurrentIndex would name the wrong frame, and the checks below would catch it.
    QCOMPARE(window.State().CurrentIndex, 4);
    QVERIFY(Activate(window));
    QVERIFY(testsupport::Trigger(window, "AddMarkItem"));
    QCOMPARE(window.Marks().Count(), 1);
    // This reference is done with before the second mark is added, since adding to the list may
    // move the marks it holds.
    const marks::Mark &mark = window.Marks().At(0);
    QCOMPARE(mark.kind, marks::Kind::Point);
    // With a single pair of files the number in the whole recording and the number in the pair are
    // the same. marksOnARecordingOfSeveralPairs() has the case where they part.
    QCOMPARE(mark.first.recordNumber, 3);
    QCOMPARE(mark.first.pairRecord, 3);
    QCOMPARE(mark.first.pairFile, QStringLiteral("sample.dat"));
    const samplegen::ArchiveRecord &record = opened.archive.records().at(3);
    QCOMPARE(mark.first.datOffset, record.datOffset);
    QCOMPARE(mark.first.frameSize, record.frameSize);
    QCOMPARE(mark.first.frameTime, record.frameTime);
    QCOMPARE(mark.first.input, 1);
    QCOMPARE(mark.first.system, record.systemNo);
    // The expected hash is worked out from the data file without the window's help, so the mark
    // must carry the digest of the stored frame bytes and not of the decoded picture.
    QCOMPARE(mark.first.sha256, FrameHash(opened.archive, 3));
    QCOMPARE(mark.title, QStringLiteral("Отметка 1"));
    QVERIFY(mark.note.isEmpty());
    QCOMPARE(beeps_, 0);

    // The key does the same; the second mark is numbered on.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_M, Qt::ControlModifier);
    // Still on record 4 with record 3 shown: a second mark of the same frame is accepted, not
    // dropped as a duplicate.
    QCOMPARE(window.Marks().Count(), 2);
    QCOMPARE(window.Marks().At(1).title, QStringLiteral("Отметка 2"));
    QVERIFY(window.Marks().Changed());
}

void MarksWindowTest::keys()
{
    // Each key through the focus widget, as a person types it; in the input field they are typed (a beep).
    testsupport::OpenedArchive opened(Small(6));
    QVERIFY2(opened.ok(), qPrintable(opened.problem()));
    TViewer_Form &window = opened.window;
    QVERIFY(Activate(window));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_M, Qt::ControlModifier);
    QCOMPARE(window.Marks().Count(), 1);
    // The first mark was taken on record 0. This step puts the start of the stretch on record 1,
    // and the two steps after it put the end on 1 + 2 = 3.
    Step(window, "R1But", 1);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_BracketLeft, Qt::ControlModifier);
    Step(window, "R1But", 2);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_BracketRight, Qt::ControlModifier);
    // Start and end together make one mark: one point and one stretch are two, not three.
    QCOMPARE(window.Marks().Count(), 2);
    QCOMPARE(window.Marks().At(1).kind, marks::Kind::Stretch);
    QCOMPARE(window.Marks().At(1).last.recordNumber, 3);
    // The same key shows the list and hides it again, so it is pressed twice and the visibility
    // checked after each press.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_L, Qt::ControlModifier);
    QVERIFY(PanelOf(window)->isVisible());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_L, Qt::ControlModifier);
    QVERIFY(!PanelOf(window)->isVisible());
    QCOMPARE(beeps_, 0);

    auto *field = Find<QLineEdit>(window, "InputEd");
    // A real click moves the focus into the field, and the focus is what decides whether these
    // keys are typed or run the menu.
    QTest::mouseClick(field, Qt::LeftButton);
    for (const Qt::Key key : {Qt::Key_M, Qt::Key_BracketLeft, Qt::Key_BracketRight, Qt::Key_L})
        QTest::keyClick(field, key, Qt::ControlModifier);
    // One beep for each of the four keys. The checks after it show that none of them also reached
    // the menu: no new mark, the list still hidden, the field's text unchanged.
    QCOMPARE(beeps_, 4);
    QCOMPARE(window.Marks().Count(), 2);
    QVERIFY(!PanelOf(window)->isVisible());
    QCOMPARE(field->text(), QStringLiteral("1"));
    // The marks were never saved, so closing asks about them. The answer has to be queued before
    // close(), because the box opens inside that call and would wait there.
    ModalAnswers closing;
    AnswerBox(closing, QMessageBox::No);
    window.close();
}

void MarksWindowTest::stretchWithTheFilterOn()
{
    testsupport::OpenedArchive opened(Small(12, 3));
    QVERIFY2(opened.ok(), qPrintable(opened.problem()));
    TViewer_Form &window = opened.window;
    // With three inputs, input 2 has records 1, 4, 7 and 10; the steps below are counted against
    // these.
    TurnFilterOn(window, 2);
    Step(window, "R1But", 8); // record 8 (input 3): record 7 (input 2) on screen
    QVERIFY(testsupport::Trigger(window, "MarkStartItem"));
    QCOMPARE(window.Marks().Count(), 0); // a start alone is no mark yet
    // Going left from 8 passes 7, 6, 5, 4, 3 and 2. Of these, 7 and 4 pass the filter, so 4 stays
    // on screen when the index gets to 2.
    Step(window, "L1But", 6);            // record 2: input 3 again; record 4 (input 2) was the last shown
    QCOMPARE(window.State().CurrentIndex, 2);
    // Cleared between start and end on purpose. The end must still be taken as input 2's record 4,
    // and the finished mark must still say that the filter was on.
    Find<QCheckBox>(window, "FiltrCB")->setChecked(false); // the stretch keeps the filter it started with
    QVERIFY(testsupport::Trigger(window, "MarkEndItem"));
    QCOMPARE(window.Marks().Count(), 1);
    const marks::Mark &mark = window.Marks().At(0);
    QCOMPARE(mark.kind, marks::Kind::Stretch);
    // The start was taken at 7 and the end at 4. In the mark first is the earlier record whichever
    // way the user went, and each hash has to move along with its own record.
    QCOMPARE(mark.first.recordNumber, 4); // ended before its start: swapped
    QCOMPARE(mark.last.recordNumber, 7);
    QCOMPARE(mark.first.sha256, FrameHash(opened.archive, 4));
    QCOMPARE(mark.last.sha256, FrameHash(opened.archive, 7));
    // The filter belongs to the stretch from its start on, so it reads as on with input 2 although
    // the box is now clear.
    QVERIFY(mark.filterOn);
    QCOMPARE(mark.filterInput, 2);

    // An end with no start waiting: a beep and nothing else.
    QVERIFY(testsupport::Trigger(window, "MarkEndItem"));
    // The earlier end used up the waiting start, so this one adds no mark and beeps once.
    QCOMPARE(window.Marks().Count(), 1);
    QCOMPARE(beeps_, 1);
}

void MarksWindowTest::failedFrameCannotBeMarked()
{
    samplegen::ArchiveOptions options = Small(4);
    // The damage is keyed by record number: record 2 is still in the index, but its bytes do not
    // decode as a picture.
    options.damage[2] = samplegen::FrameDamage::NotJpeg;
    testsupport::OpenedArchive opened(options);
    QVERIFY2(opened.ok(), qPrintable(opened.problem()));
    TViewer_Form &window = opened.window;
    Step(window, "R1But", 2); // record 2 fails; record 1's picture stays
    // The index moves on to the bad record although record 1's picture stays, so what is on screen
    // and the current record disagree. Marking is refused instead of choosing one of them.
    QCOMPARE(window.State().CurrentIndex, 2);
    QVERIFY(testsupport::Trigger(window, "AddMarkItem"));
    QVERIFY(testsupport::Trigger(window, "MarkStartItem"));
    QCOMPARE(window.Marks().Count(), 0);
    // One beep for each of the two refused commands; the start of a stretch is refused on a failed
    // frame just as a point mark is.
    QCOMPARE(beeps_, 2);
    // The refusal lasts no longer than the failed frame: the next record that decodes can be
    // marked at once, and the mark names 3.
    Step(window, "R1But", 1); // a good frame again
    QVERIFY(testsupport::Trigger(window, "AddMarkItem"));
    QCOMPARE(window.Marks().Count(), 1);
    QCOMPARE(window.Marks().At(0).first.recordNumber, 3);
}

void MarksWindowTest::listGoToEditDelete()
{
    testsupport::OpenedArchive opened(Small(12, 3));
    QVERIFY2(opened.ok(), qPrintable(opened.problem()));
    TViewer_Form &window = opened.window;
    window.show();
    // The double-click below goes to a position worked out from the row's rectangle, so the window
    // has to be on screen and laid out.
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    Step(window, "R1But", 2);
    QVERIFY(testsupport::Trigger(window, "AddMarkItem")); // record 2, input 3
    // Turned on while record 2, of input 3, is current. The stretch then starts at 3 and ends at
    // 6, both of input 1, and remembers this filter.
    TurnFilterOn(window, 1);
    Step(window, "R1But", 1); // record 3, input 1
    QVERIFY(testsupport::Trigger(window, "MarkStartItem"));
    Step(window, "R1But", 3); // record 6, input 1
    QVERIFY(testsupport::Trigger(window, "MarkEndItem"));
    // The filter is taken off and the position sent to the last record, 11, so going to the
    // stretch has to restore both by itself for the checks to pass.
    Find<QCheckBox>(window, "FiltrCB")->setChecked(false);
    Step(window, "RRewBut", 1);

    QVERIFY(testsupport::Trigger(window, "MarksListItem"));
    MarksPanel *panel = PanelOf(window);
    QVERIFY(panel->isVisible());
    QTableView *view = panel->View();
    QCOMPARE(view->model()->rowCount(), 2);
    // Rows follow the order in which the marks were made: row 0 is the point on record 2, and 2 %
    // 3 + 1 gives input 3.
    QCOMPARE(view->model()->index(0, MarksTableModel::InputColumn).data().toString(), QStringLiteral("3"));
    QCOMPARE(view->model()->index(1, MarksTableModel::TitleColumn).data().toString(),
             QStringLiteral("Отметка 2"));

    // Enter on the stretch: its first record, with its filter.
    panel->SetCurrentRow(1);
    // Enter is handled by the list, so the list has to hold the focus before the key is sent.
    view->setFocus();
    QTest::keyClick(view, Qt::Key_Return);
    QCOMPARE(window.State().CurrentIndex, 3);
    QVERIFY(Find<QCheckBox>(window, "FiltrCB")->isChecked());
    QCOMPARE(window.State().FilterInput, 1);
    // Double-click on the point mark: its record; the filter turns to its input.
    const QModelIndex point = view->model()->index(0, MarksTableModel::TimeColumn);
    // As the mouse sends it: a click, then the second press as a double-click.
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(point).center());
    QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(point).center());
    QCOMPARE(window.State().CurrentIndex, 2);
    // The stretch left the filter on input 1, under which record 2 would not be shown. Going to a
    // point therefore changes the filter's input to the mark's own, here 3.
    QCOMPARE(window.State().FilterInput, 3);
    // pixelColor() gives an invalid colour outside the image, so this fails when no picture is
    // shown after the jump.
    QVERIFY(window.ShownPicture().pixelColor(2, 2).isValid());
    QCOMPARE(beeps_, 0);

    // Edited in place: title and note.

    QVERIFY(view->model()->setData(view->model()->index(0, MarksTableModel::TitleColumn), "Машина"));
    QVERIFY(view->model()->setData(
        view->model()->index(0, MarksTableModel::NoteColumn),
        QStringLiteral("Въезжает слева, номер не виден полностью из-за бликов\nвторая")));
    QCOMPARE(window.Marks().At(0).title, QStringLiteral("Машина"));
    // The mark keeps the whole note with its line break; the shortening below is for display
    // alone.
    QVERIFY(window.Marks().At(0).note.endsWith(QStringLiteral("вторая")));
    // The cell stops after 40 characters at the end of a word and adds an ellipsis. The words from
    // «из-за» on, and the second line, are not shown.
    QCOMPARE(view->model()->index(0, MarksTableModel::NoteColumn).data().toString(),
             QStringLiteral("Въезжает слева, номер не виден полностью…")); // the start of its note

    // Del asks once; No keeps the mark, Yes removes it.
    panel->SetCurrentRow(0);
    {
        // These answers live in a block of their own, so the next question gets a fresh queue and
        // its own record of what was seen.
        ModalAnswers answers;
        AnswerBox(answers, QMessageBox::No);
        QTest::keyClick(view, Qt::Key_Delete);
        QVERIFY2(answers.finished(), qPrintable(answers.problems()));
        // The question names the title as just edited. value(0) gives an empty entry when no box
        // came up, so the comparison then fails instead of reading outside the list.
        QCOMPARE(answers.seen().value(0).text, QStringLiteral("Удалить отметку «Машина»?"));
    }
    QCOMPARE(window.Marks().Count(), 2);
    {
        ModalAnswers answers;
        AnswerBox(answers, QMessageBox::Yes);
        QTest::keyClick(view, Qt::Key_Delete);
        QVERIFY2(answers.finished(), qPrintable(answers.problems()));
    }
    QCOMPARE(window.Marks().Count(), 1);
    // The kind tells which of the two went: the point in row 0 was removed and the stretch behind
    // it stayed.
    QCOMPARE(window.Marks().At(0).kind, marks::Kind::Stretch);
    QCOMPARE(view->model()->rowCount(), 1);
    QVERIFY(window.Marks().Changed()); // removing is a change
    // Nothing asked on closing in this test.
    ModalAnswers closing;
    AnswerBox(closing, QMessageBox::No);
    window.close();
}

void MarksWindowTest::saveAndOpen()
{
    testsupport::OpenedArchive opened(Small(10, 2));
    QVERIFY2(opened.ok(), qPrintable(opened.problem()));
    TViewer_Form &window = opened.window;
    Step(window, "R1But", 3);
    QVERIFY(testsupport::Trigger(window, "AddMarkItem"));
    // The stretch starts on the record the point mark is on, 3, and ends four steps later on 7, so
    // the file will hold one mark of each kind.
    QVERIFY(testsupport::Trigger(window, "MarkStartItem"));
    Step(window, "R1But", 4);
    QVERIFY(testsupport::Trigger(window, "MarkEndItem"));
    // A copy taken before saving; it is the measure for what is read from the file and for what
    // the second window shows.
    const std::vector<marks::Mark> made = window.Marks().Items();

    const QString path = opened.archive.path(QStringLiteral("case.marks.json"));
    QCOMPARE(SaveTo(window, path), QString());
    // Saving clears the changed state, and that state decides whether closing asks its question.
    QVERIFY(!window.Marks().Changed());
    // Read back with the file reader directly, not through a window, so a fault in writing is not
    // hidden by the window's own opening code.
    const CaseFile saved = ReadMarksFile(path);
    QCOMPARE(saved.marks, made);
    // The case file also describes the recording by name and size, the data file first and the
    // index second, in that order.
    QCOMPARE(saved.files.size(), std::size_t(2));
    QCOMPARE(saved.files[0].name, QStringLiteral("sample.dat"));
    QCOMPARE(saved.files[0].size, QFileInfo(opened.archive.datPath()).size());
    QCOMPARE(saved.files[1].name, QStringLiteral("sample.IND"));
    QCOMPARE(saved.files[1].size, QFileInfo(opened.archive.indPath()).size());

    // Opened in another window on the same recording: the same marks, all matching, nothing asked.
    testsupport::OpenedArchive again(Small(10, 2));
    // A second recording made from the same options. The marks match on it because the generator
    // writes the same frames again; a hash taken on one holds for the other.
    QVERIFY2(again.ok(), qPrintable(again.problem()));
    {
        ModalAnswers answers;
        answers.acceptFile(path);
        QVERIFY(testsupport::Trigger(again.window, "OpenMarksItem"));
        QVERIFY2(answers.finished(), qPrintable(answers.problems()));
        // The file dialog is the one dialog seen. With a mark that did not match, the box about it
        // would have been the second.
        QCOMPARE(answers.seen().size(), 1);
    }
    QCOMPARE(again.window.Marks().Items(), made);
    // Marks just opened are the same as those in the file, so they do not count as changed and
    // closing would ask nothing.
    QVERIFY(!again.window.Marks().Changed());
    // Opening a case file also shows the list, and the menu item's check mark follows.
    QVERIFY(Find<QAction>(again.window, "MarksListItem")->isChecked());

    // A malformed file: an error box naming line and column; the marks stay as they were.
    QFile cut(path);
    // ReadWrite keeps the contents; WriteOnly alone would empty the file and leave nothing to cut
    // in half.
    QVERIFY(cut.open(QIODevice::ReadWrite));
    QVERIFY(cut.resize(cut.size() / 2));
    cut.close();
    {
        ModalAnswers answers;
        // Answers are used up in the order they are queued: first the file dialog, then the error
        // box that comes after it.
        answers.acceptFile(path).closeBox();
        QVERIFY(testsupport::Trigger(again.window, "OpenMarksItem"));
        QVERIFY2(answers.finished(), qPrintable(answers.problems()));
        // boxes() holds the message boxes without the file dialog, so index 0 is the error. seen()
        // counts both kinds.
        const QString text = answers.boxes().value(0).text;
        QVERIFY2(text.startsWith(QStringLiteral("Файл отметок case.marks.json: строка ")), qPrintable(text));
        QVERIFY2(text.contains(QStringLiteral("обрывается")), qPrintable(text));
    }
    // A file that fails to read replaces nothing: the marks opened before it are still there in
    // full.
    QCOMPARE(again.window.Marks().Items(), made);
}

void MarksWindowTest::mismatchingCaseFile_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<int>("expectedMatch");
    // The four rows come down to two outcomes. If the recording still has that record but its
    // frame is not the same, the mark differs; if the pair or the record is not there at all, it
    // is missing.
    QTest::newRow("changed hash") << "hash" << int(marks::Match::Differs);
    QTest::newRow("record cut off the index") << "cut" << int(marks::Match::Missing);
    QTest::newRow("another recording") << "other" << int(marks::Match::Missing);
    QTest::newRow("frame moved in the data file") << "offset" << int(marks::Match::Differs);
}

void MarksWindowTest::mismatchingCaseFile()
{
    QFETCH(QString, change);
    QFETCH(int, expectedMatch);
    testsupport::OpenedArchive opened(Small(10));
    QVERIFY2(opened.ok(), qPrintable(opened.problem()));
    TViewer_Form &window = opened.window;
    Step(window, "R1But", 1);
    QVERIFY(testsupport::Trigger(window, "AddMarkItem")); // record 1: stays matching
    // From record 1 to 8. The first mark is the control: none of the changes below touch record 1,
    // so it has to go on matching.
    Step(window, "R1But", 7);
    QVERIFY(testsupport::Trigger(window, "AddMarkItem")); // record 8: the one changed
    const QString path = opened.archive.path(QStringLiteral("case.marks.json"));
    QCOMPARE(SaveTo(window, path), QString());
    CaseFile file = ReadMarksFile(path);
    // A reference into the list read from the file. It stays good to the end of the test because
    // marks are edited in place and none are added or removed.
    marks::MarkFrame &changed = file.marks[1].first;
    // One hex digit is swapped for another, so the hash keeps its length and form. The file still
    // reads, and the difference shows up in matching and not as a malformed file.
    if (change == QStringLiteral("hash"))
        changed.sha256[5] = changed.sha256[5] == u'0' ? u'1' : u'0';
    else if (change == QStringLiteral("other"))
        changed.pairFile = QStringLiteral("other.dat");
    // For a point mark first and last are the same frame, so the edit is copied over to keep the
    // two equal in the file.
    file.marks[1].last = changed;
    WriteMarksFile(path, file, true, {});
    if (change == QStringLiteral("cut")) {
        std::vector<samplegen::ArchiveRecord> records = opened.archive.records();
        // Keeps records 0 to 7, so number 8 is no longer in the index while 1 is still in place.
        records.resize(8);
        QVERIFY(opened.archive.rewriteIndex(records));
    } else if (change == QStringLiteral("offset")) {
        std::vector<samplegen::ArchiveRecord> records = opened.archive.records();
        // Index entry 8 now leads to the frame that was number 7 and the other way round. The
        // record still exists, but its offset and its bytes are not those in the mark.
        std::swap(records[8], records[7]);
        QVERIFY(opened.archive.rewriteIndex(records));
    }

    {
        ModalAnswers answers; // saved: no question before the file dialog
        answers.acceptFile(path).closeBox();
        QVERIFY(testsupport::Trigger(window, "OpenMarksItem"));
        QVERIFY2(answers.finished(), qPrintable(answers.problems()));
        // The file dialog and then the mismatch box. The box is checked by object name, so an
        // error box about reading the file would not pass for it.
        QCOMPARE(answers.seen().size(), 2);
        QCOMPARE(answers.seen().at(1).objectName, QStringLiteral("MarksMismatchBox"));
        // The counts are for the whole file: of its two marks one matches, so either the differing
        // or the missing count is 1 and the other 0.
        QVERIFY2(answers.seen().at(1).text.contains(expectedMatch == int(marks::Match::Differs)
                                                        ? QStringLiteral("кадр другой — 1, кадра нет — 0")
                                                        : QStringLiteral("кадр другой — 0, кадра нет — 1")),
                 qPrintable(answers.seen().at(1).text));
    }
    QCOMPARE(window.Marks().Count(), 2);
    QCOMPARE(window.Marks().At(0).match, marks::Match::Matches);
    QCOMPARE(int(window.Marks().At(1).match), expectedMatch);
    // A mark that does not match keeps the data from the file, even the altered hash or pair name;
    // it is never corrected to fit the recording that is open.
    QCOMPARE(window.Marks().At(1).first, changed); // listed as read, never moved
    const QAbstractItemModel *model = PanelOf(window)->View()->model();
    // A matching row sets no text colour of its own, so the model returns an empty QVariant and
    // the view uses its usual colour. The mismatching row is coloured in more than one column.
    QCOMPARE(model->index(0, 0).data(Qt::ForegroundRole), QVariant());
    QCOMPARE(model->index(1, 0).data(Qt::ForegroundRole).value<QColor>(), MarksTableModel::kMismatch);
    QCOMPARE(model->index(1, 2).data(Qt::ForegroundRole).value<QColor>(), MarksTableModel::kMismatch);
}

void MarksWindowTest::questionOnClose_data()
{
    QTest::addColumn<QString>("marks"); // none, saved, changed
    QTest::addColumn<int>("answer");    // the button, when asked
    QTest::addColumn<bool>("asked");
    QTest::addColumn<bool>("closes");
    QTest::addColumn<bool>("savedFile");
    // The answer 0 is never used in the rows where nothing is asked; it only fills the column.
    QTest::newRow("no marks: nothing asked") << "none" << 0 << false << true << false;
    QTest::newRow("marks saved: nothing asked") << "saved" << 0 << false << true << false;
    QTest::newRow("changed, Отмена") << "changed" << int(QMessageBox::Cancel) << true << false << false;
    QTest::newRow("changed, Нет") << "changed" << int(QMessageBox::No) << true << true << false;
    QTest::newRow("changed, Да") << "changed" << int(QMessageBox::Yes) << true << true << true;
}

void MarksWindowTest::questionOnClose()
{
    QFETCH(QString, marks);
    QFETCH(int, answer);
    QFETCH(bool, asked);
    QFETCH(bool, closes);
    QFETCH(bool, savedFile);
    testsupport::OpenedArchive opened(Small(5));
    QVERIFY2(opened.ok(), qPrintable(opened.problem()));
    TViewer_Form &window = opened.window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // A different name from the file saved beforehand, so that this one existing at the end proves
    // a save made during the close.
    const QString path = opened.archive.path(QStringLiteral("closing.marks.json"));
    if (marks != QStringLiteral("none")) {
        QVERIFY(testsupport::Trigger(window, "AddMarkItem"));
        if (marks == QStringLiteral("saved"))
            QCOMPARE(SaveTo(window, opened.archive.path(QStringLiteral("first.marks.json"))), QString());
    }
    ModalAnswers answers;
    // An answer is queued only where a question is due. In the other rows the queue is empty, and
    // the count of dialogs seen has to be 0.
    if (asked) {
        AnswerBox(answers, QMessageBox::StandardButton(answer));
        // After Да comes a file dialog, still inside close(), so its path has to be waiting in the
        // queue too.
        if (savedFile)
            answers.acceptFile(path);
    }
    window.close();
    QVERIFY2(answers.finished(), qPrintable(answers.problems()));
    // Two dialogs for Да (the question and the file dialog), one for Отмена or Нет, none where
    // nothing is asked.
    QCOMPARE(answers.seen().size(), asked ? (savedFile ? 2 : 1) : 0);
    if (asked) {
        const ModalAnswers::Seen &box = answers.seen().at(0);
        QCOMPARE(box.objectName, QStringLiteral("SaveMarksBox"));
        QCOMPARE(box.text, QStringLiteral("Сохранить отметки?"));
    }
    // Отмена has to keep the window on screen, and the other answers have to let it go.
    QCOMPARE(window.isVisible(), !closes);
    QCOMPARE(QFileInfo::exists(path), savedFile);
    if (savedFile)
        QCOMPARE(ReadMarksFile(path).marks, window.Marks().Items());
}

void MarksWindowTest::questionOnOpeningAnotherArchive()
{
    testsupport::OpenedArchive opened(Small(5));
    QVERIFY2(opened.ok(), qPrintable(opened.problem()));
    TViewer_Form &window = opened.window;
    QVERIFY(testsupport::Trigger(window, "AddMarkItem"));
    {
        // Отмена: no file dialog, the archive and the marks stay.
        ModalAnswers answers;
        AnswerBox(answers, QMessageBox::Cancel);
        QVERIFY(testsupport::Trigger(window, "DatFileSelect"));
        QVERIFY2(answers.finished(), qPrintable(answers.problems()));
        QCOMPARE(answers.seen().size(), 1);
        QCOMPARE(answers.seen().at(0).text, QStringLiteral("Сохранить отметки?"));
    }
    // The question comes before the old recording is closed. Were it asked later, Отмена would
    // leave the window with nothing open.
    QVERIFY(window.State().IndStream.isOpen());
    QCOMPARE(window.Marks().Count(), 1);
    {
        // Нет: the other archive opens, asked once, and the marks were the old recording's.
        TempArchive other(Small(3), QStringLiteral("other"));
        // The new recording is made under another name, so the mark taken on it below can be told
        // from one that still points at the old files.
        QVERIFY2(other.ok(), qPrintable(other.error()));
        ModalAnswers answers;
        AnswerBox(answers, QMessageBox::No);
        // Opening asks for the data file first and for the index second; the answers are queued in
        // that order.
        answers.acceptFile(other.datPath()).acceptFile(other.indPath());
        QVERIFY(testsupport::Trigger(window, "DatFileSelect"));
        QVERIFY2(answers.finished(), qPrintable(answers.problems()));
        // Three dialogs are answered here, but just one of them is a message box: the question is
        // not repeated between the two file dialogs.
        QCOMPARE(answers.boxes().size(), 1);
        QCOMPARE(window.State().DatFileName, other.datPath());
        QCOMPARE(window.Marks().Count(), 0);
        // The new recording starts with an empty list that counts as unchanged, although the old
        // marks were dropped without saving.
        QVERIFY(!window.Marks().Changed());
        // The new recording's frame on screen is marked at once.
        QVERIFY(testsupport::Trigger(window, "AddMarkItem"));
        QCOMPARE(window.Marks().At(0).first.pairFile, QStringLiteral("other.dat"));
        QCOMPARE(beeps_, 0);
        AnswerBox(answers, QMessageBox::No); // asked again when the window goes
        window.close();
        QVERIFY2(answers.finished(), qPrintable(answers.problems()));
    }
}

void MarksWindowTest::stripLayer()
{
    testsupport::OpenedArchive opened(Small(10, 2));
    QVERIFY2(opened.ok(), qPrintable(opened.problem()));
    TViewer_Form &window = opened.window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QVERIFY(testsupport::Trigger(window, "TimelineItem"));
    auto *strip = Find<TimeLine>(window, "TimeLine");
    // The strip is built in the background, so the test waits until it is done before it reads
    // positions or pixels from it.
    QTRY_VERIFY(!strip->Building());
    Step(window, "R1But", 2);
    QVERIFY(testsupport::Trigger(window, "AddMarkItem")); // record 2, input 1
    TurnFilterOn(window, 2);
    Step(window, "R1But", 3); // record 5, input 2
    QVERIFY(testsupport::Trigger(window, "MarkStartItem"));
    Step(window, "R1But", 4); // record 9
    Find<QCheckBox>(window, "FiltrCB")->setChecked(false);
    Step(window, "LRewBut", 1); // the current record's blue line away from the marks
    QTRY_VERIFY(!strip->Building());
    // Taken while the stretch has a start and no end, so it shows the point mark but no band. This
    // picture is the ground the band's colour is worked out from.
    const QImage withoutBand = testsupport::Grab(*strip);
    // Back to the last record, 9, which has input 2, to end the stretch there. Then to the first
    // again, so that the current record's line stands in the same place in both pictures.
    Step(window, "RRewBut", 1);
    QVERIFY(testsupport::Trigger(window, "MarkEndItem")); // record 9; the stretch keeps input 2's filter
    Step(window, "LRewBut", 1);
    QTRY_VERIFY(!strip->Building());

    // The layer keeps the order of the marks: entry 0 is the point and entry 1 the stretch.
    const std::vector<StripMarker> &layer = strip->Layer(QStringLiteral("marks"));
    QCOMPARE(layer.size(), std::size_t(2));
    const QImage image = testsupport::Grab(*strip);
    const QColor violet(0x6A, 0x1B, 0x9A);
    // The point: a 1-px violet line over the lanes, and its flag in the ruler above them.
    const int x = strip->XOfKey(layer[0].fromKey);
    QVERIFY(x > 0);
    const int laneY = strip->LaneTop(0) + 3;
    QCOMPARE(image.pixelColor(x, laneY), violet);
    // Two pixels to the right the lane is not violet, which shows the line is thin; at the same x
    // the ruler is violet, because the flag there is wider than the line.
    QVERIFY(image.pixelColor(x + 2, laneY) != violet);
    QCOMPARE(image.pixelColor(x + 2, TimeLine::kRulerHeight - 4), violet);
    // The stretch: a band over input 2's lane only, violet at 30 % over what the lane shows.
    const int middle = (strip->XOfKey(layer[1].fromKey) + strip->XOfKey(layer[1].toKey)) / 2;
    // Lanes count from 0, so input 2 is lane 1. The same pixel is read from both pictures, before
    // the band and after it.
    const QColor under = withoutBand.pixelColor(middle, strip->LaneTop(1) + 3);
    const QColor band = image.pixelColor(middle, strip->LaneTop(1) + 3);
    // Mixes one colour channel at 30 %. Over white, for example, violet's red 0x6A = 106 gives 0.3
    // * 106 + 0.7 * 255 = 210.3, rounded to 210. The margin of 2 allows for the painter's own
    // rounding.
    const auto blended = [&](int over, int base) { return qRound(0.3 * over + 0.7 * base); };
    QVERIFY2(std::abs(band.red() - blended(violet.red(), under.red())) <= 2 &&
                 std::abs(band.green() - blended(violet.green(), under.green())) <= 2 &&
                 std::abs(band.blue() - blended(violet.blue(), under.blue())) <= 2,
             qPrintable(band.name()));
    QCOMPARE(image.pixelColor(middle, strip->LaneTop(0) + 3),
             withoutBand.pixelColor(middle, strip->LaneTop(0) + 3)); // input 1's lane untouched
    // The tooltip names the mark.
    QVERIFY2(strip->MarkersAt(QPoint(x, laneY)).startsWith(QStringLiteral("Отметка 1\n")),
             qPrintable(strip->MarkersAt(QPoint(x, laneY))));
    QVERIFY(
        strip->MarkersAt(QPoint(middle, strip->LaneTop(1) + 3)).startsWith(QStringLiteral("Отметка 2\n")));
    // The tooltip follows the lane as the band does: at the same x but on input 1's lane it has
    // nothing to say about a stretch filtered to input 2.
    QVERIFY(strip->MarkersAt(QPoint(middle, strip->LaneTop(0) + 3)).isEmpty());
    ModalAnswers closing;
    AnswerBox(closing, QMessageBox::No);
    window.close();
}

void MarksWindowTest::hiddenPanelLeavesTheWindowAsItWas()
{
    testsupport::OpenedArchive opened(Small(5));
    QVERIFY2(opened.ok(), qPrintable(opened.problem()));
    TViewer_Form &window = opened.window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    auto *picture = Find<QWidget>(window, "Image_Panel");
    // Position and picture are both kept: the layout could return to its old numbers while
    // something is still painted differently.
    const QRect before = picture->geometry();
    const QImage untouched = window.grab().toImage();
    QVERIFY(testsupport::Trigger(window, "MarksListItem"));
    QTRY_VERIFY(PanelOf(window)->isVisible());
    // The panel takes its fixed width from the picture and does not widen the window. The layout
    // settles in the event loop, hence the retrying checks.
    QTRY_COMPARE(picture->width(), before.width() - MarksPanel::kWidth);
    // QRect::right() is the last column inside the rectangle, so + 1 is the next one: the panel
    // starts right beside the picture with no gap and no overlap.
    QCOMPARE(PanelOf(window)->geometry().left(), picture->geometry().right() + 1);
    QVERIFY(testsupport::Trigger(window, "MarksListItem"));
    QTRY_COMPARE(picture->geometry(), before);
    // Compared pixel by pixel over the whole window, so a leftover border or a shifted button
    // fails the test too.
    QCOMPARE(window.grab().toImage(), untouched);
    // The panel spans the picture's height, not the control panel's.
    QCOMPARE(Find<QWidget>(window, "ControlPanel")->width(), window.centralWidget()->width());
}

void MarksWindowTest::reportThroughTheWindow()
{
    testsupport::OpenedArchive opened(Small(10, 2));
    QVERIFY2(opened.ok(), qPrintable(opened.problem()));
    TViewer_Form &window = opened.window;
    Step(window, "R1But", 1);
    QVERIFY(testsupport::Trigger(window, "AddMarkItem")); // record 1
    // With two inputs, input 2 has the odd records, so the stretch from 3 to 7 covers five records
    // of which three pass the filter.
    TurnFilterOn(window, 2);
    Step(window, "R1But", 2); // record 3
    QVERIFY(testsupport::Trigger(window, "MarkStartItem"));
    Step(window, "R1But", 4); // record 7
    QVERIFY(testsupport::Trigger(window, "MarkEndItem"));
    const QString target = opened.archive.path(QStringLiteral("case.html"));
    QString doneText;
    {
        ModalAnswers answers;
        // Fills in the report dialog by the object names of its fields; renaming one makes
        // findChild() return null and the test crash here. The box that tells of the finished
        // report is answered by the closeBox() queued after it.
        answers.handle([&](QDialog &dialog) {
            dialog.findChild<QLineEdit *>(QStringLiteral("CaseNumberEd"))->setText(QStringLiteral("7/2027"));
            dialog.findChild<QLineEdit *>(QStringLiteral("ExaminerEd"))->setText(QStringLiteral("Петров"));
            dialog.findChild<QPlainTextEdit *>(QStringLiteral("ReportNoteEd"))
                ->setPlainText(QStringLiteral("Ночь"));
            dialog.findChild<QLineEdit *>(QStringLiteral("ReportTargetEd"))->setText(target);
            dialog.accept();
        });
        answers.closeBox();
        QVERIFY(testsupport::Trigger(window, "ReportItem"));
        QVERIFY2(answers.finished(), qPrintable(answers.problems()));
        QCOMPARE(answers.seen().at(1).objectName, QStringLiteral("ReportDoneBox"));
        // Kept outside the block, because the text is compared once the hash has been worked out
        // independently.
        doneText = answers.seen().at(1).text;
    }
    QProcess sum;
    // The sum comes from a separate program reading the finished file, so the hash shown to the
    // user must be that of the file on disk. Where sha256sum is not installed, the wait fails and
    // so does the test.
    sum.start(QStringLiteral("sha256sum"), {target});
    QVERIFY(sum.waitForFinished(30000));
    // The tool prints the digest, then spaces and the file name; the part before the first space
    // is the digest.
    const QString hash = QString::fromLatin1(sum.readAllStandardOutput()).section(u' ', 0, 0);
    QVERIFY2(doneText.endsWith(QStringLiteral("SHA-256 отчёта: ") + hash), qPrintable(doneText));

    QFile report(target);
    QVERIFY(report.open(QIODevice::ReadOnly));
    const QByteArray html = report.readAll();
    const QByteArray open = "<script type=\"application/json\" id=\"datview-report\">";
    // Points just past the opening tag, so the text from here to the next closing tag is the JSON
    // alone.
    const qsizetype from = html.indexOf(open) + open.size();
    const QJsonObject block =
        QJsonDocument::fromJson(html.mid(from, html.indexOf("</script>", from) - from)).object();
    QCOMPARE(block["case"]["number"].toString(), QStringLiteral("7/2027"));
    QCOMPARE(block["case"]["examiner"].toString(), QStringLiteral("Петров"));
    QCOMPARE(block["case"]["note"].toString(), QStringLiteral("Ночь"));
    const QJsonArray found = block["marks"].toArray();
    QCOMPARE(found.size(), 2);
    QCOMPARE(found[1]["filter"]["input"].toInt(), 2);
    QCOMPARE(found[1]["inputRecords"].toInt(), 3); // records 3, 5, 7
    int compared = 0;
    for (const QJsonValue mark : found) {
        const QJsonObject images = mark["images"].toObject();
        // A key under "images" is also the name of the mark's field with that frame's data, so the
        // same role gives both the image's id and its record number.
        for (const QString &role : images.keys()) {
            const QByteArray tag = "<img id=\"" + images[role].toString().toUtf8() + "\"";
            const QByteArray source = "src=\"data:image/jpeg;base64,";
            // The image's tag is found by its id first, then the first data source after it; from
            // there the Base64 text runs to the closing quote.
            const qsizetype at = html.indexOf(source, html.indexOf(tag)) + source.size();
            const QByteArray embedded = QByteArray::fromBase64(html.mid(at, html.indexOf('"', at) - at));
            const qint64 record = mark[role]["record"].toInteger();
            const samplegen::ArchiveRecord &r = opened.archive.records().at(std::size_t(record));
            QFile data(opened.archive.datPath());
            QVERIFY(data.open(QIODevice::ReadOnly) && data.seek(r.datOffset));
            // The embedded picture must equal the stored frame byte for byte, so a report that
            // decoded and compressed it again would fail even if it looked the same.
            QCOMPARE(embedded, data.read(r.frameSize));
            ++compared;
        }
    }
    // One image for the point and two for the ends of the stretch. Without this count the loops
    // could find nothing and the test would still pass.
    QCOMPARE(compared, 3);

    // The target exists now: asked once; Нет leaves it as it was.
    {
        ModalAnswers answers;
        answers.handle([&](QDialog &dialog) {
            dialog.findChild<QLineEdit *>(QStringLiteral("ReportTargetEd"))->setText(target);
            dialog.accept();
        });
        // The target already exists, so a second box asks before replacing it; it is told from the
        // earlier one by its object name.
        AnswerBox(answers, QMessageBox::No);
        QVERIFY(testsupport::Trigger(window, "ReportItem"));
        QVERIFY2(answers.finished(), qPrintable(answers.problems()));
        QCOMPARE(answers.seen().at(1).objectName, QStringLiteral("ReplaceReportBox"));
    }
    report.seek(0);
    QCOMPARE(report.readAll(), html);
}

void MarksWindowTest::caseFileOfAHundredThousandMarks()
{
    // The most a case file may hold: read, matched, listed and drawn on the strip.
    testsupport::OpenedArchive opened(Small(10));
    QVERIFY2(opened.ok(), qPrintable(opened.problem()));
    TViewer_Form &window = opened.window;
    Step(window, "R1But", 3);
    // One real mark, taken on record 3, is the pattern for the whole large file.
    QVERIFY(testsupport::Trigger(window, "AddMarkItem"));
    const QString path = opened.archive.path(QStringLiteral("many.marks.json"));
    QCOMPARE(SaveTo(window, path), QString());
    CaseFile file = ReadMarksFile(path);
    file.marks.assign(kMostMarks, file.marks.front());
    WriteMarksFile(path, file, true, {});
    // The strip is shown before the file is opened, so the marks have to be put on it as well as
    // in the list.
    QVERIFY(testsupport::Trigger(window, "TimelineItem"));
    {
        ModalAnswers answers;
        answers.acceptFile(path);
        QVERIFY(testsupport::Trigger(window, "OpenMarksItem"));
        QVERIFY2(answers.finished(), qPrintable(answers.problems()));
    }
    QCOMPARE(window.Marks().Count(), kMostMarks);
    // The last mark is a copy of one taken on this very recording, so it must match too; matching
    // may not stop part of the way through.
    QCOMPARE(window.Marks().At(kMostMarks - 1).match, marks::Match::Matches);
    QCOMPARE(PanelOf(window)->View()->model()->rowCount(), kMostMarks);
    // The strip gets one marker for each mark, even when they all lie on the same record; they are
    // not merged in the layer.
    QCOMPARE(Find<TimeLine>(window, "TimeLine")->Layer(QStringLiteral("marks")).size(),
             std::size_t(kMostMarks));
    // Grabbing the window paints it, so the list and the strip are drawn once with the full load.
    QVERIFY(!testsupport::Grab(window).isNull());
}

void MarksWindowTest::marksOnARecordingOfSeveralPairs()
{
    // Three pairs of four records in a folder: a mark names its own pair and its record there.
    QTemporaryDir dir;
    samplegen::ArchiveOptions options = Small(12);
    // The generator takes a std::string path, so the folder's name is converted with encodeName(),
    // which uses the file system's encoding.
    samplegen::WritePairs(QFile::encodeName(dir.path()).toStdString(), "rec", options, 3);
    TViewer_Form window;
    window.OpenRecording({dir.path()});
    // The three pairs are opened as one recording whose records are numbered through from 0 to 11.
    QCOMPARE(window.State().Archive().Count(), 12);
    Step(window, "R1But", 9);
    QVERIFY(testsupport::Trigger(window, "AddMarkItem"));
    const marks::MarkFrame &frame = window.Marks().At(0).first;
    // Two pairs of four come first, so record 9 of the whole is 9 - 8 = 1 in the third pair. Pair
    // files are numbered from 1, records from 0.
    QCOMPARE(frame.pairFile, QStringLiteral("rec_03.dat"));
    QCOMPARE(frame.pairRecord, 1);
    QCOMPARE(frame.recordNumber, 9);
    // The case file lies in the same folder as the pairs, so the folder opened again further down
    // contains it too.
    const QString path = dir.filePath(QStringLiteral("day.marks.json"));
    QCOMPARE(SaveTo(window, path), QString());
    // Read back on the same recording: matched, and going to it reaches record 9 of the whole.
    Step(window, "LRewBut", 1);
    {
        ModalAnswers answers;
        answers.acceptFile(path);
        QVERIFY(testsupport::Trigger(window, "OpenMarksItem"));
        QVERIFY2(answers.finished(), qPrintable(answers.problems()));
    }
    QCOMPARE(window.Marks().At(0).match, marks::Match::Matches);
    QVERIFY(testsupport::Trigger(window, "MarksListItem"));
    PanelOf(window)->SetCurrentRow(0);
    QTest::keyClick(PanelOf(window)->View(), Qt::Key_Return);
    // The way back from the mark: record 1 of the third pair has to become 9 again, not record 1
    // of the whole.
    QCOMPARE(window.State().CurrentIndex, 9);
    // A changed mark, then the folder opened again: asked once; Отмена keeps all as it was.
    QVERIFY(testsupport::Trigger(window, "AddMarkItem"));
    {
        ModalAnswers answers;
        AnswerBox(answers, QMessageBox::Cancel);
        // Opening by path has to ask about changed marks just as opening through the menu does.
        window.OpenRecording({dir.path()});
        QVERIFY2(answers.finished(), qPrintable(answers.problems()));
        QCOMPARE(answers.seen().value(0).text, QStringLiteral("Сохранить отметки?"));
    }
    // The mark read from the file and the one just added, with the position unchanged: the
    // cancelled opening has touched neither.
    QCOMPARE(window.Marks().Count(), 2);
    QCOMPARE(window.State().CurrentIndex, 9);
    ModalAnswers closing;
    AnswerBox(closing, QMessageBox::No);
    window.close();
}

// Supplies the program's main() for the test class. The .moc include after it is needed because a
// class with Q_OBJECT is defined in a .cpp file, and its generated code has to be compiled along
// with it.
DATVIEW_VIEWER_TEST_MAIN(MarksWindowTest)
#include "marks_window_test.moc"
