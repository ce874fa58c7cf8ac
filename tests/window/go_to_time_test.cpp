// The menu "Переход" and going to a time through the real window: the menu's
// items and states, the dialog's field and prefill, where the search lands,
// the filter's look ahead, reported errors, and a time in a daylight-saving gap.
#include "testing/TestSupport.h"
#include "window/Beep.h"
#include "window/Unit1.h"

#include <QAction>
#include <QCheckBox>
#include <QClipboard>
#include <QDateTimeEdit>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>

#include <cmath>
#include <ctime>
#include <limits>
#include <vector>

using testsupport::Find;
using testsupport::ModalAnswers;
using testsupport::TempArchive;

namespace {

// Stamps count days with the time of day as the fraction. 2004-03-05 is day 38051, 23 days before
// the 38074 that the daylight-saving test checks against QDate.
constexpr double March5th2004 = 38051; // days from 1899-12-30
constexpr double Nan = std::numeric_limits<double>::quiet_NaN();

// Builds a record stamp from a clock time: the seconds since midnight divided by 86400 become the
// fraction of the day. At(14, 0, 0) is 38051 + 50400 / 86400, about 38051.58333. Most whole
// seconds have no exact binary fraction; near this value a double resolves about 0.6 microseconds,
// so a stamp "exactly" on a second may be off by that much.
double At(int h, int m, int s, double day = March5th2004)
{
    return day + (h * 3600.0 + m * 60.0 + s) / 86400.0;
}

// The same clock time as the dialog's field holds it. The default day must stay the day of
// March5th2004, or the stamps and the times searched for drift apart. UTC has no skipped hours, so
// every clock reading is a valid value here, even one the local zone lacks.
QDateTime Fields(int h, int m, int s, QDate day = QDate(2004, 3, 5))
{
    return QDateTime(day, QTime(h, m, s), Qt::UTC);
}

// Small sound frames, for archives whose stamps a test writes.
samplegen::ArchiveOptions StampedOptions(int frames)
{
    // The frame count is also the record count the tests rely on: the callers pass the number of
    // stamps, so each record gets one. The small picture size only keeps the archive light.
    samplegen::ArchiveOptions options;
    options.frames = frames;
    options.width = 64;
    options.height = 48;
    return options;
}

// Gives the archive's records these stamps and inputs (1 where none is given).
void WriteStamps(TempArchive &archive, const std::vector<double> &stamps, const std::vector<int> &inputs)
{
    std::vector<samplegen::ArchiveRecord> records = archive.records();
    for (std::size_t i = 0; i < records.size(); ++i) {
        records[i].frameTime = stamps[i];
        records[i].inputNo = i < inputs.size() ? inputs[i] : 1;
    }
    archive.rewriteIndex(records);
}

// An archive whose records carry these stamps, not yet open.
struct StampedArchive {
    TempArchive archive;
    explicit StampedArchive(const std::vector<double> &stamps) : archive(StampedOptions(int(stamps.size())))
    {
        // An archive that could not be made is left alone, so the test can still check ok() and
        // report the archive's own error.
        if (archive.ok())
            WriteStamps(archive, stamps, {});
    }
};

// An archive of these stamps open in a window; then, if given, sets the window up before it opens.
struct OpenedStamps : testsupport::OpenedArchive {
    explicit OpenedStamps(const std::vector<double> &stamps, const std::vector<int> &inputs = {},
                          const testsupport::PrepareWindow &then = {})
        : OpenedArchive(StampedOptions(int(stamps.size())), [&](TViewer_Form &window, TempArchive &archive) {
              WriteStamps(archive, stamps, inputs);
              if (then)
                  then(window, archive);
          })
    {
    }
};

// Gives null if the dialog has no such field; the handlers test for that before using it.
QDateTimeEdit *TimeEdOf(QDialog &dialog)
{
    return dialog.findChild<QDateTimeEdit *>(QStringLiteral("TimeEd"));
}

// The next dialog gets this time in its field and OK.
void AnswerWithTime(ModalAnswers &answers, const QDateTime &time)
{
    // The handler runs later, inside the modal dialog that Trigger opens, so the time is captured
    // by value. The dialog is accepted even without the field: otherwise it would stay open and
    // Trigger could not return.
    answers.handle([time](QDialog &dialog) {
        if (QDateTimeEdit *edit = TimeEdOf(dialog))
            edit->setDateTime(time);
        dialog.accept();
    });
}

} // namespace

