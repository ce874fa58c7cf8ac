// "Экспорт фрагмента…" and "Проверка экспорта…" through the real window: the
// menu items and their states, the dialog's defaults and summary, whole
// seconds in "С", the file dialogs run by the one helper, one question before
// a video or manifest is replaced, an export to the end, no input reaching the
// window while it runs, Cancel or closing the window leaving nothing behind,
// and an export checked with and without the open archive.
#include "export/ExportEngine.h"
#include "testing/TestSupport.h"
#include "window/Beep.h"
#include "window/Unit1.h"

#include <QAbstractButton>
#include <QAction>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QCryptographicHash>
#include <QDateTimeEdit>
#include <QDialogButtonBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QMimeData>
#include <QProgressDialog>
#include <QPushButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <csignal>
#include <functional>
#include <map>

using DamageMap = std::map<int, samplegen::FrameDamage>;
// The alias keeps the comma between the map's template arguments out of the macro call. The
// declaration lets exportEndBox_data put a DamageMap in a table column and QFETCH take it out
// again.
Q_DECLARE_METATYPE(DamageMap)

namespace {

using testsupport::Find;
using testsupport::ModalAnswers;
using testsupport::TempArchive;

// Record i, counted from 0, is stamped 14:07:09 plus i seconds and belongs to input i % 2 + 1, so
// record 5 is 14:07:14 on input 2. The counts and times expected in the tests rest on these
// numbers; changing them here means working those out anew.
samplegen::ArchiveOptions Options()
{
    samplegen::ArchiveOptions options;
    options.frames = 10; // 14:07:09 to 14:07:18, one second apart, inputs 1, 2, 1, 2, …
    options.width = 64;
    options.height = 48;
    options.inputs = 2;
    return options;
}

// A time on the day of the sample records, in UTC. QDateTime compares instants, so the same clock
// reading in local time would be unequal to it on a machine whose zone is not UTC.
QDateTime At(int hour, int minute, int second)
{
    return QDateTime(QDate(2004, 3, 5), QTime(hour, minute, second), Qt::UTC);
}

// Lower-case hex digest of the whole file, or a null string when it cannot be opened. It does not
// fail the test itself: a missing manifest shows up in the caller's comparison with the box's
// text.
QString Sha256Hex(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly)
               ? QString::fromLatin1(
                     QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256).toHex())
               : QString();
}

// Gives an empty array for a file that cannot be opened as well as for an empty one. Callers
// compare with non-empty content, so both cases fail there.
QByteArray ReadAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Hidden entries are listed too, so a leftover temporary file with a leading dot is noticed. The
// order is by name and case-sensitive, which lets lists be compared directly: "sample.IND" comes
// before "sample.dat" because capitals sort first.
QStringList Entries(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

// Runs action on the window named objectName as soon as it is shown, once.
class OnShow : public QObject {
public:
    // The filter sits on the application, so the window named need not exist yet. The object must
    // be made before the call that opens that window, since a show event already past is not seen.
    OnShow(const QString &objectName, std::function<void(QWidget &)> action)
        : name_(objectName), action_(std::move(action))
    {
        qApp->installEventFilter(this);
    }
    ~OnShow() override { qApp->removeEventFilter(this); }
    // Becomes true when the window is shown, a little before the action runs. Tests check it
    // because an unchanged folder proves nothing if the progress dialog never appeared.
    bool done() const { return done_; }

protected:
    // Looks at the events of all objects and picks the first Show whose receiver bears the name.
    // The name must belong to a widget, as the receiver is cast to one without a check.
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (!done_ && event->type() == QEvent::Show && watched->objectName() == name_) {
            // Set before the action is queued, so a second show event cannot queue it again. The
            // queued call has this object as its context and is dropped if the object is destroyed
            // first, so it never runs on captured locals that are gone.
            done_ = true;
            // Queued: it runs inside the export, at its next look at the event queue.
            QMetaObject::invokeMethod(
                this, [this, widget = static_cast<QWidget *>(watched)] { action_(*widget); },
                Qt::QueuedConnection);
        }
        // The event is only watched; returning true would keep it from the widget.
        return false;
    }

private:
    QString name_;
    std::function<void(QWidget &)> action_;
    bool done_ = false;
};

// The texts a progress dialog of the window shows while it runs, read at
// every turn of the event loop.
class ProgressTexts : public QObject {
public:
    // Keeps a reference to the window, which must outlive this object. The dialog is looked up by
    // name at every tick, since it does not exist when recording starts and may be gone before it
    // ends.
    ProgressTexts(const QWidget &window, const QString &objectName) : window_(window), name_(objectName)
    {
        // With an interval of zero the timer fires whenever the event loop has nothing else
        // waiting. It therefore ticks only while the export or the check lets the loop run.
        timer_.setInterval(0);
        // A text is added only when it differs from the last one, and only while the dialog is
        // visible. A text set and replaced between two ticks is not recorded.
        connect(&timer_, &QTimer::timeout, this, [this] {
            const auto *progress = window_.findChild<QProgressDialog *>(name_);
            if (progress != nullptr && progress->isVisible() &&
                (texts.isEmpty() || texts.back() != progress->labelText()))
                texts << progress->labelText();
        });
        timer_.start();
    }
    // In the order shown, without immediate repeats. The tests look at the first text for the
    // starting count and at the last for the closing stage.
    QStringList texts;

private:
    const QWidget &window_;
    QString name_;
    QTimer timer_;
};

// What a message box offers for copying: its text selectable, and what "Копировать" puts on the clipboard.
struct CopyOffer {
    // The flags start as false, so a dialog that is no message box, or one without the button,
    // fails the checks made on the offer afterwards.
    bool selectable = false;
    bool copyButton = false;
    // Still visible after the click. The standard buttons of a QMessageBox close it, so a copy
    // button needs its own handling to leave the box open.
    bool stayedOpen = false;
    QString copied;
    // The box's detailed text, empty when it has none. It is kept beside the copied text so that a
    // test can check that copying takes in both.
    QString details;
};

// Must be called while the box is open, from a ModalAnswers step. It does not close the box: the
// caller has to accept it afterwards, or the modal loop goes on.
CopyOffer TryCopying(QDialog &dialog)
{
    CopyOffer offer;
    auto *box = qobject_cast<QMessageBox *>(&dialog);
    if (box == nullptr)
        return offer;
    offer.selectable = (box->textInteractionFlags() & Qt::TextSelectableByMouse) != 0;
    offer.details = box->detailedText();
    // Found by object name, with the label compared separately. A changed label then fails only
    // copyButton, while the copying itself is still tried.
    auto *copy = box->findChild<QPushButton *>(QStringLiteral("CopyButton"));
    offer.copyButton = copy != nullptr && copy->text() == QStringLiteral("Копировать");
    if (copy != nullptr) {
        // Emptied first, so that text left by an earlier box cannot pass for the result of this
        // click.
        QApplication::clipboard()->clear();
        copy->click();
        offer.stayedOpen = box->isVisible();
        offer.copied = QApplication::clipboard()->text();
    }
    return offer;
}

} // namespace

