#pragma once
// "Перейти ко времени": one date-and-time field, OK and Cancel. The field
// works on the time stamps' own fields in UTC, so no local time is skipped or
// doubled by daylight saving.
#include <QDialog>

#include <cstdint>

class QDateTimeEdit;
struct RegionalFormats;

class GoToTimeDialog : public QDialog {
    Q_OBJECT

public:
    explicit GoToTimeDialog(QWidget *parent);

    // Shows the user's short date (four-digit years) and long time formats,
    // and the time of this key (see TimeKeyOf), to whole seconds.
    void Prepare(std::int64_t key, const RegionalFormats &formats);
    // The time the field holds, as a key.
    std::int64_t ChosenKey() const;

private:
    QDateTimeEdit *TimeEd = nullptr;
};
