// The menu "Отметки": marks on the frame on screen and stretches, the marks
// list beside the picture, the marks' layer on the time strip, and case files
// saved and opened only when the user asks.
#include "core/TimeText.h"
#include "core/TimelineSummary.h"
#include "export/MarksArchive.h"
#include "export/MarksFile.h"
#include "window/Beep.h"
#include "window/MarksSession.h"
#include "window/Unit1.h"
#include "window/dialogs/ErrorBox.h"
#include "window/dialogs/FileDialogs.h"
#include "window/widgets/MarksPanel.h"
#include "window/widgets/TimeLine.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QTableView>

namespace {

// Builds the marks menu and carries out its commands on one session object, which holds the mark
// list, the record now on screen and a stretch's pending start. CreateMarksMenu makes the actions
// and SetUpMarks the session and its connections; both come before any command. Signals from the
// display keep the shown record current, and commands take their frames from it. Each edit of the
// list is followed by MarksChanged, which refreshes the panel and rebuilds the strip's layer.
// Opening a case file and closing the window first pass through AskToSaveMarks, which can stop
// them.
const QColor kMarkColour(0x6A, 0x1B, 0x9A);
constexpr double kStretchOpacity = 0.3;
const QString kMarksLayer = QStringLiteral("marks");

// The case file's dialogs, made once and kept with the window like the others.
QFileDialog &MarksDialog(QWidget *window, const QString &name, bool save)
{
    // A dialog found by name is returned as it is, without looking at save, so the save and open
    // dialogs need different names. Reuse also keeps the earlier selection, which SaveMarks looks
    // at.
    if (auto *existing = window->findChild<QFileDialog *>(name, Qt::FindDirectChildrenOnly))
        return *existing;
    auto *dialog = new QFileDialog(window);
    dialog->setObjectName(name);
    const QString filter = QStringLiteral("Файлы отметок (*.marks.json)");
    if (save) {
        SetUpSaveDialog(*dialog, filter, QStringLiteral("marks.json"));
        dialog->setWindowTitle(QStringLiteral("Сохранить отметки"));
    } else {
        SetUpOpenDialog(*dialog, filter, QStringLiteral("marks.json"));
        dialog->setWindowTitle(QStringLiteral("Открыть отметки"));
    }
    return *dialog;
}

// Shows a modal question with Russian captions and returns the button chosen. Escape counts as
// Cancel where the box has it, and as No in a Yes/No box, so closing the box never means consent.
QMessageBox::StandardButton Ask(QWidget *parent, const QString &name, const QString &text,
                                QMessageBox::StandardButtons buttons, QMessageBox::StandardButton byDefault)
{
    QMessageBox box(QMessageBox::Question, QApplication::applicationName(), text, buttons, parent);
    box.setObjectName(name);
    box.setDefaultButton(byDefault);
    const std::pair<QMessageBox::StandardButton, const char *> captions[] = {
        {QMessageBox::Yes, "Да"}, {QMessageBox::No, "Нет"}, {QMessageBox::Cancel, "Отмена"}};
    for (const auto &[button, caption] : captions) {
        // The table lists all three captions, but button() gives null for one this box was not
        // built with, such as Cancel in the removal question.
        if (QAbstractButton *shown = box.button(button))
            shown->setText(QString::fromUtf8(caption));
    }
    return static_cast<QMessageBox::StandardButton>(box.exec());
}

// Gives the title, the time, the input and, for a mark that differs or is missing, a warning line.
// A stretch shows both its ends but only the input of its first frame.
QString MarkTooltip(const marks::Mark &mark)
{
    QString text = mark.title + QStringLiteral("\n") + marks::StampText(mark.first.frameTime);
    if (mark.kind == marks::Kind::Stretch)
        text += QStringLiteral(" – ") + marks::StampText(mark.last.frameTime);
    text += QStringLiteral("\nВход ") + QString::number(mark.first.input);
    if (mark.match == marks::Match::Differs)
        text += QStringLiteral("\nКадр в записи другой");
    else if (mark.match == marks::Match::Missing)
        text += QStringLiteral("\nКадра нет в записи");
    return text;
}

} // namespace

