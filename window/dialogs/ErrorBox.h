#pragma once
// The standard error box and the application title it carries.
#include <QString>

class QWidget;

// File name without directory and from its first '.', letters after the first lower-cased.
QString ApplicationTitleFromPath(const QString &executablePath);

// The message with "." appended when its last character's code is above '.'.
QString ErrorBoxText(const QString &message);

// Modal box: critical icon, OK button, caption QApplication::applicationName().
void ShowErrorBox(QWidget *parent, const QString &message);
