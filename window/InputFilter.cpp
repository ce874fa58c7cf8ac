// The input filter's field: a key filter that lets only digits and backspace
// through, and a change rule that keeps the field and FilterInput at 1..16.
#include "core/IntegerText.h"
#include "window/Beep.h"
#include "window/Unit1.h"
#include "window/dialogs/ErrorBox.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLineEdit>

namespace {

constexpr char16_t kBackspace = 8;

// The character a key press types into the field, or a null QChar for keys that
// type none. Tab and Delete only move focus or delete, whatever text Qt gives them.
// Ctrl+letter types its control character (Ctrl+V is 0x16) even on platforms
// that deliver no text for it, so the clipboard shortcuts are always caught.
QChar TypedCharacter(const QKeyEvent &event)
{
    switch (event.key()) {
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
    case Qt::Key_Delete: return {};
    default: break;
    }
    if (!event.text().isEmpty())
        return event.text().front();
    const Qt::KeyboardModifiers chord =
        event.modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    if (chord == Qt::ControlModifier && event.key() >= Qt::Key_A && event.key() <= Qt::Key_Z)
        return QChar(char16_t(event.key() - Qt::Key_A + 1));
    return {};
}

bool PassesKeyFilter(QChar typed)
{
    return (typed >= u'0' && typed <= u'9') || typed == kBackspace;
}

} // namespace

bool TViewer_Form::FilterPasses(const archive::IndexRecord &record) const
{
    return !FiltrCB->isChecked() || record.InputNo() == State_.FilterInput;
}

bool TViewer_Form::InputEdKeyPress(QKeyEvent *event)
{
    const QChar typed = TypedCharacter(*event);
    if (typed.isNull() || PassesKeyFilter(typed))
        return false;
    MessageBeep();
    return true;
}

bool TViewer_Form::InputEdInputMethod(QInputMethodEvent *event)
{
    if (event->commitString().isEmpty())
        return false;
    // Committed text is taken as typed: one character at a time through the key
    // filter, each accepted one changing the text and so running the change rule.
    for (const QChar typed : event->commitString()) {
        if (!PassesKeyFilter(typed))
            MessageBeep();
        else if (typed == kBackspace)
            InputEd->backspace();
        else
            InputEd->insert(QString(typed));
    }
    // What the input method is still composing is shown as usual.
    QInputMethodEvent composing(event->preeditString(), event->attributes());
    QCoreApplication::sendEvent(InputEd, &composing);
    return true;
}

// Runs on every change of the text, also on the changes made here: each setText
// below runs this rule again, nested, before this run reads the text afresh.
// Each run reports its own conversion error and leaves text and FilterInput alone.
void TViewer_Form::InputEdChange()
{
    Reported(this, [this] {
        if (!InputEd->text().isEmpty()) {
            if (TextToInt(InputEd->text()) > 16) {
                MessageBeep();
                InputEd->setText(InputEd->text().chopped(1));
                InputEd->setCursorPosition(int(InputEd->text().size()));
            }
            if (TextToInt(InputEd->text()) <= 0)
                InputEd->setText(QStringLiteral("1"));
        } else {
            MessageBeep();
            InputEd->setText(QStringLiteral("1"));
        }
        State_.FilterInput = TextToInt(InputEd->text());
    });
}
