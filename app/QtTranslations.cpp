#include "app/QtTranslations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

bool InstallQtTranslations(QCoreApplication &application)
{
    auto *translator = new QTranslator(&application);
    translator->setObjectName(QStringLiteral("QtTranslator"));
    // Tries each of the locale's UI languages in turn: qtbase_ru_RU, qtbase_ru, ...
    if (!translator->load(QLocale::system(), QStringLiteral("qtbase"), QStringLiteral("_"),
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        delete translator;
        return false;
    }
    return QCoreApplication::installTranslator(translator);
}
