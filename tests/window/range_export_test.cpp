// "Экспорт фрагмента…" through the real window: the menu item and its states,
// the dialog's defaults and summary, an export to the end, and Cancel or
// closing the window leaving nothing behind.
#include "testing/TestSupport.h"
#include "window/Unit1.h"

#include <QAbstractButton>
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QDialogButtonBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProgressDialog>
#include <QPushButton>
#include <QSpinBox>
#include <QtTest>

#include <functional>

namespace {

using testsupport::Find;
using testsupport::ModalAnswers;
using testsupport::TempArchive;

samplegen::ArchiveOptions Options()
{
    samplegen::ArchiveOptions options;
    options.frames = 10; // 14:07:09 to 14:07:18, one second apart, inputs 1, 2, 1, 2, …
    options.width = 64;
    options.height = 48;
    options.inputs = 2;
    return options;
}

QDateTime At(int hour, int minute, int second)
{
    return QDateTime(QDate(2004, 3, 5), QTime(hour, minute, second), Qt::UTC);
}

QStringList Entries(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

// Runs action on the window named objectName as soon as it is shown, once.
class OnShow : public QObject {
public:
    OnShow(const QString &objectName, std::function<void(QWidget &)> action)
        : name_(objectName), action_(std::move(action))
    {
        qApp->installEventFilter(this);
    }
    ~OnShow() override { qApp->removeEventFilter(this); }
    bool done() const { return done_; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (!done_ && event->type() == QEvent::Show && watched->objectName() == name_) {
            done_ = true;
            // Queued: it runs inside the export, at its next look at the event queue.
            QMetaObject::invokeMethod(
                this, [this, widget = static_cast<QWidget *>(watched)] { action_(*widget); },
                Qt::QueuedConnection);
        }
        return false;
    }

private:
    QString name_;
    std::function<void(QWidget &)> action_;
    bool done_ = false;
};

} // namespace

class RangeExportTest : public QObject {
    Q_OBJECT

private slots:
    void menuItemFollowsFrameSave();
    void dialogDefaultsAndSummary();
    void exportsThroughTheWindow();
    void cancelOrCloseLeavesNothing_data();
    void cancelOrCloseLeavesNothing();
};

void RangeExportTest::menuItemFollowsFrameSave()
{
    TempArchive archive(Options());
    QVERIFY2(archive.ok(), qPrintable(archive.error()));
    TViewer_Form window;
    QAction *item = Find<QAction>(window, QStringLiteral("RangeExportMenu"));
    QVERIFY(item);
    QCOMPARE(item->text(), QStringLiteral("Экспорт фрагмента…"));
    const QList<QAction *> file = Find<QMenu>(window, QStringLiteral("N1"))->actions();
    QCOMPARE(file.size(), 3);
    QCOMPARE(file.at(1)->objectName(), QStringLiteral("JPEGSaveMenu"));
    QCOMPARE(file.at(2), item);

    QAction *save = Find<QAction>(window, QStringLiteral("JPEGSaveMenu"));
    QVERIFY(!item->isEnabled() && !save->isEnabled()); // start
    QVERIFY(testsupport::OpenArchive(window, archive.datPath(), archive.indPath()).isEmpty());
    QVERIFY(item->isEnabled() && save->isEnabled()); // archive open
    Find<QAbstractButton>(window, QStringLiteral("RRevBut"))->click();
    QVERIFY(!testsupport::Trigger(window,
                                  QStringLiteral("RangeExportMenu"))); // playing: the menu is out of reach
    Find<QAbstractButton>(window, QStringLiteral("StopBut"))->click();
    ModalAnswers answers;
    answers.reject(); // cancelling the data file dialog: no archive
    QVERIFY(testsupport::Trigger(window, QStringLiteral("DatFileSelect")));
    QVERIFY(answers.finished());
    QVERIFY(!item->isEnabled() && !save->isEnabled());
}

void RangeExportTest::dialogDefaultsAndSummary()
{
    testsupport::OpenedArchive opened(Options());
    QVERIFY2(opened.ok(), qPrintable(opened.problem()));
    TViewer_Form &window = opened.window;
    Find<QAbstractButton>(window, QStringLiteral("R1But"))->click();
    Find<QAbstractButton>(window, QStringLiteral("R1But"))->click(); // record 2, 14:07:11
    Find<QCheckBox>(window, QStringLiteral("FiltrCB"))->setChecked(true);
    Find<QLineEdit>(window, QStringLiteral("InputEd"))->setText(QStringLiteral("2"));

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
        input->setChecked(false);
        expect(summary->text() == QStringLiteral("Записей в промежутке: 8"), summary->text());
        to->setDateTime(At(14, 7, 10));
        expect(summary->text() == QStringLiteral("Начало промежутка позже его конца.") && !ok->isEnabled(),
               QStringLiteral("From after To: ") + summary->text());
        to->setDateTime(At(14, 7, 11));
        expect(summary->text() == QStringLiteral("Записей в промежутке: 1") && ok->isEnabled(),
               summary->text());
        dialog.reject();
    });
    QVERIFY(testsupport::Trigger(window, QStringLiteral("RangeExportMenu")));
    QVERIFY2(answers.finished(), qPrintable(answers.problems()));
    QVERIFY2(problems.isEmpty(), qPrintable(problems.join(u'\n')));
}

void RangeExportTest::exportsThroughTheWindow()
{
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

    QCOMPARE(answers.seen().size(), 3);
    const ModalAnswers::Seen &save = answers.seen().at(1);
    QCOMPARE(save.objectName, QStringLiteral("ExportSaveDialog"));
    QCOMPARE(save.directory, archive.dir()); // the data file's folder
    QCOMPARE(save.nameBox, QStringLiteral("ev_in1_20040305-140709_140714.mkv"));
    const ModalAnswers::Seen &box = answers.seen().at(2);
    QCOMPARE(box.title, QStringLiteral("Экспорт фрагмента"));
    QCOMPARE(box.icon, QMessageBox::Information);
    // Records 0 to 5 of input 1: 0, 2 and 4.
    QCOMPARE(box.text, QStringLiteral("Экспорт завершён. Записано кадров: 3. Пропущено записей: 0.\n") +
                           target + QStringLiteral(".sha256.txt"));
    QVERIFY(QFileInfo(target).size() > 0);
    QVERIFY(Find<QAction>(window, QStringLiteral("RangeExportMenu"))->isEnabled());
}

void RangeExportTest::cancelOrCloseLeavesNothing_data()
{
    QTest::addColumn<bool>("closeWindow");
    QTest::newRow("Cancel") << false;
    QTest::newRow("closing the window") << true;
}

void RangeExportTest::cancelOrCloseLeavesNothing()
{
    QFETCH(bool, closeWindow);
    testsupport::OpenedArchive opened(Options(), testsupport::ShowWindow);
    QVERIFY2(opened.ok(), qPrintable(opened.problem()));
    TViewer_Form &window = opened.window;
    TempArchive &archive = opened.archive;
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
    QVERIFY(duringExport.done());
    QCOMPARE(Entries(archive.dir()), before);
    if (closeWindow)
        QTRY_VERIFY(!window.isVisible()); // closes once the export has stopped
    else
        QVERIFY(window.isVisible());
}

DATVIEW_VIEWER_TEST_MAIN(RangeExportTest)
#include "range_export_test.moc"