// Each test makes its own archive in a temporary folder and its own windows. The usual course is
// to give ModalAnswers one step per dialog expected, in the order they open, and only then to call
// Trigger, which returns when the dialogs are through. After that finished() tells whether the
// steps matched and seen() holds what each dialog showed. Watchers such as OnShow and
// ProgressTexts have to exist before Trigger, since the whole export runs inside it.
class RangeExportTest : public QObject {
    Q_OBJECT

private slots:
    void menuItemFollowsFrameSave();
    void dialogDefaultsAndSummary();
    void typedStretch_data();
    void typedStretch();
    void dialogCountsByOwnStamps();
    void exportsThroughTheWindow();
    void exportEndBox_data();
    void exportEndBox();
    void cancelOrCloseLeavesNothing_data();
    void cancelOrCloseLeavesNothing();
    void fromHoldsWholeSeconds();
    void dialogsRunByTheHelper();
    void asksOnceBeforeReplacing_data();
    void asksOnceBeforeReplacing();
    void noInputDuringExport();
    void fileAppearingIsRefused_data();
    void fileAppearingIsRefused();
    void signalCleansUp_data();
    void signalCleansUp();
    void verifyThroughTheWindow_data();
    void verifyThroughTheWindow();
    void verifyARecordingThroughTheWindow_data();
    void verifyARecordingThroughTheWindow();
};

// Takes the items through four states: no archive, archive open, playing, and no archive again
// after a cancelled file choice. The export item is enabled and disabled together with the JPEG
// item, while the check stays enabled because it works from a manifest alone.
void RangeExportTest::menuItemFollowsFrameSave()
{
    TempArchive archive(Options());
    QVERIFY2(archive.ok(), qPrintable(archive.error()));
    TViewer_Form window;
    QAction *item = Find<QAction>(window, QStringLiteral("RangeExportMenu"));
    QVERIFY(item);
    QCOMPARE(item->text(), QStringLiteral("Экспорт фрагмента…"));
    QAction *verify = Find<QAction>(window, QStringLiteral("VerifyExportMenu"));
    QVERIFY(verify);
    QCOMPARE(verify->text(), QStringLiteral("Проверка экспорта…"));
    const QList<QAction *> file = Find<QMenu>(window, QStringLiteral("N1"))->actions();
    // The exact size guards the positions below: an item added to this menu has to be entered here
    // too.
    QCOMPARE(file.size(), 5);
    QCOMPARE(file.at(1)->objectName(),
             QStringLiteral("FolderSelect")); // right after "Выбор DAT и IND файлов"
    QCOMPARE(file.at(2)->objectName(), QStringLiteral("JPEGSaveMenu"));
    QCOMPARE(file.at(3), item);
    QCOMPARE(file.at(4), verify);

    QAction *save = Find<QAction>(window, QStringLiteral("JPEGSaveMenu"));
    QVERIFY(!item->isEnabled() && !save->isEnabled()); // start
    QVERIFY(verify->isEnabled());                      // no archive needed
    // OpenArchive returns the problem as text, so an empty result means the archive opened. The
    // other tests use it the same way.
    QVERIFY(testsupport::OpenArchive(window, archive.datPath(), archive.indPath()).isEmpty());
    QVERIFY(item->isEnabled() && save->isEnabled() && verify->isEnabled()); // archive open
    Find<QAbstractButton>(window, QStringLiteral("RRevBut"))->click();
    // Playing: the menu is out of reach.
    QVERIFY(!testsupport::Trigger(window, QStringLiteral("RangeExportMenu")));
    // Trigger returns false when the item cannot be reached through the menu. That is what is
    // tested while playing, rather than the item's own enabled state.
    QVERIFY(!testsupport::Trigger(window, QStringLiteral("VerifyExportMenu")));
    // Playing has to end before the next Trigger, which needs the menu within reach again.
    Find<QAbstractButton>(window, QStringLiteral("StopBut"))->click();
    ModalAnswers answers;
    answers.reject(); // cancelling the data file dialog: no archive
    QVERIFY(testsupport::Trigger(window, QStringLiteral("DatFileSelect")));
    QVERIFY(answers.finished());
    QVERIFY(!item->isEnabled() && !save->isEnabled());
    QVERIFY(verify->isEnabled());
}

// Moves the window off its starting state first, so that defaults taken from the current record
// and the filter can be told from fixed ones. The dialog is then changed step by step and its
// summary read after each change.
void RangeExportTest::dialogDefaultsAndSummary()
{
    testsupport::OpenedArchive opened(Options());
    QVERIFY2(opened.ok(), qPrintable(opened.problem()));
    TViewer_Form &window = opened.window;
    Find<QAbstractButton>(window, QStringLiteral("R1But"))->click();
    Find<QAbstractButton>(window, QStringLiteral("R1But"))->click(); // record 2, 14:07:11
    Find<QCheckBox>(window, QStringLiteral("FiltrCB"))->setChecked(true);
    Find<QLineEdit>(window, QStringLiteral("InputEd"))->setText(QStringLiteral("2"));

    // Problems are gathered and checked after the dialog has closed. A failing QVERIFY inside the
    // handler would return from the handler alone and skip the reject() at its end, leaving the
    // dialog open.
    QStringList problems;
    ModalAnswers answers;
    answers.handle([&](QDialog &dialog) {
        const auto *from = Find<QDateTimeEdit>(dialog, QStringLiteral("FromEd"));
        auto *to = Find<QDateTimeEdit>(dialog, QStringLiteral("ToEd"));
        auto *input = Find<QCheckBox>(dialog, QStringLiteral("ExportInputCB"));
        const auto *inputNumber = Find<QSpinBox>(dialog, QStringLiteral("ExportInputEd"));
        const auto *format = Find<QComboBox>(dialog, QStringLiteral("FormatCombo"));
        const auto *summary = Find<QLabel>(dialog, QStringLiteral("ExportSummary"));
        QPushButton *ok =
            Find<QDialogButtonBox>(dialog, QStringLiteral("ExportButtons"))->button(QDialogButtonBox::Ok);
        const auto expect = [&](bool holds, const QString &what) {
            if (!holds)
                problems << what;
        };
        // Two steps from record 0 lead to record 2, and 14:07:09 plus two seconds is 14:07:11. To
        // has the archive's end, 14:07:18, as its default and does not depend on the current
        // record.
        expect(from->dateTime() == At(14, 7, 11), QStringLiteral("From is the current record's time"));
        expect(to->dateTime() == At(14, 7, 18), QStringLiteral("To is the last record's time"));
        expect(from->displayFormat() == QStringLiteral("dd.MM.yyyy HH:mm:ss"), from->displayFormat());
        expect(input->isChecked() && inputNumber->value() == 2,
               QStringLiteral("input prefilled from the filter"));
        expect(format->count() == 3 &&
                   format->currentText() == QStringLiteral("Видео MKV (кадры без перекодирования)"),
               QStringLiteral("MKV first and chosen"));
        // Records 2 to 9 of input 2: 3, 5, 7 and 9, counted without blocking the dialog.
        if (!QTest::qWaitFor([&] { return summary->text() == QStringLiteral("Записей в промежутке: 4"); }))
            problems << QStringLiteral("summary: ") + summary->text();
        // Without the input all records from 2 to 9 count, which makes 8. From here on the summary
        // is read straight after each change, with no waiting, so these answers have to be there
        // at once.
        input->setChecked(false);
        expect(summary->text() == QStringLiteral("Записей в промежутке: 8"), summary->text());
        // One second before From. The summary must give the reason and OK must be disabled, so
        // that a reversed stretch cannot be accepted.
        to->setDateTime(At(14, 7, 10));
        expect(summary->text() == QStringLiteral("Начало промежутка позже его конца.") && !ok->isEnabled(),
               QStringLiteral("From after To: ") + summary->text());
        // Both bounds belong to the stretch: with From and To at 14:07:11 record 2 is still
        // counted, and OK is enabled again.
        to->setDateTime(At(14, 7, 11));
        expect(summary->text() == QStringLiteral("Записей в промежутке: 1") && ok->isEnabled(),
               summary->text());
        // Rejected, so no save dialog follows and the single step given to answers is enough.
        dialog.reject();
    });
    QVERIFY(testsupport::Trigger(window, QStringLiteral("RangeExportMenu")));
    QVERIFY2(answers.finished(), qPrintable(answers.problems()));
    QVERIFY2(problems.isEmpty(), qPrintable(problems.join(u'\n')));
}