void TViewer_Form::CreateMarksMenu()
{
    // After "Вид", whatever else the bar holds later.
    auto *menu = new QMenu(QStringLiteral("Отметки"), MainMenu1);
    MarksMenu = menu;
    MarksMenu->setObjectName(QStringLiteral("MarksMenu"));
    MarksMenu->menuAction()->setObjectName(QStringLiteral("MarksMenuAction"));
    // Read before the new menu is inserted; giving the menu the bar as its parent does not put it
    // on the bar.
    const QList<QAction *> bar = MainMenu1->actions();
    const qsizetype view = bar.indexOf(ViewMenu->menuAction());
    // insertMenu places the menu before the given action, and null appends it. With the view menu
    // at 1 of 3 the new one goes before action 2; with the view menu last or not found (-1) it
    // goes to the end.
    MainMenu1->insertMenu(view >= 0 && view + 1 < bar.size() ? bar.at(view + 1) : nullptr, MarksMenu);

    struct Item {
        QAction *TViewer_Form::*member;
        const char *name;
        const char *caption;
        QKeyCombination key;
        void (TViewer_Form::*click)();
    };
    // The list item has no click handler: SetUpMarks connects its toggled signal to the panel's
    // visibility instead. A default key combination means no shortcut.
    const Item items[] = {
        {&TViewer_Form::AddMarkItem, "AddMarkItem", "Отметить кадр", Qt::CTRL | Qt::Key_M,
         &TViewer_Form::AddMarkItemClick},
        {&TViewer_Form::MarkStartItem, "MarkStartItem", "Начало отрезка", Qt::CTRL | Qt::Key_BracketLeft,
         &TViewer_Form::MarkStartItemClick},
        {&TViewer_Form::MarkEndItem, "MarkEndItem", "Конец отрезка", Qt::CTRL | Qt::Key_BracketRight,
         &TViewer_Form::MarkEndItemClick},
        {&TViewer_Form::MarksListItem, "MarksListItem", "Список отметок", Qt::CTRL | Qt::Key_L, nullptr},
        {&TViewer_Form::OpenMarksItem, "OpenMarksItem", "Открыть отметки…", QKeyCombination(),
         &TViewer_Form::OpenMarksItemClick},
        {&TViewer_Form::SaveMarksItem, "SaveMarksItem", "Сохранить отметки…", QKeyCombination(),
         &TViewer_Form::SaveMarksItemClick},
        {&TViewer_Form::ReportItem, "ReportItem", "Отчёт…", QKeyCombination(),
         &TViewer_Form::ReportItemClick},
    };
    for (const Item &item : items) {
        if (item.member == &TViewer_Form::OpenMarksItem)
            MarksMenu->addSeparator();
        QAction *action = MarksMenu->addAction(QString::fromUtf8(item.caption));
        action->setObjectName(QString::fromLatin1(item.name));
        if (item.key != QKeyCombination())
            action->setShortcut(QKeySequence(item.key));
        if (item.click != nullptr)
            connect(action, &QAction::triggered, this, item.click);
        // Fills the form's own pointer through the member pointer. SetUpMarks and IsMarksShortcut
        // use these pointers, so the menu has to be created first.
        this->*item.member = action;
    }
    // Without this the item has no checked state, toggled is never emitted and the panel would not
    // follow it.
    MarksListItem->setCheckable(true);
}

const marks::MarkList &TViewer_Form::Marks() const
{
    return Marks_->list;
}

void TViewer_Form::SetUpMarks()
{
    // The session comes first, since the panel gets the address of its list and the handlers below
    // dereference it. The list is therefore changed in place, and replacing the session would
    // leave the panel with a stale address.
    Marks_ = std::make_unique<MarksSession>();
    MarksPanel_->SetMarks(&Marks_->list);
    connect(MarksListItem, &QAction::toggled, MarksPanel_, &QWidget::setVisible);
    // Follows the picture, not State_.CurrentIndex: GoToRecord moves that index before the frame
    // is decoded, so after a failed frame it names a record that is not on screen.
    connect(this, &TViewer_Form::FrameShown, this, [this](std::int64_t index) { Marks_->shown = index; });
    connect(this, &TViewer_Form::FrameFailed, this, [this](std::int64_t) { Marks_->shown.reset(); });
    connect(this, &TViewer_Form::ArchiveClosed, this, [this] {
        // The marks were the closed recording's; the question was asked before it closed.
        Marks_->shown.reset();
        Marks_->pendingStart.reset();
        Marks_->list.Clear();
        MarksChanged();
    });
    connect(MarksPanel_, &MarksPanel::GoToMark, this,
            [this](int row) { Reported(this, [&] { GoToMark(row); }); });
    connect(MarksPanel_, &MarksPanel::RemoveMark, this,
            [this](int row) { Reported(this, [&] { RemoveMark(row); }); });
    connect(MarksPanel_, &MarksPanel::TitleEdited, this, [this](int row, const QString &title) {
        // The row comes from the panel, so it is checked against the list before use.
        if (row >= 0 && row < Marks_->list.Count()) {
            Marks_->list.SetTitle(row, title);
            MarksChanged(row);
        }
    });
    connect(MarksPanel_, &MarksPanel::NoteEdited, this, [this](int row, const QString &note) {
        if (row >= 0 && row < Marks_->list.Count()) {
            Marks_->list.SetNote(row, note);
            MarksChanged(row);
        }
    });
}

