/*
 * Lists marks in a table and reports what the user wants done with them. The model reads a list it
 * does not own and never writes to it: edits leave as signals, which the panel passes on, as it
 * does requests to go to a mark or remove one. Whoever owns the list makes the change and then
 * calls Refresh, which makes the view read everything again and restores the current row. Rows in
 * the signals are positions in that list, counted from 0.
 */
#include "window/widgets/MarksPanel.h"

#include <QFontMetrics>
#include <QHeaderView>
#include <QKeyEvent>
#include <QTableView>
#include <QVBoxLayout>

const QColor MarksTableModel::kMismatch(0xD3, 0x2F, 0x2F);

namespace {

constexpr int kNoteShown = 40; // characters of the note in its column

// Keeps the first line, at most 40 characters, and adds the ellipsis whenever something was left
// out: "abc\ndef" gives "abc…", 45 characters give 40 and the ellipsis, and a single line of
// exactly 40 stays as it is.
QString NoteStart(const QString &note)
{
    QString line = note.section(u'\n', 0, 0);
    if (line.size() > kNoteShown || line.size() < note.size())
        line = line.left(kNoteShown) + QStringLiteral("…");
    return line;
}

// Gives the reason shown in the tooltip; empty when the mark matches. The last return covers a
// value outside the enumerators.
QString MatchText(marks::Match match)
{
    switch (match) {
    case marks::Match::Matches: return {};
    case marks::Match::Differs: return QStringLiteral("Кадр в записи другой");
    case marks::Match::Missing: return QStringLiteral("Кадра нет в записи");
    }
    return {};
}

} // namespace

MarksTableModel::MarksTableModel(QObject *parent) : QAbstractTableModel(parent) {}

// Keeps the pointer only, so the list must live until another one or null is set; null shows an
// empty table. The reset makes attached views drop their old indexes.
void MarksTableModel::SetMarks(const marks::MarkList *list)
{
    beginResetModel();
    list_ = list;
    endResetModel();
}

// For a list whose content changed behind the same pointer. Views lose their current row and
// selection here, which is why MarksPanel::Refresh saves the row first.
void MarksTableModel::Reset()
{
    beginResetModel();
    endResetModel();
}

// The table is flat: a valid parent is a cell, and cells have no children.
int MarksTableModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() || list_ == nullptr ? 0 : list_->Count();
}

int MarksTableModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant MarksTableModel::data(const QModelIndex &index, int role) const
{
    // The owner may shorten the list before the reset, so an index from before can point past the
    // end.
    if (list_ == nullptr || !index.isValid() || index.row() >= list_->Count())
        return {};
    const marks::Mark &mark = list_->At(index.row());
    switch (role) {
    case Qt::DisplayRole:
        switch (index.column()) {
        case TimeColumn: {
            // A stretch shows its start; the tooltip gives both ends.
            QString text = marks::StampText(mark.first.frameTime);
            if (mark.kind == marks::Kind::Stretch)
                text += QStringLiteral(" …");
            return text;
        }
        case InputColumn: return QString::number(mark.first.input);
        case TitleColumn: return mark.title;
        case NoteColumn: return NoteStart(mark.note);
        default: return {};
        }
    // The editor gets the whole text. Starting from the shortened note on display, it would save
    // the cut version and lose the rest.
    case Qt::EditRole:
        if (index.column() == TitleColumn)
            return mark.title;
        if (index.column() == NoteColumn)
            return mark.note;
        return {};
    case Qt::ForegroundRole:
        // The column is not looked at, so the whole row turns red.
        if (mark.match != marks::Match::Matches)
            return kMismatch;
        return {};
    // The same for each column. A stretch that differs shows its title, then start – end, then the
    // note if there is one, then the reason, each starting on a new line.
    case Qt::ToolTipRole: {
        QString tip = mark.title + u'\n' + marks::StampText(mark.first.frameTime);
        if (mark.kind == marks::Kind::Stretch)
            tip += QStringLiteral(" – ") + marks::StampText(mark.last.frameTime);
        if (!mark.note.isEmpty())
            tip += u'\n' + mark.note;
        if (mark.match != marks::Match::Matches)
            tip += u'\n' + MatchText(mark.match);
        return tip;
    }
    default: return {};
    }
}

QVariant MarksTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    switch (section) {
    case TimeColumn: return QStringLiteral("Время");
    case InputColumn: return QStringLiteral("Вход");
    case TitleColumn: return QStringLiteral("Название");
    case NoteColumn: return QStringLiteral("Примечание");
    default: return {};
    }
}

// Only the title and the note can be edited; the time and the input come from the record.
Qt::ItemFlags MarksTableModel::flags(const QModelIndex &index) const
{
    Qt::ItemFlags result = QAbstractTableModel::flags(index);
    if (index.column() == TitleColumn || index.column() == NoteColumn)
        result |= Qt::ItemIsEditable;
    return result;
}