// Qt Test calls the private slots in the order declared. A slot named with "_data" fills the table
// for the test of the same name, which then runs once for each row. The class is declared in a
// source file, so its moc output has to be included at the end.
class GoToTimeTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void menu();
    void itemFollowsTheBar();
    void dialogShowsTheCurrentRecord();
    void lands_data();
    void lands();
    void typedTimes_data();
    void typedTimes();
    void errorsWhileShowingAreReported();
    void timeInADaylightSavingGap();
};

void GoToTimeTest::initTestCase()
{
    // A zone with a spring-forward gap: 2004-03-28 02:00 to 03:00 does not exist there.
    qputenv("TZ", "Europe/Berlin");
    // Makes the C library read TZ again; it may already hold the zone the process started with.
    // This runs once before the tests, so they all use Berlin time.
    tzset();
}

// Checks the menus of a window without an archive: their place, texts, shortcut and order, and
// that one speed is checked at a time.
void GoToTimeTest::menu()
{
    TViewer_Form window;
    auto *go = Find<QMenu>(window, "GoMenu");
    QVERIFY(go);
    QCOMPARE(go->title(), QStringLiteral("Переход"));
    auto *bar = Find<QMenuBar>(window, "MainMenu1");
    // The menu bar lists its menus as actions, so the position is compared through menuAction():
    // the new menu must stand directly to the right of N1.
    QCOMPARE(bar->actions().indexOf(go->menuAction()),
             bar->actions().indexOf(Find<QMenu>(window, "N1")->menuAction()) + 1);

    auto *item = Find<QAction>(window, "GoToTimeItem");
    auto *speed = Find<QMenu>(window, "SpeedMenu");
    QVERIFY(item && speed);
    // Comparing the whole list fixes the order too, and fails if an item or a separator is added.
    QCOMPARE(go->actions(), (QList<QAction *>{item, speed->menuAction()}));
    QCOMPARE(item->text(), QStringLiteral("Перейти ко времени…"));
    QCOMPARE(item->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_G));
    QCOMPARE(speed->title(), QStringLiteral("Скорость воспроизведения"));

    const QList<QPair<QString, QString>> choices = {{"SpeedMaxItem", "Максимальная"},
                                                    {"Speed1Item", "×1 (как при записи)"},
                                                    {"Speed2Item", "×2"},
                                                    {"Speed4Item", "×4"},
                                                    {"Speed8Item", "×8"},
                                                    {"Speed16Item", "×16"}};
    // The sizes are compared first because the loop indexes both lists with the same i.
    QCOMPARE(speed->actions().size(), choices.size());
    for (qsizetype i = 0; i < choices.size(); ++i) {
        QAction *choice = speed->actions().at(i);
        QCOMPARE(choice->objectName(), choices[i].first);
        QCOMPARE(choice->text(), choices[i].second);
        QVERIFY(choice->isCheckable() && choice->isEnabled());
        // The first choice, the maximum speed, is the one checked at the start.
        QCOMPARE(choice->isChecked(), i == 0);
    }
    // Exclusive: choosing one unchecks the others.
    Find<QAction>(window, "Speed4Item")->trigger();
    for (QAction *choice : speed->actions())
        QCOMPARE(choice->isChecked(), choice->objectName() == QLatin1String("Speed4Item"));
    Find<QAction>(window, "Speed4Item")->trigger(); // choosing the checked one keeps it checked
    QVERIFY(Find<QAction>(window, "Speed4Item")->isChecked());
}

