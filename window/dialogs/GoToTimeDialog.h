#pragma once
// "Перейти ко времени": the label "Перейти к:", one date-and-time field, the
// recording's first and last times, OK and Cancel. The field works on the
// time stamps' own fields in UTC, so no local time is skipped or doubled by
// daylight saving; a whole time typed over it is taken as typed (StampEdit).
#include <QDialog>

#include <cstdint>
#include <optional>

class QLabel;
class StampEdit;
struct RegionalFormats;

class GoToTimeDialog : public QDialog {
    Q_OBJECT

public:
    explicit GoToTimeDialog(QWidget *parent);

    // Shows the user's short date (four-digit years) and long time formats,
    // and the time of this key (see TimeKeyOf), to whole seconds; under it
    // "Запись: с <first> по <last>" for the recording's first and last good
    // stamps, in the field's format (the line is left out without both).
    void Prepare(std::int64_t key, const RegionalFormats &formats, std::optional<std::int64_t> firstKey = {},
                 std::optional<std::int64_t> lastKey = {});
    // The time the field holds, as a key.
    std::int64_t ChosenKey() const;

    // Taken only with the field's typing taken: a refused time keeps the dialog open.
    void accept() override;

private:
    QLabel *GoToLabel = nullptr;
    StampEdit *TimeEd = nullptr;
    QLabel *RecordedRange = nullptr;
};
