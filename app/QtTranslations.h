#pragma once
// Qt's own texts (file dialogs, their questions, context menus of text fields)
// in the user's language. The window's own texts do not depend on it.

class QCoreApplication;

// Loads Qt's translations for the system locale's languages from Qt's
// translations folder and installs them in application, which owns them.
// Returns false, changing nothing, when there are none for that language.
bool InstallQtTranslations(QCoreApplication &application);
