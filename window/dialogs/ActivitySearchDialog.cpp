/*
 * Builds the form that sets up a movement search and the list that shows its intervals; no search
 * runs here. The owner supplies the frame, the time bounds and the strip's visible span, then
 * reads the choices back through the getters when a start is requested. The stretch choice ties
 * the time fields together: they show either the visible span or the remembered typed times, and a
 * change in them is remembered only while the typed choice is active. Intervals come back as rows
 * that carry their record numbers, so a double click can ask for a jump.
 */
#include "window/dialogs/ActivitySearchDialog.h"

#include "core/FrameRegion.h"
#include "core/TimeText.h"
#include "window/widgets/RegionPicture.h"

#include <QComboBox>
#include <QDateTimeEdit>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QStandardItemModel>
#include <QTreeWidget>

namespace {

// Row numbers of the stretch list, so they must keep the order in which the constructor adds its
// texts; a row inserted there shifts the meaning of every later one.
enum StretchItem { kWholeItem = 0, kVisibleItem = 1, kTypedItem = 2 };

} // namespace

ActivitySearchDialog::ActivitySearchDialog(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("ActivitySearchDialog"));
    setWindowTitle(QStringLiteral("Поиск движения"));
    setModal(false);
    auto *form = new QFormLayout(this);
    picture_ = new RegionPicture(this);
    picture_->setObjectName(QStringLiteral("ActivityRegionPicture"));
    picture_->setToolTip(QStringLiteral("Обведите область мышью; правый щелчок — весь кадр"));
    form->addRow(picture_);
    auto *regionRow = new QHBoxLayout;
    regionLabel_ = new QLabel(this);
    regionLabel_->setObjectName(QStringLiteral("ActivityRegionLabel"));
    regionRow->addWidget(regionLabel_, 1);
    auto *whole = new QPushButton(QStringLiteral("Весь кадр"), this);
    whole->setObjectName(QStringLiteral("ActivityWholeFrameBut"));
    // Push buttons in a dialog are auto-default, so without this Enter in a field could press this
    // button and drop the region.
    whole->setAutoDefault(false);
    connect(whole, &QPushButton::clicked, picture_, &RegionPicture::ClearRegion);
    regionRow->addWidget(whole);
    form->addRow(regionRow);
    // The label's text is set only here, so it stays empty until the picture first reports a
    // region.
    connect(picture_, &RegionPicture::RegionChanged, this, [this] {
        regionLabel_->setText(QStringLiteral("Область: ") +
                              RegionText(picture_->Region(), picture_->FrameSize()));
    });
    input_ = new QSpinBox(this);
    input_->setObjectName(QStringLiteral("ActivityInputEd"));
    input_->setRange(1, 16);
    form->addRow(QStringLiteral("Вход:"), input_);
    sensitivity_ = new QSpinBox(this);
    sensitivity_->setObjectName(QStringLiteral("ActivitySensitivityEd"));
    sensitivity_->setRange(1, 100);
    form->addRow(QStringLiteral("Чувствительность:"), sensitivity_);
    kind_ = new QComboBox(this);
    kind_->setObjectName(QStringLiteral("ActivityKindCB"));
    kind_->addItems({QStringLiteral("изменение между кадрами"), QStringLiteral("отличие от образца")});
    form->addRow(QStringLiteral("Что искать:"), kind_);
    stretch_ = new QComboBox(this);
    stretch_->setObjectName(QStringLiteral("ActivityStretchCB"));
    stretch_->addItems(
        {QStringLiteral("вся запись"), QStringLiteral("видимый участок шкалы"), QStringLiteral("от и до")});
    form->addRow(QStringLiteral("Промежуток:"), stretch_);
    const auto timeEdit = [this](const char *name) {
        auto *edit = new QDateTimeEdit(this);
        edit->setObjectName(QString::fromLatin1(name));
        edit->setTimeSpec(Qt::UTC); // the recording's own clock, no zone
        edit->setDisplayFormat(QStringLiteral("dd.MM.yyyy HH:mm:ss"));
        edit->setEnabled(false);
        return edit;
    };
    from_ = timeEdit("ActivityFromEd");
    to_ = timeEdit("ActivityToEd");
    form->addRow(QStringLiteral("С:"), from_);
    form->addRow(QStringLiteral("По:"), to_);
    // What "от и до" holds stays while another choice shows its own times in the fields.
    for (QDateTimeEdit *edit : {from_, to_})
        connect(edit, &QDateTimeEdit::dateTimeChanged, this, [this] {
            if (stretch_->currentIndex() == kTypedItem) {
                typedFrom_ = from_->dateTime();
                typedTo_ = to_->dateTime();
            }
        });
    // Connected after the list is filled and both time fields exist: the first row added changes
    // the current index, and the slot would then use fields not yet made.
    connect(stretch_, &QComboBox::currentIndexChanged, this, [this] { ShowStretchTimes(); });
    auto *buttons = new QDialogButtonBox(this);
    buttons->setObjectName(QStringLiteral("ActivityButtons"));
    QPushButton *start = buttons->addButton(QStringLiteral("Начать"), QDialogButtonBox::AcceptRole);
    start->setObjectName(QStringLiteral("ActivityStartBut"));
    QPushButton *toMarks = buttons->addButton(QStringLiteral("В отметки"), QDialogButtonBox::ActionRole);
    toMarks->setObjectName(QStringLiteral("ActivityToMarksBut"));
    connect(toMarks, &QPushButton::clicked, this, &ActivitySearchDialog::ToMarksRequested);
    QPushButton *cancel = buttons->addButton(QStringLiteral("Закрыть"), QDialogButtonBox::RejectRole);
    cancel->setObjectName(QStringLiteral("ActivityCloseBut"));
    // Goes to the request instead of QDialog::accept, so starting a search does not by itself
    // close the dialog.
    connect(buttons, &QDialogButtonBox::accepted, this, &ActivitySearchDialog::StartRequested);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    form->addRow(buttons);
    parametersLabel_ = new QLabel(this);
    parametersLabel_->setObjectName(QStringLiteral("ActivityParametersLabel"));
    parametersLabel_->setWordWrap(true);
    parametersLabel_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // Two lines kept for it from the start: the picture above keeps its size when it fills.
    parametersLabel_->setMinimumHeight(2 * parametersLabel_->fontMetrics().lineSpacing());
    form->addRow(parametersLabel_);
    list_ = new QTreeWidget(this);
    list_->setObjectName(QStringLiteral("ActivityHitsList"));
    list_->setColumnCount(3);
    list_->setHeaderLabels({QStringLiteral("Начало"), QStringLiteral("Конец"), QStringLiteral("Пик, %")});
    list_->setRootIsDecorated(false);
    list_->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    list_->setMinimumHeight(120);
    // The record is read from column 0 whichever column was clicked, so the jump goes to the
    // interval's start.
    connect(list_, &QTreeWidget::itemDoubleClicked, this,
            [this](QTreeWidgetItem *item) { emit GoToRequested(item->data(0, Qt::UserRole).toLongLong()); });
    form->addRow(list_);
    Prepare(1);
}