// True means the edit was handed on, not that the list has changed: the list is const here.
bool MarksTableModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (role != Qt::EditRole || list_ == nullptr || !index.isValid())
        return false;
    // The list belongs to the window: the edit is handed on, and the window refreshes.
    if (index.column() == TitleColumn)
        emit TitleEdited(index.row(), value.toString());
    else if (index.column() == NoteColumn)
        emit NoteEdited(index.row(), value.toString());
    else
        return false;
    // Comes after the edit signal, so a directly connected receiver has already stored the text
    // when the view reads the cell again.
    emit dataChanged(index, index);
    return true;
}

MarksPanel::MarksPanel(QWidget *parent) : QWidget(parent)
{
    setFixedWidth(kWidth);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    model_ = new MarksTableModel(this);
    model_->setObjectName(QStringLiteral("MarksModel"));
    view_ = new QTableView(this);
    view_->setObjectName(QStringLiteral("MarksView"));
    view_->setModel(model_);
    view_->setSelectionBehavior(QAbstractItemView::SelectRows);
    view_->setSelectionMode(QAbstractItemView::SingleSelection);
    // DoubleClicked is left out on purpose, as a double-click goes to the mark. Editing starts
    // with the platform's edit key or a click on a selected cell.
    view_->setEditTriggers(QAbstractItemView::EditKeyPressed | QAbstractItemView::SelectedClicked);
    view_->setWordWrap(false);
    view_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff); // the note's column takes what is left
    view_->verticalHeader()->hide();
    // Fixed row heights: no row is measured, so 10,000 marks scroll as 10.
    view_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    view_->verticalHeader()->setDefaultSectionSize(view_->fontMetrics().height() + 4);
    view_->horizontalHeader()->setStretchLastSection(true);
    view_->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    const QFontMetrics metrics = view_->fontMetrics();
    // Measured on a sample in the form data() gives a stretch, with the trailing ellipsis, so the
    // longer of the two forms fits; 12 pixels are left for the cell's margins.
    view_->setColumnWidth(MarksTableModel::TimeColumn,
                          metrics.horizontalAdvance(QStringLiteral("2004-03-05 00:00:00.000 …")) + 12);
    view_->setColumnWidth(MarksTableModel::InputColumn,
                          metrics.horizontalAdvance(QStringLiteral("Вход")) + 12);
    view_->setColumnWidth(MarksTableModel::TitleColumn, 76);
    // The table has the focus, not the panel, so its key presses are caught through a filter.
    view_->installEventFilter(this);
    column->addWidget(view_);

    connect(view_, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex &index) {
        // A double-click on an editable cell would edit it; going to the record comes first.
        if (index.isValid())
            emit GoToMark(index.row());
    });
    // Passed on unchanged, so users of the panel need not know the model.
    connect(model_, &MarksTableModel::TitleEdited, this, &MarksPanel::TitleEdited);
    connect(model_, &MarksTableModel::NoteEdited, this, &MarksPanel::NoteEdited);
}

void MarksPanel::SetMarks(const marks::MarkList *list)
{
    model_->SetMarks(list);
}

// The row is read before the reset, which clears it. If the last of five marks was removed, row 4
// becomes min(4, 3) = 3. With no current row, or with the list now empty, the result is -1 and
// SetCurrentRow does nothing.
void MarksPanel::Refresh()
{
    const int row = CurrentRow();
    model_->Reset();
    SetCurrentRow(std::min(row, model_->rowCount() - 1));
}

// -1 when no row is current.
int MarksPanel::CurrentRow() const
{
    const QModelIndex current = view_->currentIndex();
    return current.isValid() ? current.row() : -1;
}

// A row out of range leaves the current one as it is. The title cell becomes current, so the edit
// key opens the title.
void MarksPanel::SetCurrentRow(int row)
{
    if (row < 0 || row >= model_->rowCount())
        return;
    view_->setCurrentIndex(model_->index(row, MarksTableModel::TitleColumn));
    view_->scrollTo(model_->index(row, MarksTableModel::TimeColumn)); // down to it, never sideways
}

// Returning true keeps the key from the table. With a modifier held or no current row, the key
// takes its usual way.
bool MarksPanel::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == view_ && event->type() == QEvent::KeyPress) { // an editor open keeps its own keys
        const auto *key = static_cast<QKeyEvent *>(event);
        const int row = CurrentRow();
        if (row >= 0 && key->modifiers() == Qt::NoModifier) {
            if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
                emit GoToMark(row);
                return true;
            }
            if (key->key() == Qt::Key_Delete) {
                // Nothing is removed here; the row disappears once the owner has changed the list
                // and called Refresh.
                emit RemoveMark(row);
                return true;
            }
        }
    }
    return QWidget::eventFilter(watched, event);
}