// Tells whether a typed combination belongs to one of the four items that have shortcuts. It
// compares only the first combination of each shortcut and ignores whether the item is enabled.
bool TViewer_Form::IsMarksShortcut(QKeyCombination typed) const
{
    for (const QAction *item : {AddMarkItem, MarkStartItem, MarkEndItem, MarksListItem}) {
        if (!item->shortcut().isEmpty() && item->shortcut()[0] == typed)
            return true;
    }
    return false;
}

void TViewer_Form::AddMarkItemClick()
{
    Reported(this, [this] {
        // A disabled action does not trigger by itself, so this matters when the method is called
        // directly. A disabled item does nothing silently, while a missing frame beeps.
        if (!AddMarkItem->isEnabled())
            return;
        if (!Marks_->shown) {
            MessageBeep(); // no frame on screen, or it failed to show
            return;
        }
        const marks::MarkFrame frame = MarkFrameOf(State_.Archive(), *Marks_->shown);
        const int row =
            Marks_->list.Add(marks::PointMark(frame, marks::DefaultTitle(Marks_->list.NextNumber())));
        MarksChanged(row);
    });
}

void TViewer_Form::MarkStartItemClick()
{
    Reported(this, [this] {
        if (!MarkStartItem->isEnabled())
            return;
        if (!Marks_->shown) {
            MessageBeep();
            return;
        }
        // A second start replaces the first. The filter is remembered here as well, so the stretch
        // carries the filter as it was at its start, whatever it is when the end is marked.
        Marks_->pendingStart = MarkFrameOf(State_.Archive(), *Marks_->shown);
        Marks_->pendingFilterOn = FiltrCB->isChecked();
        Marks_->pendingFilterInput = State_.FilterInput;
    });
}

void TViewer_Form::MarkEndItemClick()
{
    Reported(this, [this] {
        if (!MarkEndItem->isEnabled())
            return;
        if (!Marks_->shown || !Marks_->pendingStart) {
            MessageBeep(); // nothing on screen, or no start to end
            return;
        }
        const marks::MarkFrame end = MarkFrameOf(State_.Archive(), *Marks_->shown);
        const int row = Marks_->list.Add(
            marks::StretchMark(*Marks_->pendingStart, end, Marks_->pendingFilterOn,
                               Marks_->pendingFilterInput, marks::DefaultTitle(Marks_->list.NextNumber())));
        // Each start serves one stretch: another end without a new start beeps. A press refused
        // above leaves the pending start in place.
        Marks_->pendingStart.reset();
        MarksChanged(row);
    });
}

// To be called after every change of the list, its titles or its match results, since panel and
// strip are brought up to date here. A negative currentRow sets no current row.
void TViewer_Form::MarksChanged(int currentRow)
{
    // Refreshed before the row is chosen, because that row may have just been added.
    MarksPanel_->Refresh();
    if (currentRow >= 0)
        MarksPanel_->SetCurrentRow(currentRow);

    std::vector<StripMarker> markers;
    markers.reserve(static_cast<std::size_t>(Marks_->list.Count()));
    for (const marks::Mark &mark : Marks_->list.Items()) {
        const std::optional<std::int64_t> from = FrameTimeKey(mark.first.frameTime);
        const std::optional<std::int64_t> to = FrameTimeKey(mark.last.frameTime);
        if (!from || !to)
            continue; // a stamp that is not a time has no place on the strip
        StripMarker marker;
        marker.fromKey = *from;
        marker.toKey = *to;
        // Differing and missing marks share the mismatch colour; the tooltip tells them apart.
        marker.colour = mark.match == marks::Match::Matches ? kMarkColour : MarksTableModel::kMismatch;
        marker.tooltip = MarkTooltip(mark);
        if (mark.kind == marks::Kind::Point) {
            marker.flag = true;
        } else {
            marker.opacity = kStretchOpacity;
            // lanes is a bit mask with one bit per lane, so lane 3 gives 8. With the filter off
            // the marker keeps its default lanes.
            if (mark.filterOn)
                marker.lanes = 1u << timeline::LaneOfInput(mark.filterInput);
            if (marker.fromKey == marker.toKey)
                ++marker.toKey; // a stretch of one stamp is still a band
        }
        markers.push_back(std::move(marker));
    }
    // The layer is handed over whole each time, so an emptied list passes an empty layer and
    // clears the strip of old marks.
    Timeline_->SetLayer(kMarksLayer, std::move(markers));
}

