#pragma once
// The standard error box, the application title it carries, and the guard that
// leads a handler's errors to it.
#include <QString>

#include <functional>

class QWidget;

// File name without directory and from its first '.', letters after the first lower-cased.
QString ApplicationTitleFromPath(const QString &executablePath);

// The message with "." appended when its last character's code is above '.'.
QString ErrorBoxText(const QString &message);

// Modal box: critical icon, OK button, caption QApplication::applicationName().
void ShowErrorBox(QWidget *parent, const QString &message);

// Runs a handler's body; any exception it lets out ends in the error box over
// parent, so none reaches Qt's event loop.
void Reported(QWidget *parent, const std::function<void()> &body);
