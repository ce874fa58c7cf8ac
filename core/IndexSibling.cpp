#include "core/IndexSibling.h"

#include <QDir>
#include <QFileInfo>

#include <array>

bool HasIndexExtension(const QString &fileName)
{
    const QString suffix = QFileInfo(fileName).suffix();
    return suffix.startsWith(QLatin1String("IN"), Qt::CaseInsensitive);
}

namespace {

// The sibling candidates in order of preference: exact ".IND", ".ind" in another case, others.
std::array<QStringList, 3> TiersOf(const QString &base, const QFileInfoList &entries)
{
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
    return {exact, indAnyCase, others};
}

std::array<QStringList, 3> SiblingTiers(const QString &dataFile)
{
    const QFileInfo data(dataFile);
    return TiersOf(data.completeBaseName(),
                   data.absoluteDir().entryInfoList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name));
}

QString FindIn(const std::array<QStringList, 3> &tiers)
{
    for (const QStringList &tier : tiers) {
        if (tier.size() == 1)
            return tier.first();
        if (tier.size() > 1)
            return {};
    }
    return {};
}

QStringList AmbiguousIn(const std::array<QStringList, 3> &tiers)
{
    for (const QStringList &tier : tiers) {
        if (!tier.isEmpty())
            return tier.size() > 1 ? tier : QStringList();
    }
    return {};
}

} // namespace

QString FindIndexSiblingAmong(const QString &dataFile, const QFileInfoList &entries)
{
    return FindIn(TiersOf(QFileInfo(dataFile).completeBaseName(), entries));
}

QStringList AmbiguousIndexSiblingsAmong(const QString &dataFile, const QFileInfoList &entries)
{
    return AmbiguousIn(TiersOf(QFileInfo(dataFile).completeBaseName(), entries));
}

QString FindIndexSibling(const QString &dataFile)
{
    for (const QStringList &tier : SiblingTiers(dataFile)) {
        if (tier.size() == 1)
            return tier.first();
        if (tier.size() > 1)
            return {}; // which one is meant is the user's call
    }
    return {};
}

QStringList AmbiguousIndexSiblings(const QString &dataFile)
{
    for (const QStringList &tier : SiblingTiers(dataFile)) {
        if (!tier.isEmpty())
            return tier.size() > 1 ? tier : QStringList();
    }
    return {};
}
