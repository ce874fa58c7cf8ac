#pragma once
// The date-and-time fields of the dialogs that choose a time in the recording.
#include "core/TimeText.h"

#include <QDateTimeEdit>

// Sets edit up for the stamps' own fields: no time zone (so no time is skipped
// or doubled by daylight saving), the user's short date with four-digit years
// and the long time with seconds.
void ConfigureStampEdit(QDateTimeEdit &edit, const RegionalFormats &formats);

// A date-and-time field that also takes a whole time typed or pasted over more
// than one of its sections: typed text is shown as typed and read in the
// field's own format (seconds, or the whole time, may be left out) when the
// user leaves it, presses Enter or the dialog asks for its value. Text that is
// no time in that format is refused with a beep, and the field keeps the time
// it had. Editing one section at a time works as in any date-and-time field.
class StampEdit : public QDateTimeEdit {
    Q_OBJECT

public:
    explicit StampEdit(QWidget *parent = nullptr);

    // Ends any whole-time typing: the typed time is taken, or refused with a
    // beep. False when it was refused.
    bool Commit();
    // Ends the typing of every StampEdit in the dialog; false when one was
    // refused now or when the field was left with a refusal the user has not
    // touched since (the click on OK that took the focus away): the dialog
    // then stays open, showing the time kept.
    static bool CommitAll(QWidget &dialog);
    // The time as the field writes it.
    QString TextOf(const QDateTime &fields) const;
    // Text in the field's format (or without seconds, or the date alone) as
    // fields in UTC; invalid when it is no such time or lies outside the field's range.
    QDateTime ReadWhole(const QString &text) const;

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    QValidator::State validate(QString &input, int &pos) const override;

private:
    // Whether the key may begin or go on with whole-time typing.
    bool SelectionCoversSections() const;
    bool MayAppear(QChar c) const;
    void ShowTyped();
    void TakeWhole(const QString &text);
    void PasteWhole();

    bool typing_ = false;
    bool refused_ = false; // a refusal not yet seen by CommitAll
    QString typed_;
    QDateTime before_;
};