// Takes the item through its states in one window: disabled without an archive, enabled once one
// is open, disabled while playing, enabled after the stop, disabled again when the archive is
// given up. Each step starts from the state the step before left, so their order matters.
void GoToTimeTest::itemFollowsTheBar()
{
    StampedArchive stamped({At(14, 0, 0), At(14, 0, 1), At(14, 0, 2)});
    QVERIFY2(stamped.archive.ok(), qPrintable(stamped.archive.error()));
    TViewer_Form window;
    auto *item = Find<QAction>(window, "GoToTimeItem");
    auto *speed = Find<QMenu>(window, "SpeedMenu");
    QVERIFY(!item->isEnabled()); // no archive
    // Trigger reports false for the disabled item, so the action cannot be started by that way
    // either.
    QVERIFY(!testsupport::Trigger(window, QStringLiteral("GoToTimeItem")));

    const QString problem =
        testsupport::OpenArchive(window, stamped.archive.datPath(), stamped.archive.indPath());
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    QVERIFY(item->isEnabled());

    Find<QToolButton>(window, "RRevBut")->click();
    QVERIFY(!item->isEnabled()); // playing
    // Only the item is disabled during playback. The menu that holds it and the speed choices stay
    // usable, so the speed can still be changed while playing.
    QVERIFY(Find<QMenu>(window, "GoMenu")->menuAction()->isEnabled());
    QVERIFY(speed->menuAction()->isEnabled());
    for (QAction *choice : speed->actions())
        QVERIFY(choice->isEnabled());
    Find<QToolButton>(window, "StopBut")->click();
    QVERIFY(item->isEnabled());

    // Cancelling the data dialog: no archive, and the item goes with the bar.
    ModalAnswers cancel;
    // The answer is queued before the action is triggered, because the dialog runs modally inside
    // Trigger.
    cancel.reject();
    QVERIFY(testsupport::Trigger(window, QStringLiteral("DatFileSelect")));
    QVERIFY(!item->isEnabled());
}

void GoToTimeTest::dialogShowsTheCurrentRecord()
{
    // The middle record carries a quarter of a second, 14:07:09.25, to show that the field drops
    // the fraction. Its neighbours have clearly different times, so a prefill from the wrong
    // record would be noticed.
    OpenedStamps opened({At(14, 0, 0), At(14, 7, 9) + 0.25 / 86400, At(23, 59, 59)});
    QVERIFY2(opened.ok(), qPrintable(opened.problem()));
    TViewer_Form &window = opened.window;
    // Steps from record 0 to record 1, the index checked again after the dialog is cancelled.
    Find<QToolButton>(window, "R1But")->click();

    QString shown, format;
    QDateTime value;
    ModalAnswers answers;
    // The handler only collects values. A failing QVERIFY or QCOMPARE returns from the function it
    // stands in, which here would be the lambda and not the test, so the checks come after
    // Trigger.
    answers.handle([&](QDialog &dialog) {
        QDateTimeEdit *edit = TimeEdOf(dialog);
        if (edit) {
            shown = edit->text();
            format = edit->displayFormat();
            value = edit->dateTime();
        }
        dialog.reject();
    });
    QVERIFY(testsupport::Trigger(window, QStringLiteral("GoToTimeItem")));
    QVERIFY2(answers.finished(), qPrintable(answers.problems()));
    QCOMPARE(answers.seen().first().objectName, QStringLiteral("GoToTimeDialog"));
    // Russian short date widened to four-digit years, long time with seconds, whole seconds.
    QCOMPARE(format, QStringLiteral("dd.MM.yyyy HH:mm:ss"));
    QCOMPARE(shown, QStringLiteral("05.03.2004 14:07:09"));
    QCOMPARE(value, Fields(14, 7, 9));
    // Checked separately because QDateTime compares moments: a local time for the same moment
    // would equal the expected value and still show another hour.
    QCOMPARE(value.timeSpec(), Qt::UTC);
    // Cancel goes nowhere.
    QCOMPARE(window.State().CurrentIndex, 1);
}