// Each row types a text into both fields and gives the summary and the number of beeps that must
// follow. A field whose text is no full time keeps the value it had.
void RangeExportTest::typedStretch_data()
{
    QTest::addColumn<QString>("from"); // typed over the whole field, then Tab
    QTest::addColumn<QString>("to");
    QTest::addColumn<QString>("summary");
    QTest::addColumn<int>("beeps");
    // The archive runs from 14:07:09 to 14:07:18; the dialog opens on 14:07:09 to 14:07:18.
    QTest::newRow("both whole") << "05.03.2004 14:07:12"
                                << "05.03.2004 14:07:13"
                                << "Записей в промежутке: 2" << 0;
    // Only record 0 at 14:07:09 is in the stretch, because To is that very second and is included.
    QTest::newRow("without seconds") << "05.03.2004 14:07"
                                     << "05.03.2004 14:07:09"
                                     << "Записей в промежутке: 1" << 0;
    // To stays at 14:07:18, so records 3 to 9 are counted, which makes 7. The incomplete text
    // costs one beep.
    QTest::newRow("To partial: kept") << "05.03.2004 14:07:12"
                                      << "05.03.2004 14:07:"
                                      << "Записей в промежутке: 7" << 1;
    // From stays at 14:07:09, so records 0 and 1 are counted. The four beeps match the four
    // letters typed.
    QTest::newRow("From garbage: kept") << "noon"
                                        << "05.03.2004 14:07:10"
                                        << "Записей в промежутке: 2" << 4;
}

// Types as a user would, key by key, so the fields' own handling of partial and wrong text takes
// part. Setting the values from code would pass it by.
void RangeExportTest::typedStretch()
{
    QFETCH(QString, from);
    QFETCH(QString, to);
    QFETCH(QString, summary);
    QFETCH(int, beeps);
    testsupport::OpenedArchive opened(Options());
    QVERIFY2(opened.ok(), qPrintable(opened.problem()));
    TViewer_Form &window = opened.window;

    int beeped = 0;
    // The handler is shared by the whole program and here refers to a local counter, so it must be
    // taken off before this function returns.
    SetBeepHandler([&beeped] { ++beeped; });
    QString shown;
    ModalAnswers answers;
    answers.handle([&](QDialog &dialog) {
        for (const auto &[name, text] :
             {std::pair{QStringLiteral("FromEd"), from}, {QStringLiteral("ToEd"), to}}) {
            auto *edit = Find<QDateTimeEdit>(dialog, name);
            if (edit == nullptr)
                continue;
            // Selecting everything first makes the typed text replace the field's content. Tab
            // then leaves the field, which ends the entry before the next field or the summary is
            // looked at.
            QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
            QTest::keyClicks(edit, text);
            QTest::keyClick(edit, Qt::Key_Tab);
        }
        // Copied while the dialog is still there; the comparison waits until the dialog has been
        // closed and the beep handler removed.
        shown = Find<QLabel>(dialog, QStringLiteral("ExportSummary"))->text();
        dialog.reject();
    });
    QVERIFY(testsupport::Trigger(window, QStringLiteral("RangeExportMenu")));
    // Taken off before the first check below. A failing check returns at once and would leave a
    // handler that writes to a counter no longer there.
    SetBeepHandler({});
    QVERIFY2(answers.finished(), qPrintable(answers.problems()));
    QCOMPARE(shown, summary);
    QCOMPARE(beeped, beeps);
}

void RangeExportTest::dialogCountsByOwnStamps()
{
    // Record 5 of ten jumped years ahead: an ordered search would end the
    // stretch before it. The dialog counts what the export writes.
    TempArchive archive(Options());
    QVERIFY2(archive.ok(), qPrintable(archive.error()));
    samplegen::IndexEdits edits;
    edits.stamps.push_back({5, 50000.0});
    // The index is rewritten before the window opens the archive, so the window reads the changed
    // stamp from the start.
    QVERIFY(archive.rewriteIndex(samplegen::EditedRecords(archive.records(), edits)));
    TViewer_Form window;
    QVERIFY(testsupport::OpenArchive(window, archive.datPath(), archive.indPath()).isEmpty());
    QString counted;
    ModalAnswers answers;
    answers.handle([&](QDialog &dialog) {
        // From and To leave out the first and the last record, so the count cannot come right by
        // simply taking the whole archive.
        Find<QDateTimeEdit>(dialog, QStringLiteral("FromEd"))->setDateTime(At(14, 7, 10));
        Find<QDateTimeEdit>(dialog, QStringLiteral("ToEd"))->setDateTime(At(14, 7, 17));
        const auto *summary = Find<QLabel>(dialog, QStringLiteral("ExportSummary"));
        // The count may take a while, and the summary holds this word until it is done. On a
        // timeout the prefix set below makes the final comparison fail and show the text reached.
        if (!QTest::qWaitFor([&] { return !summary->text().contains(QStringLiteral("подсчёт")); }))
            counted = QStringLiteral("still counting: ");
        counted += summary->text();
        dialog.reject();
    });
    QVERIFY(testsupport::Trigger(window, QStringLiteral("RangeExportMenu")));
    QVERIFY2(answers.finished(), qPrintable(answers.problems()));
    QCOMPARE(counted, QStringLiteral("Записей в промежутке: 8")); // records 1 to 8, the jumped one among them
}

// The plain course from start to end: the export dialog, the save dialog and the closing box. It
// checks what is suggested, what is reported and that the window is usable afterwards.
void RangeExportTest::exportsThroughTheWindow()
{
    // The archive's base name turns up again at the start of the suggested file name.
    testsupport::OpenedArchive opened(Options(), QStringLiteral("ev"));
    QVERIFY2(opened.ok(), qPrintable(opened.problem()));
    TViewer_Form &window = opened.window;
    TempArchive &archive = opened.archive;

    const QString target = archive.path(QStringLiteral("stretch.mkv"));
    ModalAnswers answers;
    answers
        .handle([](QDialog &dialog) {
            Find<QCheckBox>(dialog, QStringLiteral("ExportInputCB"))->setChecked(true);
            Find<QSpinBox>(dialog, QStringLiteral("ExportInputEd"))->setValue(1);
            Find<QDateTimeEdit>(dialog, QStringLiteral("ToEd"))->setDateTime(At(14, 7, 14));
            dialog.accept();
        })
        .acceptFile(target)
        .closeBox();
    QVERIFY(testsupport::Trigger(window, QStringLiteral("RangeExportMenu")));
    QVERIFY2(answers.finished(), qPrintable(answers.problems()));

    // Exactly three dialogs: neither the video nor the manifest was there before, so nothing is
    // asked about replacing.
    QCOMPARE(answers.seen().size(), 3);
    const ModalAnswers::Seen &save = answers.seen().at(1);
    QCOMPARE(save.objectName, QStringLiteral("ExportSaveDialog"));
    QCOMPARE(save.directory, archive.dir()); // the data file's folder
    // Built from the archive's name, the input, the day with the start time, and the end time.
    // From was left at the current record, 14:07:09, and To was set to 14:07:14.
    QCOMPARE(save.nameBox, QStringLiteral("ev_in1_20040305-140709_140714.mkv"));
    const ModalAnswers::Seen &box = answers.seen().at(2);
    QCOMPARE(box.title, QStringLiteral("Экспорт фрагмента"));
    QCOMPARE(box.icon, QMessageBox::Information);
    // Records 0 to 5 of input 1: 0, 2 and 4.
    QCOMPARE(box.text,
             QStringLiteral("Экспорт завершён. Записано кадров: 3. Пропущено записей: 0.\nВидео: ") + target +
                 QStringLiteral("\nМанифест: ") + target +
                 QStringLiteral(".sha256.txt\nSHA-256 манифеста: ") +
                 Sha256Hex(target + QStringLiteral(".sha256.txt")));
    // The box's text has been compared with the manifest's digest already; this makes sure that
    // the video itself holds something.
    QVERIFY(QFileInfo(target).size() > 0);
    QVERIFY(Find<QAction>(window, QStringLiteral("RangeExportMenu"))->isEnabled());
}

