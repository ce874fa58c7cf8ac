#pragma once
// The way most window tests begin: a temporary archive, a window, the archive
// opened in it through the menu command.
//     testsupport::OpenedArchive opened(testsupport::SmallArchive(5));
//     QVERIFY2(opened.ok(), qPrintable(opened.problem()));
//     TViewer_Form &window = opened.window;
#include "testing/CoreTestSupport.h"
#include "window/Unit1.h"

#include <QString>

#include <functional>

namespace testsupport {

// Sets the window up, or changes the archive's files, before the archive opens.
using PrepareWindow = std::function<void(TViewer_Form &window, TempArchive &archive)>;

// Shows the window before the archive opens, as it is on a user's screen.
void ShowWindow(TViewer_Form &window, TempArchive &archive);

class OpenedArchive {
public:
    explicit OpenedArchive(const samplegen::ArchiveOptions &options = {},
                           const QString &baseName = QStringLiteral("sample"));
    OpenedArchive(const samplegen::ArchiveOptions &options, const PrepareWindow &prepare,
                  const QString &baseName = QStringLiteral("sample"));

    // The archive was written, and opened with both dialogs answered and no box.
    bool ok() const { return archive.ok() && openProblem_.isEmpty(); }
    // What went wrong: writing the archive, or opening it (see OpenArchive).
    QString problem() const { return archive.ok() ? openProblem_ : archive.error(); }

    TempArchive archive; // outlives the window, which holds its files open
    TViewer_Form window;

private:
    QString openProblem_;
};

} // namespace testsupport
