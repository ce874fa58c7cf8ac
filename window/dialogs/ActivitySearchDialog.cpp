#include "window/dialogs/ActivitySearchDialog.h"

#include <QComboBox>
#include <QDateTimeEdit>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QTreeWidget>

ActivitySearchDialog::ActivitySearchDialog(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("ActivitySearchDialog"));
    setWindowTitle(QStringLiteral("Поиск движения"));
    setModal(false);
    auto *form = new QFormLayout(this);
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
    stretch_->addItems({QStringLiteral("вся запись"), QStringLiteral("от и до")});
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
    connect(stretch_, &QComboBox::currentIndexChanged, this, [this](int index) {
        from_->setEnabled(index == 1);
        to_->setEnabled(index == 1);
    });
    auto *area = new QLabel(QStringLiteral("Область: весь кадр"), this);
    area->setObjectName(QStringLiteral("ActivityScopeLabel"));
    form->addRow(area);
    auto *buttons = new QDialogButtonBox(this);
    buttons->setObjectName(QStringLiteral("ActivityButtons"));
    QPushButton *start = buttons->addButton(QStringLiteral("Начать"), QDialogButtonBox::AcceptRole);
    start->setObjectName(QStringLiteral("ActivityStartBut"));
    QPushButton *toMarks = buttons->addButton(QStringLiteral("В отметки"), QDialogButtonBox::ActionRole);
    toMarks->setObjectName(QStringLiteral("ActivityToMarksBut"));
    connect(toMarks, &QPushButton::clicked, this, &ActivitySearchDialog::ToMarksRequested);
    QPushButton *cancel = buttons->addButton(QStringLiteral("Закрыть"), QDialogButtonBox::RejectRole);
    cancel->setObjectName(QStringLiteral("ActivityCloseBut"));
    connect(buttons, &QDialogButtonBox::accepted, this, &ActivitySearchDialog::StartRequested);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    form->addRow(buttons);
    list_ = new QTreeWidget(this);
    list_->setObjectName(QStringLiteral("ActivityHitsList"));
    list_->setColumnCount(3);
    list_->setHeaderLabels({QStringLiteral("Начало"), QStringLiteral("Конец"), QStringLiteral("Пик, %")});
    list_->setRootIsDecorated(false);
    list_->setMinimumHeight(120);
    connect(list_, &QTreeWidget::itemDoubleClicked, this,
            [this](QTreeWidgetItem *item) { emit GoToRequested(item->data(0, Qt::UserRole).toLongLong()); });
    form->addRow(list_);
    Prepare(1);
}

void ActivitySearchDialog::SetIntervals(const std::vector<Row> &rows)
{
    list_->clear();
    for (const Row &row : rows) {
        auto *item =
            new QTreeWidgetItem(list_, {row.first, row.last, QString::number(row.peak * 100, 'f', 1)});
        item->setData(0, Qt::UserRole, QVariant::fromValue<qlonglong>(row.firstRecord));
    }
}

void ActivitySearchDialog::Prepare(int input)
{
    input_->setValue(input >= 1 && input <= 16 ? input : 1);
    sensitivity_->setValue(50);
    kind_->setCurrentIndex(0);
    stretch_->setCurrentIndex(0);
}

void ActivitySearchDialog::SetStretchBounds(const QDateTime &first, const QDateTime &last)
{
    from_->setDateTime(first);
    to_->setDateTime(last);
}

bool ActivitySearchDialog::TypedStretch() const
{
    return stretch_->currentIndex() == 1;
}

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
    return kind_->currentIndex() == 1;
}