// The rows go through the three formats and the three shapes of the details: none, a short list,
// and a list cut off at its limit.
void RangeExportTest::exportEndBox_data()
{
    using samplegen::FrameDamage;
    QTest::addColumn<int>("frames");
    QTest::addColumn<int>("format"); // the combo's row: MKV, AVI, folder
    QTest::addColumn<DamageMap>("damage");
    QTest::addColumn<QString>("counts");      // the box's first line
    // Compared by their beginnings only, which leaves the explanation in brackets free. A row may
    // give just the first few of the lines listed.
    QTest::addColumn<QStringList>("skipped"); // each listed record's line starts so
    QTest::addColumn<int>("listed");          // records listed in the details
    QTest::addColumn<QString>("more");        // the details' last line after the list; empty: none

    QTest::newRow("MKV, nothing skipped")
        << 10 << 0 << DamageMap{} << "Экспорт завершён. Записано кадров: 10. Пропущено записей: 0."
        << QStringList() << 0 << "";
    // Ten records less two damaged ones leave 8 frames. Record 3 is 14:07:09 plus 3 seconds and,
    // being odd, belongs to input 2; record 6 is 14:07:15 on input 1.
    QTest::newRow("folder, two skipped")
        << 10 << 2 << DamageMap{{3, FrameDamage::NotJpeg}, {6, FrameDamage::PastEnd}}
        << "Экспорт завершён. Записано кадров: 8. Пропущено записей: 2."
        << QStringList{"Запись 3, 05.03.2004 14:07:12, вход 2: not a JPEG (",
                       "Запись 6, 05.03.2004 14:07:15, вход 1: outside the data file ("}
        << 2 << "";
    // Records 1 to 1003 of 1005 are damaged, so only 0 and 1004 are written. Of the 1003 skipped
    // the details list 1000, and the last line accounts for the other 3.
    DamageMap many;
    for (int i = 1; i <= 1003; ++i) // record 0 shows as the archive opens
        many[i] = FrameDamage::ZeroSize;
    QTest::newRow("AVI, 1003 skipped: 1000 listed")
        << 1005 << 1 << many << "Экспорт завершён. Записано кадров: 2. Пропущено записей: 1003."
        << QStringList{"Запись 1, 05.03.2004 14:07:10, вход 2: not a JPEG (",
                       "Запись 2, 05.03.2004 14:07:11, вход 1: not a JPEG ("}
        << 1000 << "и ещё 3";
}

void RangeExportTest::exportEndBox()
{
    QFETCH(int, frames);
    QFETCH(int, format);
    QFETCH(DamageMap, damage);
    QFETCH(QString, counts);
    QFETCH(QStringList, skipped);
    QFETCH(int, listed);
    QFETCH(QString, more);
    samplegen::ArchiveOptions options = Options();
    options.frames = frames;
    options.damage = damage;
    testsupport::OpenedArchive opened(options, QStringLiteral("ev"));
    QVERIFY2(opened.ok(), qPrintable(opened.problem()));
    TViewer_Form &window = opened.window;
    TempArchive &archive = opened.archive;

    // The folder format differs in several ways: the target is a folder, the manifest lies inside
    // the output, and the box speaks of a folder instead of a video.
    const bool folder = format == 2;
    const QString target =
        folder ? archive.path(QStringLiteral("frames"))
               : archive.path(format == 0 ? QStringLiteral("s.mkv") : QStringLiteral("s.avi"));
    // The folder is there before the dialog is told to choose it.
    if (folder)
        QVERIFY(QDir(archive.dir()).mkdir(QStringLiteral("frames")));
    // Filled in by the last step while the box is open and checked only after Trigger has
    // returned, when the box may be gone.
    CopyOffer offer;
    ModalAnswers answers;
    answers
        .handle([format](QDialog &dialog) {
            Find<QComboBox>(dialog, QStringLiteral("FormatCombo"))->setCurrentIndex(format);
            Find<QDateTimeEdit>(dialog, QStringLiteral("FromEd"))->setDateTime(At(14, 7, 9));
            // Well past the end of the longest archive: record 1004 is 14:07:09 plus 1004 seconds,
            // which is 14:23:53. One value therefore takes in every record in all rows.
            Find<QDateTimeEdit>(dialog, QStringLiteral("ToEd"))->setDateTime(At(15, 0, 0));
            dialog.accept();
        })
        .acceptFile(target)
        .handle([&offer](QDialog &box) {
            offer = TryCopying(box);
            box.accept();
        });
    // Recording starts before Trigger, because the progress dialog both appears and goes away
    // inside that call.
    const ProgressTexts progress(window, QStringLiteral("ExportProgress"));
    QVERIFY(testsupport::Trigger(window, QStringLiteral("RangeExportMenu")));
    QVERIFY2(answers.finished(), qPrintable(answers.problems()));

    // The folder export makes a sub-folder of the stretch in the folder chosen.
    const QString output = folder ? archive.path(QStringLiteral("frames/")) +
                                        QDir(target).entryList(QDir::Dirs | QDir::NoDotAndDotDot).value(0)
                                  : target;
    const QString manifest =
        folder ? output + QStringLiteral("/manifest.sha256.txt") : target + QStringLiteral(".sha256.txt");
    QVERIFY2(QFileInfo::exists(manifest), qPrintable(manifest));
    const ModalAnswers::Seen &box = answers.seen().at(2);
    QCOMPARE(box.objectName, QStringLiteral("ExportDoneBox"));
    QCOMPARE(box.text, counts + (folder ? QStringLiteral("\nПапка: ") : QStringLiteral("\nВидео: ")) +
                           output + QStringLiteral("\nМанифест: ") + manifest +
                           QStringLiteral("\nSHA-256 манифеста: ") + Sha256Hex(manifest));
    QVERIFY(offer.selectable);
    QVERIFY(offer.copyButton);
    QVERIFY(offer.stayedOpen);
    // Copying must give the whole report: the text alone when nothing was skipped, else the text,
    // a blank line and the details.
    QCOMPARE(offer.copied,
             offer.details.isEmpty() ? box.text : box.text + QStringLiteral("\n\n") + offer.details);

    // The skipped records: record, time, input, reason; at most 1000, then how many more.
    if (listed == 0) {
        QCOMPARE(offer.details, QString());
    } else {
        const QStringList lines = offer.details.split(u'\n');
        QCOMPARE(lines.value(0), QStringLiteral("Пропущенные записи:"));
        // One heading, the records listed and, if the list was cut, the closing line. For the AVI
        // row that is 1 + 1000 + 1 = 1002 lines.
        QCOMPARE(lines.size(), 1 + listed + (more.isEmpty() ? 0 : 1));
        for (int i = 0; i < skipped.size(); ++i)
            QVERIFY2(lines.value(1 + i).startsWith(skipped[i]), qPrintable(lines.value(1 + i)));
        if (!more.isEmpty())
            QCOMPARE(lines.back(), more);
    }
    // Once every record is done, the progress says the files are being written, not 100 %.
    QVERIFY2(!progress.texts.isEmpty() && progress.texts.back() == QStringLiteral("Запись на диск…"),
             qPrintable(progress.texts.join(u'|')));
}

