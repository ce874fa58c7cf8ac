/*
 * Turns an exception escaping a handler into a modal message: Reported catches it, ShowErrorBox
 * builds the box and ErrorBoxText finishes the punctuation.
 */
#include "window/dialogs/ErrorBox.h"

#include <QApplication>
#include <QMessageBox>

#include <algorithm>
#include <exception>

QString ApplicationTitleFromPath(const QString &executablePath)
{
    QString name = executablePath;
    // With neither separator both searches give -1, so mid(0) keeps the whole name;
    // "/opt/DATVIEW.x.y" ends as "Datview".
    const qsizetype slash = std::max(name.lastIndexOf(u'/'), name.lastIndexOf(u'\\'));
    name = name.mid(slash + 1);
    const qsizetype dot = name.indexOf(u'.');
    if (dot >= 0)
        name.truncate(dot);
    return name.left(1) + name.mid(1).toLower();
}

QString ErrorBoxText(const QString &message)
{
    // The empty test must come first, as back() needs a character; "Failed" gains a dot, "Failed!"
    // does not.
    if (!message.isEmpty() && message.back().unicode() > u'.')
        return message + u'.';
    return message;
}

void ShowErrorBox(QWidget *parent, const QString &message)
{
    QMessageBox box(QMessageBox::Critical, QApplication::applicationName(), ErrorBoxText(message),
                    QMessageBox::Ok, parent);
    box.setObjectName(QStringLiteral("ErrorBox"));
    // Messages carry file names; "<" in one must not turn the text into markup.
    box.setTextFormat(Qt::PlainText);
    // Blocks until the box is closed, so Reported returns only after that.
    box.exec();
}

void Reported(QWidget *parent, const std::function<void()> &body)
{
    try {
        body();
    } catch (const std::exception &e) {
        ShowErrorBox(parent, QString::fromLocal8Bit(e.what()));
    } catch (...) {
        ShowErrorBox(parent, QStringLiteral("Unknown error"));
    }
}
