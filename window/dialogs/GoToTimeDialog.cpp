#include "window/dialogs/GoToTimeDialog.h"

#include "core/TimeText.h"
#include "window/dialogs/StampEdit.h"

#include <QDateTimeEdit>
#include <QDialogButtonBox>
#include <QPushButton>
#include <QVBoxLayout>

GoToTimeDialog::GoToTimeDialog(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("GoToTimeDialog"));
    setWindowTitle(QStringLiteral("Перейти ко времени"));

    TimeEd = new QDateTimeEdit(this);
    TimeEd->setObjectName(QStringLiteral("TimeEd"));
    TimeEd->setTimeSpec(Qt::UTC);
    TimeEd->setCalendarPopup(false);

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->setObjectName(QStringLiteral("GoToTimeButtons"));
    buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("OK"));
    buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("Отмена"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto *column = new QVBoxLayout(this);
    column->addWidget(TimeEd);
    column->addWidget(buttons);
    setSizeGripEnabled(false);
}

void GoToTimeDialog::Prepare(std::int64_t key, const RegionalFormats &formats)
{
    ConfigureStampEdit(*TimeEd, formats);
    QDateTime fields = DateTimeOfKey(key);
    if (!fields.isValid())
        fields = TimeEd->minimumDateTime();
    // The field shows whole seconds; a chosen time means that second's start.
    fields.setTime(QTime(fields.time().hour(), fields.time().minute(), fields.time().second()));
    TimeEd->setDateTime(fields);
    TimeEd->setFocus();
    TimeEd->setCurrentSectionIndex(0);
}

std::int64_t GoToTimeDialog::ChosenKey() const
{
    QDateTime fields = TimeEd->dateTime();
    fields.setTimeSpec(Qt::UTC); // the fields as shown, whatever zone setting Qt hands back
    return TimeKeyOf(fields);
}