void RangeExportTest::cancelOrCloseLeavesNothing_data()
{
    QTest::addColumn<bool>("closeWindow");
    QTest::newRow("Cancel") << false;
    QTest::newRow("closing the window") << true;
}

// Stops the export while its progress dialog is up, in one of two ways, and compares the folder's
// entries before and after. Only two steps are given, so a closing box would count as a dialog not
// expected.
void RangeExportTest::cancelOrCloseLeavesNothing()
{
    QFETCH(bool, closeWindow);
    // The window is really shown here, since the end of the test looks at whether it is still
    // visible.
    testsupport::OpenedArchive opened(Options(), testsupport::ShowWindow);
    QVERIFY2(opened.ok(), qPrintable(opened.problem()));
    TViewer_Form &window = opened.window;
    TempArchive &archive = opened.archive;
    // Taken once the archive's own files exist, so that whatever is there in addition later comes
    // from the export.
    const QStringList before = Entries(archive.dir());

    OnShow duringExport(QStringLiteral("ExportProgress"), [&](QWidget &progress) {
        if (closeWindow)
            window.close();
        else
            static_cast<QProgressDialog &>(progress).cancel();
    });
    ModalAnswers answers;
    answers.handle([](QDialog &dialog) { dialog.accept(); })
        .acceptFile(archive.path(QStringLiteral("out.mkv")));
    QVERIFY(testsupport::Trigger(window, QStringLiteral("RangeExportMenu")));
    QVERIFY2(answers.finished(), qPrintable(answers.problems())); // no box at the end
    // Without this the unchanged folder could also mean that the export never reached its progress
    // dialog.
    QVERIFY(duringExport.done());
    QCOMPARE(Entries(archive.dir()), before);
    if (closeWindow)
        QTRY_VERIFY(!window.isVisible()); // closes once the export has stopped
    else
        QVERIFY(window.isVisible());
}

// Milliseconds that the field does not display must not stay hidden in its value, or a record the
// user sees as inside the stretch would be left out.
void RangeExportTest::fromHoldsWholeSeconds()
{
    // Every record 640 ms into its second but record 1, at 14:07:10.200.
    TempArchive archive(Options());
    QVERIFY2(archive.ok(), qPrintable(archive.error()));
    std::vector<samplegen::ArchiveRecord> records = archive.records();
    // Stamps count in days, so milliseconds are divided by 86400000, the number in a day. Record 1
    // becomes 14:07:10.200 and record 2 becomes 14:07:11.640.
    for (std::size_t i = 0; i < records.size(); ++i)
        records[i].frameTime += (i == 1 ? 200.0 : 640.0) / 86400000.0;
    QVERIFY(archive.rewriteIndex(records));
    TViewer_Form window;
    QVERIFY(testsupport::OpenArchive(window, archive.datPath(), archive.indPath()).isEmpty());
    Find<QAbstractButton>(window, QStringLiteral("R1But"))->click();
    Find<QAbstractButton>(window, QStringLiteral("R1But"))->click(); // record 2, 14:07:11.640

    const QString target = archive.path(QStringLiteral("out.mkv"));
    QString shown;
    ModalAnswers answers;
    answers
        .handle([&](QDialog &dialog) {
            auto *from = Find<QDateTimeEdit>(dialog, QStringLiteral("FromEd"));
            // Read before the step, with milliseconds. The screen shows none, so only this tells
            // 14:07:11.000 from 14:07:11.640.
            shown = from->dateTime().toString(QStringLiteral("HH:mm:ss.zzz"));
            // As a user stepping the seconds back: 14:07:10 on the screen.
            from->setCurrentSection(QDateTimeEdit::SecondSection);
            // From 14:07:11.000 this gives 14:07:10.000 and records 1 to 9, which makes 9 frames.
            // Had the 640 ms been kept, From would be 14:07:10.640, record 1 at .200 would fall
            // out and only 8 would be written.
            from->stepBy(-1);
            dialog.accept();
        })
        .acceptFile(target)
        .closeBox();
    QVERIFY(testsupport::Trigger(window, QStringLiteral("RangeExportMenu")));
    QVERIFY2(answers.finished(), qPrintable(answers.problems()));
    QCOMPARE(shown, QStringLiteral("14:07:11.000"));
    // From 14:07:10.000: record 1 at .200 is part of the stretch.
    QVERIFY2(answers.seen().at(2).text.startsWith(QStringLiteral("Экспорт завершён. Записано кадров: 9.")),
             qPrintable(answers.seen().at(2).text));
}

// Opens the save, folder and manifest dialogs in turn and looks in each for the guard object. All
// three are rejected, so nothing is written or checked.
void RangeExportTest::dialogsRunByTheHelper()
{
    TempArchive archive(Options());
    QVERIFY2(archive.ok(), qPrintable(archive.error()));
    TViewer_Form window;
    QVERIFY(testsupport::OpenArchive(window, archive.datPath(), archive.indPath()).isEmpty());
    // Filled over all three runs in the order the dialogs open. One without the guard is simply
    // absent, and the comparison at the end shows which.
    QStringList guarded;
    const auto look = [&](QDialog &dialog) {
        // The helper's guard keeps the open archive files from being renamed or deleted.
        if (dialog.findChild<QObject *>(QStringLiteral("FileDialogGuard")))
            guarded << dialog.objectName();
        dialog.reject();
    };
    // Row 0 writes a file and row 2 a folder, which lead to two different dialogs. The AVI row is
    // another single file, like MKV.
    for (int format : {0, 2}) {
        ModalAnswers answers;
        answers
            .handle([format](QDialog &dialog) {
                Find<QComboBox>(dialog, QStringLiteral("FormatCombo"))->setCurrentIndex(format);
                dialog.accept();
            })
            .handle(look);
        QVERIFY(testsupport::Trigger(window, QStringLiteral("RangeExportMenu")));
        QVERIFY2(answers.finished(), qPrintable(answers.problems()));
    }
    ModalAnswers answers;
    answers.handle(look);
    QVERIFY(testsupport::Trigger(window, QStringLiteral("VerifyExportMenu")));
    QVERIFY2(answers.finished(), qPrintable(answers.problems()));
    QCOMPARE(answers.seen().at(0).nameFilters,
             QStringList{QStringLiteral("Манифест экспорта (*.sha256.txt)")});
    // Looking for a manifest starts in the folder of the open archive.
    QCOMPARE(answers.seen().at(0).directory, archive.dir());
    QCOMPARE(guarded, QStringList({QStringLiteral("ExportSaveDialog"), QStringLiteral("ExportFolderDialog"),
                                   QStringLiteral("VerifyExportDialog")}));
}

