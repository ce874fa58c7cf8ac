#include "window/dialogs/StampEdit.h"

#include "window/Beep.h"

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QRegularExpression>
#include <QSignalBlocker>

namespace {

// Typed text longer than any time the field can show is no time.
constexpr qsizetype kMostTyped = 64;

// The field's own reading of text in a format, with its range and locale,
// and with no time zone: what a section-by-section edit would accept.
class FormatReader : public QDateTimeEdit {
public:
    FormatReader(const QDateTimeEdit &like, const QString &format)
    {
        setTimeSpec(Qt::UTC);
        setLocale(like.locale());
        setDisplayFormat(format);
        setDateTimeRange(like.minimumDateTime(), like.maximumDateTime());
    }
    QDateTime Read(const QString &text) const
    {
        // Taken as it stands: a text the field would have to mend (a 30th of
        // February made the 29th) is no time.
        QString read = text;
        int pos = 0;
        if (QDateTimeEdit::validate(read, pos) != QValidator::Acceptable || read != text)
            return {};
        const QDateTime fields = dateTimeFromText(text);
        return fields.isValid() ? QDateTime(fields.date(), fields.time(), Qt::UTC) : QDateTime();
    }
};

} // namespace

void ConfigureStampEdit(QDateTimeEdit &edit, const RegionalFormats &formats)
{
    edit.setTimeSpec(Qt::UTC);
    edit.setMinimumDateTime(QDateTime(QDate(100, 1, 1), QTime(0, 0), Qt::UTC));
    edit.setMaximumDateTime(QDateTime(QDate(9999, 12, 31), QTime(23, 59, 59, 999), Qt::UTC));
    QString time = formats.longTime;
    time.replace(QStringLiteral("aP"), QStringLiteral("AP")); // the edits know AP, not Qt's locale-cased aP
    edit.setDisplayFormat(WithFourDigitYears(formats.shortDate) + u' ' + time);
    edit.setLocale(formats.locale);
}

StampEdit::StampEdit(QWidget *parent) : QDateTimeEdit(parent)
{
    setTimeSpec(Qt::UTC);
}

QString StampEdit::TextOf(const QDateTime &fields) const
{
    return textFromDateTime(fields);
}

QDateTime StampEdit::ReadWhole(const QString &text) const
{
    const QString typed = text.simplified();
    const QString format = displayFormat();
    // The whole format; without its seconds; the date alone (its time part
    // begins with the first hour or day-half field).
    QString withoutSeconds = format;
    withoutSeconds.remove(QRegularExpression(QStringLiteral("[^A-Za-z]*ss")));
    const qsizetype timeStart = format.indexOf(QRegularExpression(QStringLiteral("[hHaA]")));
    const QString dateOnly = timeStart > 0 ? format.left(timeStart).trimmed() : QString();
    for (const QString &candidate : {format, withoutSeconds, dateOnly}) {
        if (candidate.isEmpty())
            continue;
        // Each as shown, then with its numbers' leading zeros left out ("5.3.2004 9:05").
        QString loose = candidate;
        static const QRegularExpression twoDigits(QStringLiteral("\\b(dd|MM|HH|hh|mm|ss)\\b"));
        for (qsizetype at = 0; (at = loose.indexOf(twoDigits, at)) >= 0;)
            loose.remove(at, 1);
        for (const QString &form : {candidate, loose}) {
            const QDateTime read = FormatReader(*this, form).Read(typed);
            if (read.isValid())
                return read;
        }
    }
    return {};
}

bool StampEdit::SelectionCoversSections() const
{
    const QLineEdit *edit = lineEdit();
    if (!edit->hasSelectedText())
        return false;
    return edit->selectedText().size() > sectionText(currentSection()).size();
}

bool StampEdit::MayAppear(QChar c) const
{
    if (c.isDigit() || c == u' ')
        return true;
    const QString format = displayFormat();
    if (!c.isLetter())
        return format.contains(c);
    // Letters only in a day-half designator the format shows.
    if (!format.contains(u'A') && !format.contains(u'a'))
        return false;
    return (locale().amText() + locale().pmText()).contains(c, Qt::CaseInsensitive);
}

void StampEdit::ShowTyped()
{
    // Shown as typed; the field reads it only when the typing ends.
    const QSignalBlocker blocker(lineEdit());
    lineEdit()->setText(typed_);
    lineEdit()->setCursorPosition(static_cast<int>(typed_.size()));
}

bool StampEdit::Commit()
{
    if (!typing_)
        return true;
    typing_ = false;
    const QDateTime taken = ReadWhole(typed_);
    if (taken.isValid()) {
        setDateTime(taken);
        return true;
    }
    MessageBeep();
    setDateTime(before_); // rewrites the text even when the time is the same
    return false;
}