void TViewer_Form::GoToMark(int row)
{
    if (row < 0 || row >= Marks_->list.Count() || !PB1->isEnabled())
        return; // as the bar: only with an archive open and not playing
    // A copy, so the mark stays valid whatever the filter changes and the move below set off.
    const marks::Mark mark = Marks_->list.At(row);
    // The record is looked up by pair file and record number within it, and may not be found. A
    // mark whose frame differs is still visited; only a missing one is refused.
    const std::optional<std::int64_t> record =
        RecordOf(State_.Archive(), mark.first.pairFile, mark.first.pairRecord);
    if (mark.match == marks::Match::Missing || !record) {
        MessageBeep();
        return;
    }
    // A stretch brings back its own filter, on or off. This happens before the move, because
    // changing the check box or the field emits FilterChanged, and the record is then reached with
    // the filter already set. For a point with the filter on 3, a mark on input 5 sets the field
    // to 5, and one on input 17 turns the filter off.
    if (mark.kind == marks::Kind::Stretch) {
        FiltrCB->setChecked(mark.filterOn);
        if (mark.filterOn)
            InputEd->setText(QString::number(mark.filterInput));
    } else if (FiltrCB->isChecked() && mark.first.input != State_.FilterInput) {
        // The marked frame is shown: the filter turns to its input, or off for an input it cannot take.
        if (mark.first.input >= 1 && mark.first.input <= 16)
            InputEd->setText(QString::number(mark.first.input));
        else
            FiltrCB->setChecked(false);
    }
    GoToRecord(*record, OnError::Report);
}

void TViewer_Form::RemoveMark(int row)
{
    if (row < 0 || row >= Marks_->list.Count())
        return;
    const QString text =
        QStringLiteral("Удалить отметку «") + Marks_->list.At(row).title + QStringLiteral("»?");
    // No is the default button, so pressing Enter at once keeps the mark.
    if (Ask(this, QStringLiteral("RemoveMarkBox"), text, QMessageBox::Yes | QMessageBox::No,
            QMessageBox::No) != QMessageBox::Yes)
        return;
    Marks_->list.Remove(row);
    // The next mark moves up into the removed row and becomes current. Removing row 2 of 3 gives
    // min(2, 1) = 1, the new last row; removing the only mark gives -1, so no row is set.
    MarksChanged(std::min(row, Marks_->list.Count() - 1));
}

// Returns true when the caller may go on and discard the marks: nothing changed, the user declined
// to save, or the save succeeded. Marks_ is null until SetUpMarks has run, and then there is
// nothing to ask.
bool TViewer_Form::AskToSaveMarks()
{
    if (!Marks_ || !Marks_->list.Changed())
        return true;
    switch (Ask(this, QStringLiteral("SaveMarksBox"), QStringLiteral("Сохранить отметки?"),
                QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, QMessageBox::Yes)) {
    // Choosing to save and then cancelling the file dialog gives false, so the caller stops and
    // the marks are kept.
    case QMessageBox::Yes: return SaveMarks();
    case QMessageBox::No: return true;
    default: return false;
    }
}