// The rule behind the rows: land on the first record at or after the time, or on the last if there
// is none. With the filter on, go on from there to the next record of the chosen input, and stay
// on the found one if none follows.
void GoToTimeTest::lands_data()
{
    QTest::addColumn<std::vector<double>>("stamps");
    QTest::addColumn<std::vector<int>>("inputs");
    QTest::addColumn<int>("filterInput"); // 0: filter off
    QTest::addColumn<QDateTime>("time");
    QTest::addColumn<int>("expected");

    const std::vector<double> even = {At(14, 0, 0), At(14, 0, 2), At(14, 0, 4), At(14, 0, 6), At(14, 0, 8)};
    const std::vector<int> none;
    QTest::newRow("before the first") << even << none << 0 << Fields(13, 59, 0) << 0;
    // The stamps lie two seconds apart, so 14:00:05 falls between record 2 (14:00:04) and record 3
    // (14:00:06), and the later one is taken.
    QTest::newRow("between two") << even << none << 0 << Fields(14, 0, 5) << 3;
    QTest::newRow("exactly on one") << even << none << 0 << Fields(14, 0, 4) << 2;
    QTest::newRow("after the last: the last") << even << none << 0 << Fields(15, 0, 0) << 4;
    QTest::newRow("equal stamps: the first of them")
        << std::vector<double>{At(14, 0, 0), At(14, 0, 2), At(14, 0, 2), At(14, 0, 2), At(14, 0, 4)} << none
        << 0 << Fields(14, 0, 2) << 1;
    // Index 2 is the middle of five records, where a halving search looks first. NaN is neither
    // less nor greater than the time, so the comparison alone cannot say which way to go; the
    // expected record is 3, the next with a usable stamp.
    QTest::newRow("NaN on the search path")
        << std::vector<double>{At(14, 0, 0), At(14, 0, 2), Nan, At(14, 0, 6), At(14, 0, 8)} << none << 0
        << Fields(14, 0, 3) << 3;
    // Unlike NaN, 1e300 does compare, as later than 14:00:03, but it is no time a record could
    // have. The search must pass over it to record 3 and not land on it.
    QTest::newRow("huge stamp on the search path")
        << std::vector<double>{At(14, 0, 0), At(14, 0, 2), 1e300, At(14, 0, 6), At(14, 0, 8)} << none << 0
        << Fields(14, 0, 3) << 3;
    QTest::newRow("one record, before it")
        << std::vector<double>{At(14, 0, 0)} << none << 0 << Fields(13, 0, 0) << 0;
    QTest::newRow("one record, after it")
        << std::vector<double>{At(14, 0, 0)} << none << 0 << Fields(15, 0, 0) << 0;
    // 14:00:03 finds record 2, which has input 1; record 3 has input 1 too, so the filter for
    // input 2 moves on to record 4.
    QTest::newRow("filter on: forward to its input")
        << even << std::vector<int>{1, 2, 1, 1, 2} << 2 << Fields(14, 0, 3) << 4;
    QTest::newRow("filter on: found record is of its input")
        << even << std::vector<int>{1, 2, 1, 1, 2} << 2 << Fields(14, 0, 2) << 1;
    // Record 1 does have input 2, but it lies before the found record 2. The filter looks only
    // forward, so the result stays at 2.
    QTest::newRow("filter on: none after it stays")
        << even << std::vector<int>{3, 2, 1, 1, 1} << 2 << Fields(14, 0, 3) << 2;
}