bool StampEdit::CommitAll(QWidget &dialog)
{
    bool taken = true;
    for (StampEdit *edit : dialog.findChildren<StampEdit *>()) {
        taken = edit->Commit() && !edit->refused_ && taken;
        edit->refused_ = false;
    }
    return taken;
}

void StampEdit::TakeWhole(const QString &text)
{
    const QDateTime taken = ReadWhole(text);
    if (taken.isValid())
        setDateTime(taken);
    else
        MessageBeep();
}

void StampEdit::PasteWhole()
{
    Commit();
    const QString text = QApplication::clipboard()->text();
    // A number pasted into the one section selected is that section's, as typing it would be.
    static const QRegularExpression digits(QStringLiteral("^\\d+$"));
    if (!SelectionCoversSections() && digits.match(text.trimmed()).hasMatch() && !ReadWhole(text).isValid()) {
        lineEdit()->insert(text.trimmed());
        return;
    }
    TakeWhole(text);
}

void StampEdit::keyPressEvent(QKeyEvent *event)
{
    const bool plain = !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
    const QString text = event->text();
    const bool printable = plain && !text.isEmpty() && text.front().isPrint();
    if (event->matches(QKeySequence::Paste)) {
        PasteWhole();
        return;
    }
    if (typing_) {
        switch (event->key()) {
        case Qt::Key_Shift:
        case Qt::Key_Control:
        case Qt::Key_Alt:
        case Qt::Key_AltGr:
        case Qt::Key_Meta:
        case Qt::Key_Super_L:
        case Qt::Key_Super_R:
        case Qt::Key_CapsLock:
        case Qt::Key_NumLock:
        case Qt::Key_Mode_switch: return; // pressed on the way to a character: the typing goes on
        case Qt::Key_Backspace:
            typed_.chop(1);
            ShowTyped();
            return;
        case Qt::Key_Enter:
        case Qt::Key_Return:
            if (!Commit())
                return; // the dialog stays, with the old time
            break;
        case Qt::Key_Escape:
            typing_ = false;
            setDateTime(before_);
            break;
        default:
            if (!printable) {
                Commit();
                break;
            }
            for (const QChar c : text) {
                if (MayAppear(c) && typed_.size() < kMostTyped)
                    typed_ += c;
                else
                    MessageBeep();
            }
            ShowTyped();
            return;
        }
        QDateTimeEdit::keyPressEvent(event);
        return;
    }
    if (printable && !MayAppear(text.front())) {
        MessageBeep(); // never part of a time in this field
        return;
    }
    if (printable && SelectionCoversSections()) {
        // Typed over more than one section: the text is taken whole once typed.
        before_ = dateTime();
        typing_ = true;
        typed_.clear();
        for (const QChar c : text) {
            if (MayAppear(c))
                typed_ += c;
        }
        ShowTyped();
        return;
    }
    QDateTimeEdit::keyPressEvent(event);
}

void StampEdit::focusInEvent(QFocusEvent *event)
{
    refused_ = false;
    QDateTimeEdit::focusInEvent(event);
}

void StampEdit::focusOutEvent(QFocusEvent *event)
{
    // Left for a click on a button (OK): the dialog learns of the refusal when it is accepted.
    refused_ = !Commit() && qobject_cast<QAbstractButton *>(QApplication::focusWidget()) != nullptr;
    QDateTimeEdit::focusOutEvent(event);
}

void StampEdit::mousePressEvent(QMouseEvent *event)
{
    Commit();
    QDateTimeEdit::mousePressEvent(event);
}

void StampEdit::wheelEvent(QWheelEvent *event)
{
    Commit();
    QDateTimeEdit::wheelEvent(event);
}

void StampEdit::contextMenuEvent(QContextMenuEvent *event)
{
    Commit();
    // The line edit's own menu, with its paste taking a whole time as the keys do.
    QMenu *menu = lineEdit()->createStandardContextMenu();
    menu->setObjectName(QStringLiteral("StampEditMenu"));
    // Known by their names where Qt gives them, else by the shortcut their text ends with.
    const auto is = [](const QAction *action, const char *name, QKeySequence::StandardKey key) {
        return action->objectName() == QLatin1String(name) ||
               action->text().endsWith(u'\t' + QKeySequence(key).toString(QKeySequence::NativeText));
    };
    for (QAction *action : menu->actions()) {
        if (is(action, "edit-paste", QKeySequence::Paste)) {
            action->disconnect();
            connect(action, &QAction::triggered, this, &StampEdit::PasteWhole);
        } else if (is(action, "select-all", QKeySequence::SelectAll)) {
            action->disconnect();
            action->setEnabled(true);
            connect(action, &QAction::triggered, this, &QAbstractSpinBox::selectAll);
        }
    }
    menu->exec(event->globalPos());
    delete menu;
    event->accept();
}

QValidator::State StampEdit::validate(QString &input, int &pos) const
{
    if (typing_)
        return QValidator::Intermediate; // read once the typing ends
    return QDateTimeEdit::validate(input, pos);
}