// Replaces the whole list; clearing deletes the old items, which the tree owns. The peak is a
// fraction shown as a percentage with one decimal: 0.237 becomes 23.7.
void ActivitySearchDialog::SetIntervals(const std::vector<Row> &rows)
{
    list_->clear();
    for (const Row &row : rows) {
        auto *item =
            new QTreeWidgetItem(list_, {row.first, row.last, QString::number(row.peak * 100, 'f', 1)});
        item->setData(0, Qt::UserRole, QVariant::fromValue<qlonglong>(row.firstRecord));
        item->setData(1, Qt::UserRole, QVariant::fromValue<qlonglong>(row.lastRecord));
    }
}

void ActivitySearchDialog::SetParametersLine(const QString &line)
{
    parametersLabel_->setText(line);
}

void ActivitySearchDialog::SetFrame(const QImage &picture, QSize frame)
{
    picture_->SetPicture(picture, frame);
}

QRect ActivitySearchDialog::Region() const
{
    return picture_->Region();
}

QSize ActivitySearchDialog::FrameSize() const
{
    return picture_->FrameSize();
}

// Without a span the visible row can't be picked, and if it was the current one the choice falls
// back to the whole recording. The span is stored first because changing the row runs
// ShowStretchTimes, which reads it.
void ActivitySearchDialog::SetVisibleSpan(std::optional<std::pair<std::int64_t, std::int64_t>> keys)
{
    visible_ = keys;
    if (auto *model = qobject_cast<QStandardItemModel *>(stretch_->model()))
        if (QStandardItem *item = model->item(kVisibleItem))
            item->setEnabled(keys.has_value());
    if (!keys && stretch_->currentIndex() == kVisibleItem)
        stretch_->setCurrentIndex(kWholeItem);
    // A new span may arrive with the row unchanged, when no index signal would refresh the fields.
    ShowStretchTimes();
}