void GoToTimeTest::lands()
{
    QFETCH(std::vector<double>, stamps);
    QFETCH(std::vector<int>, inputs);
    QFETCH(int, filterInput);
    QFETCH(QDateTime, time);
    QFETCH(int, expected);

    // The filter is set in the preparation step, so it is already on when the archive opens.
    OpenedStamps opened(stamps, inputs, [filterInput](TViewer_Form &window, TempArchive &) {
        if (filterInput > 0) {
            Find<QCheckBox>(window, "FiltrCB")->setChecked(true);
            Find<QLineEdit>(window, "InputEd")->setText(QString::number(filterInput));
        }
    });
    QVERIFY2(opened.ok(), qPrintable(opened.problem()));
    TViewer_Form &window = opened.window;
    if (stamps.size() > 2)
        Find<QToolButton>(window, "RRewBut")->click(); // start away from every expected record but the last

    ModalAnswers answers;
    AnswerWithTime(answers, time);
    QVERIFY(testsupport::Trigger(window, QStringLiteral("GoToTimeItem")));
    QVERIFY2(answers.finished(), qPrintable(answers.problems()));
    // The index must be right before it is used below to pick the record whose offset the label
    // should show.
    QCOMPARE(window.State().CurrentIndex, expected);
    // Shown as a bar click shows it: the offset line names the record's frame.
    const auto &record = opened.archive.records().at(std::size_t(expected));
    QCOMPARE(Find<QLabel>(window, "Label1")->text(),
             QStringLiteral("Смещение в DAT файле = ") + QString::number(record.datOffset));
}

// How a text reaches the field.
enum class Entry {
    TypedOverAll,   // Ctrl+A, then the text typed key by key
    TypedWithShift, // the same, Shift pressed and released around each ':' as on a keyboard
    PastedOverAll,  // Ctrl+A, then Ctrl+V with the text on the clipboard
    PastedByMenu,   // Ctrl+A, then "Paste" of the field's context menu
    TypedInSection  // the seconds section chosen, then the text typed into it
};
// How the user ends it.
enum class Ending { Enter, OkButton };