// Either file alone must bring up the question: the video, whose name was chosen, and the
// manifest, whose name follows from it.
void RangeExportTest::asksOnceBeforeReplacing_data()
{
    QTest::addColumn<QString>("existing"); // the file there before, with earlier content
    QTest::addColumn<bool>("yes");
    QTest::newRow("the video, no") << "out.mkv" << false;
    QTest::newRow("the manifest, no") << "out.mkv.sha256.txt" << false;
    QTest::newRow("the manifest, yes") << "out.mkv.sha256.txt" << true;
}

void RangeExportTest::asksOnceBeforeReplacing()
{
    QFETCH(QString, existing);
    QFETCH(bool, yes);
    TempArchive archive(Options());
    QVERIFY2(archive.ok(), qPrintable(archive.error()));
    {
        // The inner block closes the file, so its content is on disk before the folder is listed
        // and the export looks at it.
        QFile file(archive.path(existing));
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write("earlier evidence") > 0);
    }
    const QStringList before = Entries(archive.dir());
    TViewer_Form window;
    QVERIFY(testsupport::OpenArchive(window, archive.datPath(), archive.indPath()).isEmpty());
    const QString target = archive.path(QStringLiteral("out.mkv"));
    ModalAnswers answers;
    // The third step answers the export's own question. Its result is a standard button, so it is
    // closed with done() and that value.
    answers.handle([](QDialog &dialog) { dialog.accept(); })
        .acceptFile(target)
        .handle([yes](QDialog &dialog) { dialog.done(yes ? QMessageBox::Yes : QMessageBox::No); });
    // After a No there is no export and so no closing box; a step for one would remain unanswered
    // and make finished() false.
    if (yes)
        answers.closeBox();
    QVERIFY(testsupport::Trigger(window, QStringLiteral("RangeExportMenu")));
    QVERIFY2(answers.finished(), qPrintable(answers.problems()));
    const ModalAnswers::Seen &question = answers.seen().at(2);
    QCOMPARE(question.objectName, QStringLiteral("ExportReplaceQuestion"));
    // The question names both files, one per line, even though only one of them exists.
    QVERIFY2(question.text.contains(target + u'\n' + target + QStringLiteral(".sha256.txt")),
             qPrintable(question.text));
    QCOMPARE(answers.seen().size(), yes ? 4 : 3); // asked once, never again by the save dialog
    if (yes) {
        // The video and manifest are in place and no temporary file is left beside them.
        QCOMPARE(Entries(archive.dir()),
                 QStringList({"out.mkv", "out.mkv.sha256.txt", "sample.IND", "sample.dat"}));
        // The earlier content is 16 bytes long, so a size above 100 shows that the file was really
        // replaced.
        QVERIFY(QFileInfo(archive.path(existing)).size() > 100);
    } else {
        // After a No the names in the folder and the bytes of the existing file must both be as
        // before.
        QCOMPARE(Entries(archive.dir()), before);
        QFile file(archive.path(existing));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), QByteArray("earlier evidence"));
    }
}

