#include "window/dialogs/GoToTimeDialog.h"

#include "core/TimeText.h"
#include "window/dialogs/StampEdit.h"

#include <QDateTimeEdit>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

GoToTimeDialog::GoToTimeDialog(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("GoToTimeDialog"));
    setWindowTitle(QStringLiteral("Перейти ко времени"));

    GoToLabel = new QLabel(QStringLiteral("Перейти к:"), this);
    GoToLabel->setObjectName(QStringLiteral("GoToLabel"));
    TimeEd = new StampEdit(this);
    TimeEd->setObjectName(QStringLiteral("TimeEd"));
    TimeEd->setTimeSpec(Qt::UTC);
    TimeEd->setCalendarPopup(false);
    GoToLabel->setBuddy(TimeEd);
    RecordedRange = new QLabel(this);
    RecordedRange->setObjectName(QStringLiteral("RecordedRange"));
    RecordedRange->setTextFormat(Qt::PlainText);

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->setObjectName(QStringLiteral("GoToTimeButtons"));
    buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("OK"));
    buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("Отмена"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto *column = new QVBoxLayout(this);
    column->addWidget(GoToLabel);
    column->addWidget(TimeEd);
    column->addWidget(RecordedRange);
    column->addWidget(buttons);
    setSizeGripEnabled(false);
}

void GoToTimeDialog::Prepare(std::int64_t key, const RegionalFormats &formats,
                             std::optional<std::int64_t> firstKey, std::optional<std::int64_t> lastKey)
{
    ConfigureStampEdit(*TimeEd, formats);
    // The stamps to the whole second, as the field shows a time.
    const auto secondOf = [this](std::int64_t stamp) {
        QDateTime fields = DateTimeOfKey(stamp);
        fields.setTime(QTime(fields.time().hour(), fields.time().minute(), fields.time().second()));
        return TimeEd->TextOf(fields);
    };
    const bool range =
        firstKey && lastKey && DateTimeOfKey(*firstKey).isValid() && DateTimeOfKey(*lastKey).isValid();
    RecordedRange->setText(
        range ? QStringLiteral("Запись: с %1 по %2").arg(secondOf(*firstKey), secondOf(*lastKey))
              : QString());
    RecordedRange->setVisible(range);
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

void GoToTimeDialog::accept()
{
    if (StampEdit::CommitAll(*this))
        QDialog::accept();
}