// A wrong text can be refused at two moments. Letters and unusable pasted text are refused on
// arrival with a beep, the old time stays, and the first Enter accepts it: kept is false. An
// incomplete or impossible typed text is refused only at Enter or OK, with one beep and the old
// time put back: kept is true. In both cases the landing is record 4, the old time's record.
void GoToTimeTest::typedTimes_data()
{
    QTest::addColumn<Entry>("entry");
    QTest::addColumn<QString>("text");
    QTest::addColumn<Ending>("ending");
    QTest::addColumn<QString>("field"); // the field's text after the first Enter or OK
    QTest::addColumn<int>("beeps");
    QTest::addColumn<bool>("kept");   // the dialog stayed open: the time was refused
    QTest::addColumn<int>("landing"); // once accepted

    // The archive's stamps are 14:00:00 to 14:00:08, two seconds apart; the
    // dialog opens on the last record's 14:00:08.
    const QString old = QStringLiteral("05.03.2004 14:00:08");
    using E = Entry;
    // Texts come in as UTF-8 because one row pastes Russian words. The old time passed through
    // qPrintable holds only digits, dots, colons and a blank, so it survives the round trip.
    const auto row = [](const char *name, Entry entry, const char *text, Ending ending, const char *field,
                        int beeps, bool kept, int landing) {
        QTest::newRow(name) << entry << QString::fromUtf8(text) << ending << QString::fromUtf8(field) << beeps
                            << kept << landing;
    };
    row("whole, typed", E::TypedOverAll, "05.03.2004 14:00:05", Ending::Enter, "05.03.2004 14:00:05", 0,
        false, 3);
    row("whole, typed with Shift for the colons", E::TypedWithShift, "05.03.2004 14:00:05", Ending::Enter,
        "05.03.2004 14:00:05", 0, false, 3);
    row("whole, typed, OK clicked", E::TypedOverAll, "05.03.2004 14:00:01", Ending::OkButton,
        "05.03.2004 14:00:01", 0, false, 1);
    // Missing parts count as zero: 13:59 becomes 13:59:00, before the first stamp, so record 0.
    // The date alone becomes midnight and lands there too.
    row("without seconds", E::TypedOverAll, "05.03.2004 13:59", Ending::Enter, "05.03.2004 13:59:00", 0,
        false, 0);
    row("the date alone", E::TypedOverAll, "05.03.2004", Ending::Enter, "05.03.2004 00:00:00", 0, false, 0);
    row("single-digit fields", E::TypedOverAll, "5.3.2004 14:0:3", Ending::Enter, "05.03.2004 14:00:03", 0,
        false, 2);
    row("partial date", E::TypedOverAll, "05.03.20", Ending::Enter, qPrintable(old), 1, true, 4);
    row("partial time", E::TypedOverAll, "05.03.2004 14:", Ending::OkButton, qPrintable(old), 1, true, 4);
    row("no such day", E::TypedOverAll, "30.02.2004 14:00:00", Ending::Enter, qPrintable(old), 1, true, 4);
    row("digits out of every field's range", E::TypedOverAll, "99.99.9999 99:99:99", Ending::Enter,
        qPrintable(old), 1, true, 4);
    // Three letters give three beeps and change nothing, so Enter accepts the untouched 14:00:08.
    row("letters: each refused as typed", E::TypedOverAll, "abc", Ending::Enter, qPrintable(old), 3, false,
        4);
    // Only the x is refused, with one beep. The keys after it still count, so the field ends at
    // 14:00:02, the stamp of record 1.
    row("a letter inside a time", E::TypedOverAll, "05.03.2004 14x:00:02", Ending::Enter,
        "05.03.2004 14:00:02", 1, false, 1);
    row("before the recording: the first record", E::TypedOverAll, "01.01.1990 12:00:00", Ending::Enter,
        "01.01.1990 12:00:00", 0, false, 0);
    row("after the recording: the last record", E::TypedOverAll, "01.01.2030 00:00:00", Ending::Enter,
        "01.01.2030 00:00:00", 0, false, 4);
    row("before the field's first year", E::TypedOverAll, "01.01.0050 00:00:00", Ending::Enter,
        qPrintable(old), 1, true, 4);
    row("whole, pasted", E::PastedOverAll, "05.03.2004 14:00:03", Ending::Enter, "05.03.2004 14:00:03", 0,
        false, 2);
    row("pasted with blanks and a line end", E::PastedOverAll, "  05.03.2004 14:00:01\n", Ending::Enter,
        "05.03.2004 14:00:01", 0, false, 1);
    row("pasted garbage", E::PastedOverAll, "вчера в обед", Ending::Enter, qPrintable(old), 1, false, 4);
    // A time without its date is refused as a paste, although a date without its time is accepted
    // when typed.
    row("pasted partial", E::PastedOverAll, "14:00:01", Ending::Enter, qPrintable(old), 1, false, 4);
    row("whole, pasted from the menu", E::PastedByMenu, "05.03.2004 14:00:05", Ending::Enter,
        "05.03.2004 14:00:05", 0, false, 3);
    row("a time alone pasted from the menu", E::PastedByMenu, "14:00:05", Ending::Enter, qPrintable(old), 1,
        false, 4);
    // Only the seconds change, from 08 to 03; the next stamp after 14:00:03 is 14:00:04, record 2.
    row("one section typed", E::TypedInSection, "03", Ending::Enter, "05.03.2004 14:00:03", 0, false, 2);
    row("a letter in a section", E::TypedInSection, "x", Ending::Enter, qPrintable(old), 1, false, 4);
}