ActivitySearchDialog::Stretch ActivitySearchDialog::StretchChoice() const
{
    switch (stretch_->currentIndex()) {
    // With no span to search, this choice counts as the whole recording.
    case kVisibleItem: return visible_ ? Stretch::Visible : Stretch::Whole;
    case kTypedItem: return Stretch::Typed;
    default: return Stretch::Whole;
    }
}

void ActivitySearchDialog::ShowStretchTimes()
{
    const int index = stretch_->currentIndex();
    from_->setEnabled(index == kTypedItem);
    to_->setEnabled(index == kTypedItem);
    // Keeps these writes from being taken for typing. Say the fields show 10:00 to 11:00 and the
    // typed times are 08:00 to 09:00: on a switch to the typed row, setting the start would fire
    // the change handler, which would store 11:00 as the typed end before the second field is set.
    const QSignalBlocker blockFrom(from_), blockTo(to_);
    if (index == kVisibleItem && visible_) {
        from_->setDateTime(DateTimeOfKey(visible_->first));
        // The whole-recording row also shows the typed times, greyed out. Until both are valid,
        // the fields keep what they hold.
        to_->setDateTime(DateTimeOfKey(visible_->second));
    } else if (typedFrom_.isValid() && typedTo_.isValid()) {
        from_->setDateTime(typedFrom_);
        to_->setDateTime(typedTo_);
    }
}

// Resets the choices but leaves the region, the typed times and the found intervals alone. An
// input outside 1 to 16 becomes 1, where the spin box alone would turn 17 into 16.
void ActivitySearchDialog::Prepare(int input)
{
    input_->setValue(input >= 1 && input <= 16 ? input : 1);
    sensitivity_->setValue(50);
    kind_->setCurrentIndex(0);
    stretch_->setCurrentIndex(kWholeItem);
}

// Overwrites times the user typed earlier. With the visible span on show, the new bounds appear
// once another row is chosen.
void ActivitySearchDialog::SetStretchBounds(const QDateTime &first, const QDateTime &last)
{
    typedFrom_ = first;
    typedTo_ = last;
    ShowStretchTimes();
}

bool ActivitySearchDialog::TypedStretch() const
{
    return stretch_->currentIndex() == kTypedItem;
}

// Returns what the field shows, so its meaning depends on the stretch choice: the visible span's
// start there, otherwise the typed one.
QDateTime ActivitySearchDialog::From() const
{
    return from_->dateTime();
}

QDateTime ActivitySearchDialog::To() const
{
    return to_->dateTime();
}

int ActivitySearchDialog::Input() const
{
    return input_->value();
}

int ActivitySearchDialog::Sensitivity() const
{
    return sensitivity_->value();
}

bool ActivitySearchDialog::AgainstSample() const
{
    // Row 1 is the second text added to this list in the constructor.
    return kind_->currentIndex() == 1;
}
