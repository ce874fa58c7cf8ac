#include "bench/BenchSupport.h"

#include "testing/TestSupport.h"
#include "window/Unit1.h"

#include <QString>
#include <QtGlobal>

#include <algorithm>
#include <cstdio>

namespace bench {

void UseOffscreenPlatform()
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
}

void QuietOffscreenWarnings()
{
    static const QtMessageHandler previous = qInstallMessageHandler(nullptr);
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &context, const QString &text) {
        if (text.contains(QLatin1String("propagateSizeHints")) ||
            text.startsWith(QLatin1String("QStandardPaths")))
            return;
        if (previous)
            previous(type, context, text);
        else
            std::fprintf(stderr, "%s\n", qPrintable(text));
    });
}

double Median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const std::size_t mid = values.size() / 2;
    return values.size() % 2 != 0 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
}

bool ShowAndOpen(TViewer_Form &form, const QString &dat, const QString &ind)
{
    form.show();
    testsupport::Settle();
    const QString problem = testsupport::OpenArchive(form, dat, ind);
    if (problem.isEmpty())
        return true;
    std::fprintf(stderr, "opening failed: %s\n", qPrintable(problem));
    return false;
}

} // namespace bench