void GoToTimeTest::typedTimes()
{
    QFETCH(Entry, entry);
    QFETCH(QString, text);
    QFETCH(Ending, ending);
    QFETCH(QString, field);
    QFETCH(int, beeps);
    QFETCH(bool, kept);
    QFETCH(int, landing);

    // The window is shown first because this test depends on keyboard focus, popups and label
    // visibility.
    OpenedStamps opened({At(14, 0, 0), At(14, 0, 2), At(14, 0, 4), At(14, 0, 6), At(14, 0, 8)}, {},
                        testsupport::ShowWindow);
    QVERIFY2(opened.ok(), qPrintable(opened.problem()));
    TViewer_Form &window = opened.window;
    // Moves to the last record, which gives the prefilled 14:00:08 that the refused entries fall
    // back to.
    Find<QToolButton>(window, "RRewBut")->click();

    int beeped = 0;
    // Counts the beeps of the whole dialog, including the second OK below. A refused time
    // therefore expects exactly one: accepting the restored time must be silent.
    SetBeepHandler([&beeped] { ++beeped; });
    QString label, range, before, after;
    bool open = false;
    ModalAnswers answers;
    answers.handle([&](QDialog &dialog) {
        QDateTimeEdit *edit = TimeEdOf(dialog);
        QLabel *goTo = dialog.findChild<QLabel *>(QStringLiteral("GoToLabel"));
        QLabel *recorded = dialog.findChild<QLabel *>(QStringLiteral("RecordedRange"));
        // With a widget missing, the dialog is closed and the collected strings stay empty, so the
        // comparisons after it fail instead of a null pointer being used.
        if (edit == nullptr || goTo == nullptr || recorded == nullptr) {
            dialog.reject();
            return;
        }
        label = goTo->text();
        // A hidden label counts as empty, so the later comparison checks that the range is visible
        // as well as its text.
        range = recorded->isVisible() ? recorded->text() : QString();
        before = edit->text();
        edit->setFocus();
        if (entry == Entry::TypedInSection) {
            edit->setSelectedSection(QDateTimeEdit::SecondSection); // as Tab or a double click leaves it
            QTest::keyClicks(edit, text);
        } else {
            QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
            if (entry == Entry::TypedOverAll) {
                QTest::keyClicks(edit, text);
            } else if (entry == Entry::TypedWithShift) {
                for (const QChar c : text) {
                    if (c != u':') {
                        QTest::keyClick(edit, c.toLatin1());
                        continue;
                    }
                    // A real keyboard sends Shift as a key of its own before the colon. That press
                    // and release must neither beep nor disturb the text typed so far.
                    QTest::keyPress(edit, Qt::Key_Shift);
                    QTest::keyClick(edit, ':', Qt::ShiftModifier);
                    QTest::keyRelease(edit, Qt::Key_Shift, Qt::ShiftModifier);
                }
            } else if (entry == Entry::PastedOverAll) {
                QApplication::clipboard()->setText(text);
                QTest::keyClick(edit, Qt::Key_V, Qt::ControlModifier);
            } else {
                QApplication::clipboard()->setText(text);
                // Chosen in the menu once it is up; the menu closes as a click on an item closes it.
                QTimer::singleShot(0, [] {
                    auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
                    if (menu == nullptr)
                        return;

                    for (QAction *action : menu->actions()) {
                        // Finds the paste item by the shortcut after the tab in its text, which
                        // does not depend on the language of the menu.
                        if (action->text().endsWith(QStringLiteral("\tCtrl+V")) && action->isEnabled()) {
                            menu->close();
                            action->trigger();
                        }
                    }
                    menu->close();
                });
                QContextMenuEvent menuEvent(QContextMenuEvent::Mouse, edit->rect().center(),
                                            edit->mapToGlobal(edit->rect().center()));
                QApplication::sendEvent(edit, &menuEvent);
            }
        }
        QPushButton *ok = dialog.findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok);
        if (ending == Ending::Enter)
            QTest::keyClick(edit, Qt::Key_Return);
        else
            QTest::mouseClick(ok, Qt::LeftButton);
        // Read before any second OK, so this is what the first Enter or OK left in the field.
        after = edit->text();
        open = dialog.isVisible();
        // A dialog still open has refused the time. OK is clicked again to end it, since Trigger
        // returns only then, and the landing shows that the time put back is usable.
        if (open)
            ok->click(); // the time kept, taken this time
    });
    QVERIFY(testsupport::Trigger(window, QStringLiteral("GoToTimeItem")));
    SetBeepHandler({});
    QVERIFY2(answers.finished(), qPrintable(answers.problems()));
    QCOMPARE(label, QStringLiteral("Перейти к:"));
    QCOMPARE(range, QStringLiteral("Запись: с 05.03.2004 14:00:00 по 05.03.2004 14:00:08"));
    QCOMPARE(before, QStringLiteral("05.03.2004 14:00:08"));
    QCOMPARE(after, field);
    QCOMPARE(beeped, beeps);
    QCOMPARE(open, kept);
    QCOMPARE(window.State().CurrentIndex, landing);
}

