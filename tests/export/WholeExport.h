#pragma once
// The export tests' one way of exporting a whole sample archive in process.
#include "archive/ArchiveFile.h"
#include "archive/PairArchive.h"
#include "core/TimeText.h"
#include "export/ExportEngine.h"
#include "testing/CoreTestSupport.h"

#include <QFile>
#include <QLocale>
#include <QString>

namespace exporttest {

// Exports the whole archive; the archive files are closed again afterwards.
inline ExportResult ExportWhole(const testsupport::TempArchive &archive, const QString &target,
                                ExportFormat format)
{
    const archive::ArchiveFile data =
        archive::OpenArchiveFile(QFile::encodeName(archive.datPath()).toStdString());
    const archive::ArchiveFile index =
        archive::OpenArchiveFile(QFile::encodeName(archive.indPath()).toStdString());
    const archive::PairArchive pair(data, index);
    ExportRequest request;
    request.archive = &pair;
    request.dataFileName = archive.datPath();
    request.indexFileName = archive.indPath();
    request.target = target;
    request.format = format;
    request.formats = RegionalFormatsFrom(QLocale::system());
    return RunExport(request, {});
}

} // namespace exporttest