void RangeExportTest::noInputDuringExport()
{
    TempArchive archive(Options());
    TempArchive other(Options(), QStringLiteral("other"));
    QVERIFY2(archive.ok() && other.ok(), qPrintable(archive.error() + other.error()));
    TViewer_Form window;
    window.show();
    QVERIFY(testsupport::OpenArchive(window, archive.datPath(), archive.indPath()).isEmpty());
    // Away from the first record and not at the last, so that a key or a wheel notch getting
    // through would have somewhere to move to.
    Find<QAbstractButton>(window, QStringLiteral("R1But"))->click(); // record 1
    const std::int64_t current = window.State().CurrentIndex;

    // Set at the very end of the action, so the later check proves that all the events below were
    // sent and not merely that the dialog appeared.
    int sent = 0;
    OnShow duringExport(QStringLiteral("ExportProgress"), [&](QWidget &) {
        // A key, a wheel notch and a drop of another archive, as the user would send them.
        QTest::keyClick(&window, Qt::Key_Right);
        QTest::keyClick(&window, Qt::Key_End);
        QWheelEvent wheel(QPointF(100, 100), window.mapToGlobal(QPointF(100, 100)), QPoint(), QPoint(0, -120),
                          Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        // Delivered directly to the window, not through the system's queue. Application-wide event
        // filters still see events sent this way, so blocking done there is tested as well.
        QApplication::sendEvent(&window, &wheel);
        QMimeData mime;
        mime.setUrls({QUrl::fromLocalFile(other.datPath())});
        // Qt offers a drag to a widget before it drops on it, so the enter event goes first.
        QDragEnterEvent enter(QPoint(100, 100), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&window, &enter);
        QDropEvent drop(QPointF(100, 100), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&window, &drop);
        sent = 4;
    });
    ModalAnswers answers;
    answers.handle([](QDialog &dialog) { dialog.accept(); })
        .acceptFile(archive.path(QStringLiteral("out.mkv")))
        .closeBox();
    QVERIFY(testsupport::Trigger(window, QStringLiteral("RangeExportMenu")));
    QVERIFY2(answers.finished(), qPrintable(answers.problems()));
    QCOMPARE(sent, 4);
    QTest::qWait(0); // a drop that got through would open its archive once the loop runs
    QCoreApplication::processEvents();
    // Both the record shown and the archive open must be the ones from before. The 9 frames in the
    // box below are records 1 to 9, so the export was not disturbed either.
    QCOMPARE(window.State().CurrentIndex, current);
    QCOMPARE(window.State().DatFileName, archive.datPath());
    QVERIFY(answers.seen().at(2).text.startsWith(QStringLiteral("Экспорт завершён. Записано кадров: 9.")));
}

void RangeExportTest::fileAppearingIsRefused_data()
{
    QTest::addColumn<QString>("existing"); // there when asked, and agreed to be replaced; or none
    QTest::newRow("nothing there when asked") << "";
    QTest::newRow("the manifest there when asked") << "out.mkv.sha256.txt";
}

// Agreement covers only the files that were there when the question was asked. The export must
// refuse to replace one that came later, and then leave all the files under its names alone.
void RangeExportTest::fileAppearingIsRefused()
{
    // While the progress dialog shows, another program writes a video and a
    // manifest under the export's names: they were never asked about.
    QFETCH(QString, existing);
    TempArchive archive(Options());
    QVERIFY2(archive.ok(), qPrintable(archive.error()));
    if (!existing.isEmpty())
        QVERIFY(testsupport::WriteBytes(archive.path(existing), "earlier evidence"));
    TViewer_Form window;
    QVERIFY(testsupport::OpenArchive(window, archive.datPath(), archive.indPath()).isEmpty());
    const QString target = archive.path(QStringLiteral("out.mkv"));
    // In the second row the manifest exists already and may be replaced, so only the video turns
    // up unasked.
    const QStringList appear =
        existing.isEmpty() ? QStringList{QStringLiteral("out.mkv"), QStringLiteral("out.mkv.sha256.txt")}
                           : QStringList{QStringLiteral("out.mkv")};
    // By the time the progress dialog shows, the save dialog and any question are past, so these
    // files come after the last chance to ask.
    OnShow duringExport(QStringLiteral("ExportProgress"), [&](QWidget &) {
        for (const QString &name : appear)
            testsupport::WriteBytes(archive.path(name), "appeared");
    });
    ModalAnswers answers;
    answers.handle([](QDialog &dialog) { dialog.accept(); }).acceptFile(target);
    // The question opens only if something was there to ask about, so its step is added only then;
    // an extra step would remain unanswered.
    if (!existing.isEmpty())
        answers.handle([](QDialog &dialog) { dialog.done(QMessageBox::Yes); });
    answers.closeBox();
    QVERIFY(testsupport::Trigger(window, QStringLiteral("RangeExportMenu")));
    QVERIFY2(answers.finished(), qPrintable(answers.problems()));
    QVERIFY(duringExport.done());
    // Taken as the last, because its position depends on whether the question came before it.
    const ModalAnswers::Seen &box = answers.seen().last();
    QCOMPARE(box.objectName, QStringLiteral("ExportTargetAppearedBox"));
    QCOMPARE(box.icon, QMessageBox::Warning);
    QVERIFY2(box.text.contains(target) && box.text.contains(QStringLiteral("не заменён")),
             qPrintable(box.text));
    for (const QString &name : appear)
        QCOMPARE(ReadAll(archive.path(name)), QByteArray("appeared"));
    // Even the file agreed to be replaced keeps its content: the refusal is for the export as a
    // whole, not for the video alone.
    if (!existing.isEmpty())
        QCOMPARE(ReadAll(archive.path(existing)), QByteArray("earlier evidence"));
    // Apart from the archive only the two names are there, so the refused export has removed its
    // temporary files, hidden ones included.
    QCOMPARE(Entries(archive.dir()),
             QStringList({"out.mkv", "out.mkv.sha256.txt", "sample.IND", "sample.dat"}));
}

namespace {

// The number of the signal received, or 0 for none. This is the type that the language lets a
// signal handler write and ordinary code read afterwards.
volatile std::sig_atomic_t handedOn = 0;
// Only stores the number. A handler may interrupt the program at any point, so memory allocation,
// Qt calls and test macros have no place here.
extern "C" void RecordHandedOn(int signal)
{
    handedOn = signal;
}

} // namespace

void RangeExportTest::signalCleansUp_data()
{
    QTest::addColumn<int>("signal");
    QTest::newRow("SIGTERM") << SIGTERM;
    QTest::newRow("SIGHUP") << SIGHUP;
}

void RangeExportTest::signalCleansUp()
{
    // The signal arrives while the progress dialog shows. This handler stands
    // in for the default one (which would end the test program): it must see
    // the signal only after the export has cleaned up.
    QFETCH(int, signal);
    testsupport::OpenedArchive opened(Options());
    QVERIFY2(opened.ok(), qPrintable(opened.problem()));
    TViewer_Form &window = opened.window;
    TempArchive &archive = opened.archive;
    const QStringList before = Entries(archive.dir());
    // The empty braces clear the flags as well, so the handler is called in the plain form with
    // one argument.
    struct sigaction record {};
    record.sa_handler = RecordHandedOn;
    sigemptyset(&record.sa_mask);
    struct sigaction previous {};
    // Installed before the export starts, so that the export finds it in place as the handler to
    // hand the signal on to.
    QCOMPARE(::sigaction(signal, &record, &previous), 0);
    // Reset for each row, as the variable outlives a single run of the test.
    handedOn = 0;
    QStringList seenDuringExport;
    // Begins at a value that is no possible reading, so that 0 later means "looked, and not handed
    // on yet".
    int handedDuringExport = -1;
    OnShow duringExport(QStringLiteral("ExportProgress"), [&](QWidget &) {
        ::raise(signal);
        // raise() returns only after the handler in force has run, so this reading already shows
        // what was done on arrival: the signal must still be held back.
        handedDuringExport = handedOn;
        seenDuringExport = Entries(archive.dir()); // the hidden temporary files are there now
    });
    ModalAnswers answers;
    answers.handle([](QDialog &dialog) { dialog.accept(); })
        .acceptFile(archive.path(QStringLiteral("out.mkv")));
    // The result is kept rather than checked here, because a failing check would return with this
    // test's handler still installed.
    const bool triggered = testsupport::Trigger(window, QStringLiteral("RangeExportMenu"));
    // Read as soon as the export has returned. The earlier handler is put back next, and only then
    // do the checks begin.
    const int handed = handedOn;
    ::sigaction(signal, &previous, nullptr);
    QVERIFY(triggered);
    QVERIFY2(answers.finished(), qPrintable(answers.problems())); // no box at the end
    QVERIFY(duringExport.done());
    // Two more entries than before, seen while the export was at work. This proves that there was
    // something to clean up when the signal came.
    QCOMPARE(seenDuringExport.size(), before.size() + 2);
    QCOMPARE(Entries(archive.dir()), before);
    QCOMPARE(handedDuringExport, 0);
    QCOMPARE(handed, signal); // handed on once cleaned up, as it would end the program
}

// A check without an open archive covers the export's own files; with one open, the frames are
// also compared with the archive.
void RangeExportTest::verifyThroughTheWindow_data()
{
    QTest::addColumn<bool>("archiveOpen");
    QTest::addColumn<bool>("archiveChanged"); // one byte of the third frame in the data file
    QTest::addColumn<QString>("expected");    // the box's first line
    QTest::newRow("no archive open") << false << false << "Проверка пройдена: кадров 10.";
    QTest::newRow("its archive open") << true << false << "Проверка пройдена: кадров 10.";
    // The frame is counted from 1 and the record from 0, so the third frame of the stretch is
    // record 2.
    QTest::newRow("its archive open, a frame changed")
        << true << true << "Кадр 3 (запись 2): байты кадра в архиве не совпадают с манифестом.";
}

// Makes an AVI with one window, may then change the data file, and checks the manifest from a
// fresh window. The second window therefore knows nothing of the export but what is on disk.
void RangeExportTest::verifyThroughTheWindow()
{
    QFETCH(bool, archiveOpen);
    QFETCH(bool, archiveChanged);
    QFETCH(QString, expected);
    TempArchive archive(Options());
    QVERIFY2(archive.ok(), qPrintable(archive.error()));
    const QString target = archive.path(QStringLiteral("out.avi"));
    {
        // The inner block destroys this window, and with it its hold on the archive, before the
        // data file is written to.
        TViewer_Form window;
        QVERIFY(testsupport::OpenArchive(window, archive.datPath(), archive.indPath()).isEmpty());
        ModalAnswers answers;
        answers
            .handle([](QDialog &dialog) {
                Find<QComboBox>(dialog, QStringLiteral("FormatCombo"))->setCurrentIndex(1);
                Find<QDateTimeEdit>(dialog, QStringLiteral("FromEd"))->setDateTime(At(14, 7, 9));
                dialog.accept();
            })
            .acceptFile(target)
            .closeBox();
        QVERIFY(testsupport::Trigger(window, QStringLiteral("RangeExportMenu")));
        QVERIFY2(answers.finished(), qPrintable(answers.problems()));
    }
    if (archiveChanged) {
        QFile dat(archive.datPath());
        const samplegen::ArchiveRecord &third = archive.records().at(2);
        // The middle of the frame is well inside its bytes. Reading moves the position on by one,
        // hence the second seek; the inverted byte is certain to differ from the one it replaces.
        // The file is closed at the end of the block, before the new window opens it.
        QVERIFY(dat.open(QIODevice::ReadWrite) && dat.seek(third.datOffset + third.frameSize / 2));
        char byte = 0;
        QVERIFY(dat.getChar(&byte) && dat.seek(third.datOffset + third.frameSize / 2) && dat.putChar(~byte));
    }
    TViewer_Form window;
    if (archiveOpen)
        QVERIFY(testsupport::OpenArchive(window, archive.datPath(), archive.indPath()).isEmpty());
    const QString manifest = target + QStringLiteral(".sha256.txt");
    ModalAnswers answers;
    CopyOffer offer;
    answers.acceptFile(manifest).handle([&offer](QDialog &box) {
        offer = TryCopying(box);
        box.accept();
    });
    // Started ahead of Trigger to catch the first text, which must name the total while the count
    // is still 0.
    const ProgressTexts progress(window, QStringLiteral("VerifyProgress"));
    QVERIFY(testsupport::Trigger(window, QStringLiteral("VerifyExportMenu")));
    QVERIFY2(answers.finished(), qPrintable(answers.problems()));
    // The progress names how many frames the manifest lists.
    QVERIFY2(progress.texts.value(0) == QStringLiteral("Проверено кадров: 0 из 10"),
             qPrintable(progress.texts.join(u'|')));
    const ModalAnswers::Seen &box = answers.seen().at(1);
    QCOMPARE(box.objectName, QStringLiteral("VerifyExportBox"));
    QCOMPARE(box.title, QStringLiteral("Проверка экспорта"));
    QCOMPARE(box.icon, archiveChanged ? QMessageBox::Warning : QMessageBox::Information);
    QStringList lines{expected};
    // Said only when an archive was open and agreed. With none open the result passes too, but the
    // box does not claim a comparison.
    if (archiveOpen && !archiveChanged)
        lines << QStringLiteral("Кадры совпадают с архивом.");
    lines << QStringLiteral("SHA-256 манифеста: ") + Sha256Hex(manifest);
    QCOMPARE(box.text, lines.join(u'\n'));
    QVERIFY(offer.selectable);
    QVERIFY(offer.copyButton);
    QVERIFY(offer.stayedOpen);
    // This box has no details, so what is copied is its text and nothing more.
    QCOMPARE(offer.copied, box.text);
}

// Seconds 13 to 20 are records 4 to 11, the whole of pairs 2 and 3; seconds 18 and 19 are records
// 9 and 10, both in pair 3.
void RangeExportTest::verifyARecordingThroughTheWindow_data()
{
    // Four pairs of four records, one a second from 14:07:09; pair k holds records 4(k-1) to 4(k-1)+3.
    QTest::addColumn<QStringList>("opened"); // in the folder; "." is the folder itself
    QTest::addColumn<int>("from");           // seconds after 14:07:00
    QTest::addColumn<int>("to");
    QTest::addColumn<bool>("frameChanged"); // one byte of the second frame of pair 3
    QTest::addColumn<QString>("expected");  // the box's first line
    QTest::addColumn<bool>("checked");      // against the open recording
    const QStringList folder{QStringLiteral(".")};
    QTest::newRow("the folder, a stretch over pairs 2 and 3")
        << folder << 13 << 20 << false << "Проверка пройдена: кадров 8." << true;
    QTest::newRow("the folder, a stretch within pair 3")
        << folder << 18 << 19 << false << "Проверка пройдена: кадров 2." << true;
    // The pairs opened need not be the whole recording: these two hold all 8 records of the
    // stretch, so the comparison can be made.
    QTest::newRow("the two pairs drawn on, by their data files")
        << QStringList{"rec_02.dat", "rec_03.dat"} << 13 << 20 << false << "Проверка пройдена: кадров 8."
        << true;
    QTest::newRow("pair 3 alone, a stretch within it")
        << QStringList{"rec_03.dat"} << 18 << 19 << false << "Проверка пройдена: кадров 2." << true;
    // Pair 2 holds records 4 to 7 only, so half of the stretch is not open. The export is then
    // checked by itself and the box must not mention the archive.
    QTest::newRow("pair 2 alone, a stretch over pairs 2 and 3: the export alone")
        << QStringList{"rec_02.dat"} << 13 << 20 << false << "Проверка пройдена: кадров 8." << false;
    // Frame 1 is record 4 of the recording, so frame 6 is record 9. That is the second in pair 3,
    // named as record 1 because records are counted from 0 within their own pair.
    QTest::newRow("the folder, a frame of pair 3 changed")
        << folder << 13 << 20 << true << "Кадр 6 (запись 1): байты кадра в архиве не совпадают с манифестом."
        << false;
}

// Exports from the whole recording, then checks with only some of its pairs open. A record must be
// found by the pair it came from, not by its place among the files open at the moment.
void RangeExportTest::verifyARecordingThroughTheWindow()
{
    QFETCH(QStringList, opened);
    QFETCH(int, from);
    QFETCH(int, to);
    QFETCH(bool, frameChanged);
    QFETCH(QString, expected);
    QFETCH(bool, checked);
    QTemporaryDir dir;
    samplegen::ArchiveOptions options = Options();
    options.frames = 16;
    options.inputs = 1;
    const auto pairs = samplegen::WritePairs(QFile::encodeName(dir.path()).toStdString(), "rec", options, 4);
    const QString target = dir.filePath(QStringLiteral("out.mkv"));
    {
        TViewer_Form window;
        window.OpenRecording({dir.path()});
        QCOMPARE(window.State().Archive().Files().size(), std::size_t(4));
        // Filled in directly instead of through the dialog, since the export itself is not what is
        // tested here. It points at the window's archive, so the window has to stay until
        // RunExport is done.
        ExportRequest request;
        request.archive = &window.State().Archive();
        request.dataFileName = window.State().DatFileName;
        request.indexFileName = window.State().IndFileName;
        request.target = target;
        request.fromKey = TimeKeyOf(At(14, 7, from));
        request.toKey = TimeKeyOf(At(14, 7, to));
        request.formats = RegionalFormatsFrom(QLocale::system());
        // Both ends are included: 13 to 20 makes 8 frames, 18 to 19 makes 2.
        QCOMPARE(RunExport(request, {}).framesWritten, to - from + 1);
    }
    if (frameChanged) {
        QFile dat(dir.filePath(QStringLiteral("rec_03.dat")));
        // Pair 3 is at index 2 and its second record at index 1. The offset counts within that
        // pair's own data file, which is the one opened here.
        const samplegen::ArchiveRecord &second = pairs.at(2).at(1);
        char byte = 0;
        QVERIFY(dat.open(QIODevice::ReadWrite) && dat.seek(second.datOffset + second.frameSize / 2) &&
                dat.getChar(&byte) && dat.seek(second.datOffset + second.frameSize / 2) &&
                dat.putChar(~byte));
    }
    TViewer_Form window;
    QStringList names;
    for (const QString &name : opened)
        names << (name == QStringLiteral(".") ? dir.path() : dir.filePath(name));
    window.OpenRecording(names);
    // Opening the folder must find all four pairs, while opening by data files must take in just
    // those named.
    QCOMPARE(window.State().Archive().Files().size(),
             std::size_t(opened == QStringList{"."} ? 4 : opened.size()));
    const QString manifest = target + QStringLiteral(".sha256.txt");
    ModalAnswers answers;
    answers.acceptFile(manifest).closeBox();
    QVERIFY(testsupport::Trigger(window, QStringLiteral("VerifyExportMenu")));
    QVERIFY2(answers.finished(), qPrintable(answers.problems()));
    const ModalAnswers::Seen &box = answers.seen().at(1);
    QCOMPARE(box.objectName, QStringLiteral("VerifyExportBox"));
    QStringList lines{expected};
    // This line separates a check against the recording from one of the export alone; in the row
    // with pair 2 the first line is the same as in a full check.
    if (checked)
        lines << QStringLiteral("Кадры совпадают с архивом.");
    lines << QStringLiteral("SHA-256 манифеста: ") + Sha256Hex(manifest);
    QCOMPARE(box.text, lines.join(u'\n'));
}

DATVIEW_VIEWER_TEST_MAIN(RangeExportTest)
#include "range_export_test.moc"