// A record whose frame cannot be decoded is still the landing place: the position moves to it, one
// error box appears, and Label2 keeps its text.
void GoToTimeTest::errorsWhileShowingAreReported()
{
    samplegen::ArchiveOptions options = StampedOptions(4);
    // Record 2 is the damaged one. With stamps from 14:07:09 in steps of one second it carries
    // 14:07:11, the time entered below.
    options.damage[2] = samplegen::FrameDamage::NotJpeg;
    testsupport::OpenedArchive opened(options);
    QVERIFY2(opened.ok(), qPrintable(opened.problem()));
    TViewer_Form &window = opened.window;
    const QString label2 = Find<QLabel>(window, "Label2")->text();

    ModalAnswers answers;
    // Sample stamps are one second apart from 14:07:09.
    AnswerWithTime(answers, Fields(14, 7, 11));
    // The second answer is for the error box that follows the time dialog; the answers are queued
    // in the order in which the windows appear.
    answers.closeBox();
    QVERIFY(testsupport::Trigger(window, QStringLiteral("GoToTimeItem")));
    QVERIFY2(answers.finished(), qPrintable(answers.problems()));
    QCOMPARE(answers.boxes().size(), 1);
    QVERIFY2(answers.boxes().first().text.startsWith(QLatin1String("JPEG error #")),
             qPrintable(answers.boxes().first().text));
    QCOMPARE(window.State().CurrentIndex, 2);
    QCOMPARE(Find<QLabel>(window, "Label2")->text(), label2); // the last frame drawn stays
}

// Stamps are plain clock readings, so an hour the local zone skips must still be reachable. A
// conversion through local time anywhere between field and search would shift 02:30 or reject it.
void GoToTimeTest::timeInADaylightSavingGap()
{
    const double March28th2004 = 38074;
    QCOMPARE(QDate(1899, 12, 30).addDays(38074), QDate(2004, 3, 28));
    // In this zone 02:30 on that day does not exist as local time.
    QVERIFY(!QDateTime(QDate(2004, 3, 28), QTime(2, 30), Qt::LocalTime).isValid() ||
            QDateTime(QDate(2004, 3, 28), QTime(2, 30), Qt::LocalTime).time() != QTime(2, 30));

    // The stamps tell the possible mistakes apart: 02:30 belongs to record 2, while a time moved
    // forward to 03:30 would land on record 3 and one left at 01:30 on record 0.
    OpenedStamps opened({At(1, 30, 0, March28th2004), At(2, 10, 0, March28th2004),
                         At(2, 30, 0, March28th2004), At(3, 30, 0, March28th2004)},
                        {}, testsupport::ShowWindow);
    QVERIFY2(opened.ok(), qPrintable(opened.problem()));
    TViewer_Form &window = opened.window;

    // From the prefilled 01:30, one step up in the hour field, typed as a user would.
    QString shown;
    ModalAnswers answers;
    answers.handle([&](QDialog &dialog) {
        QDateTimeEdit *edit = TimeEdOf(dialog);
        if (edit) {
            edit->setFocus();
            // Up changes the current section, so the hour is chosen first: 01:30 becomes 02:30
            // with the minutes untouched.
            edit->setCurrentSection(QDateTimeEdit::HourSection);
            QTest::keyClick(edit, Qt::Key_Up);
            shown = edit->text();
        }
        dialog.accept();
    });
    QVERIFY(testsupport::Trigger(window, QStringLiteral("GoToTimeItem")));
    QVERIFY2(answers.finished(), qPrintable(answers.problems()));
    QCOMPARE(shown, QStringLiteral("28.03.2004 02:30:00"));
    QCOMPARE(window.State().CurrentIndex, 2);
}

DATVIEW_VIEWER_TEST_MAIN(GoToTimeTest)
#include "go_to_time_test.moc"
