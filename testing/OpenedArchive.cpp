/*
 * Builds the usual starting state of a window test: the archive is written first, then the
 * caller's preparation runs, then the archive is opened, and the later steps are skipped once the
 * archive reports an error.
 */
#include "testing/OpenedArchive.h"

#include "testing/TestSupport.h"

namespace testsupport {

void ShowWindow(TViewer_Form &window, TempArchive &)
{
    window.show();
}

OpenedArchive::OpenedArchive(const samplegen::ArchiveOptions &options, const QString &baseName)
    : OpenedArchive(options, PrepareWindow(), baseName)
{
}

OpenedArchive::OpenedArchive(const samplegen::ArchiveOptions &options, const PrepareWindow &prepare,
                             const QString &baseName)
    : archive(options, baseName)
{
    if (!archive.ok())
        return;
    // An empty std::function tests false; the shorter constructor passes one, so nothing is
    // prepared.
    if (prepare)
        prepare(window, archive);
    // prepare may have rewritten the index, and failed to.
    if (archive.ok())
        openProblem_ = OpenArchive(window, archive.datPath(), archive.indPath());
}

} // namespace testsupport