bool TViewer_Form::SaveMarks()
{
    // Becomes true only after the file is written; an early return or an exception inside the
    // lambda leaves it false.
    bool saved = false;
    Reported(this, [&] {
        const std::vector<int> archiveFiles = State_.Archive().Descriptors();
        QFileDialog &dialog = MarksDialog(this, QStringLiteral("MarksSaveDialog"), true);
        const QString folder =
            State_.DatFileName.isEmpty() ? State_.ExeDir : QFileInfo(State_.DatFileName).absolutePath();
        // A name is offered only while the dialog has no selection, so an earlier choice is kept.
        // Only the last suffix is dropped: a.b.dat gives a.b.marks.json.
        if (dialog.selectedFiles().value(0).isEmpty() && !State_.DatFileName.isEmpty())
            OfferNameNextTime(dialog, QFileInfo(State_.DatFileName).completeBaseName() +
                                          QStringLiteral(".marks.json"));
        const QString target = RunFileDialog(dialog, folder, archiveFiles);
        if (target.isEmpty())
            return;
        CaseFile file;
        // With no recording open the file list stays empty and the marks are written alone.
        // Otherwise each pair adds two entries, its data file and its index file, with their
        // sizes.
        if (State_.IndStream.isOpen()) {
            for (const archive::PairFiles &pair : State_.Archive().Files()) {
                file.files.push_back({PairName(pair), QStringLiteral("data"), pair.dataSize});
                file.files.push_back({QFileInfo(QFile::decodeName(pair.indexFile.c_str())).fileName(),
                                      QStringLiteral("index"), pair.indexSize});
            }
        }
        file.marks = Marks_->list.Items();
        // The dialog asked before an existing file is replaced.
        WriteMarksFile(target, file, true, archiveFiles);
        // Must follow the write: if that throws, the list still counts as changed and the user is
        // asked again later.
        Marks_->list.MarkSaved();
        saved = true;
    });
    return saved;
}

void TViewer_Form::SaveMarksItemClick()
{
    if (SaveMarksItem->isEnabled())
        SaveMarks();
}

void TViewer_Form::OpenMarksItemClick()
{
    Reported(this, [this] {
        // Asked before the file dialog, because Replace below discards the present list.
        if (!OpenMarksItem->isEnabled() || !AskToSaveMarks())
            return;
        const std::vector<int> archiveFiles = State_.Archive().Descriptors();
        QFileDialog &dialog = MarksDialog(this, QStringLiteral("MarksOpenDialog"), false);
        const QString source =
            RunFileDialog(dialog, QFileInfo(State_.DatFileName).absolutePath(), archiveFiles);
        if (source.isEmpty())
            return;
        // Read into a local first, so a file that cannot be read leaves the present marks
        // untouched.
        CaseFile file;
        try {
            file = ReadMarksFile(source);
        } catch (const MarksFileError &error) {
            // Thrown again as the same type with the file's name in front, so the message says
            // which file failed. Other exceptions pass unchanged.
            throw MarksFileError((QStringLiteral("Файл отметок ") + QFileInfo(source).fileName() +
                                  QStringLiteral(": ") + QString::fromUtf8(error.what()))
                                     .toUtf8()
                                     .toStdString());
        }
        Marks_->list.Replace(std::move(file.marks));
        // Match results are worked out against the open recording before MarksChanged, which takes
        // colours and tooltips from them, and before the counts below.
        Marks_->list.Rematch(LookupIn(State_.Archive()));
        // Shows the panel through the toggled connection; if the item is already checked, nothing
        // happens.
        MarksListItem->setChecked(true);
        MarksChanged(Marks_->list.Count() > 0 ? 0 : -1);
        int differ = 0;
        int missing = 0;
        for (const marks::Mark &mark : Marks_->list.Items()) {
            differ += mark.match == marks::Match::Differs ? 1 : 0;
            missing += mark.match == marks::Match::Missing ? 1 : 0;
        }
        // Mismatched marks stay in the list; the box only reports how many there are of each kind.
        if (differ + missing > 0) {
            QMessageBox box(
                QMessageBox::Warning, QApplication::applicationName(),
                QStringLiteral("Отметки не совпадают с открытой записью: кадр другой — %1, кадра нет — %2. "
                               "Они показаны красным и не перенесены.")
                    .arg(differ)
                    .arg(missing),
                QMessageBox::Ok, this);
            box.setObjectName(QStringLiteral("MarksMismatchBox"));
            box.exec();
        }
    });
}

void TViewer_Form::closeEvent(QCloseEvent *event)
{
    if (!AskToSaveMarks()) {
        // An ignored close event keeps the window open, so a cancelled question or an unfinished
        // save loses no marks.
        event->ignore();
        return;
    }
    QMainWindow::closeEvent(event);
}
