#include "core/IndexSibling.h"

#include <QDir>
#include <QFileInfo>

bool HasIndexExtension(const QString &fileName)
{
    const QString suffix = QFileInfo(fileName).suffix();
    return suffix.startsWith(QLatin1String("IN"), Qt::CaseInsensitive);
}

QString FindIndexSibling(const QString &dataFile)
{
    const QFileInfo data(dataFile);
    const QString base = data.completeBaseName();
    const QFileInfoList entries =
        data.absoluteDir().entryInfoList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
    QStringList exact, indAnyCase, others;
    for (const QFileInfo &entry : entries) {
        if (entry.completeBaseName() != base || !HasIndexExtension(entry.fileName()) || !entry.isFile())
            continue;
        if (entry.suffix() == QLatin1String("IND"))
            exact << entry.absoluteFilePath();
        else if (entry.suffix().compare(QLatin1String("IND"), Qt::CaseInsensitive) == 0)
            indAnyCase << entry.absoluteFilePath();
        else
            others << entry.absoluteFilePath();
    }
    for (const QStringList *tier : {&exact, &indAnyCase, &others}) {
        if (tier->size() == 1)
            return tier->first();
        if (tier->size() > 1)
            return {}; // which one is meant is the user's call
    }
    return {};
}
