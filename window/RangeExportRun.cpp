#include "window/RangeExportRun.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QMessageBox>
#include <QPointer>
#include <QProgressDialog>

namespace {

constexpr qint64 kRepaintEveryMs = 50;

// Keeps every input away from the window while the export runs, as a modal
// dialog does, but lets its close through (as a request to cancel): Qt's own
// modality would swallow the close as well.
class ExportInputGuard : public QObject {
public:
    ExportInputGuard(QWidget &window, QProgressDialog &progress) : window_(window), progress_(progress)
    {
        qApp->installEventFilter(this);
    }
    ~ExportInputGuard() override { qApp->removeEventFilter(this); }
    bool closeRequested() const { return closeRequested_; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Close && watched == &window_) {
            closeRequested_ = true;
            progress_.cancel();
            event->ignore(); // the window closes once the export has cleaned up
            return true;
        }
        if (!IsInput(event->type()))
            return false;
        for (QObject *object = watched; object != nullptr; object = object->parent()) {
            if (object == &progress_)
                return false;
        }
        return true;
    }

private:
    static bool IsInput(QEvent::Type type)
    {
        switch (type) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::Shortcut:
        case QEvent::ShortcutOverride:
        case QEvent::Wheel:
        case QEvent::ContextMenu:
        case QEvent::DragEnter:
        case QEvent::DragMove:
        case QEvent::Drop:
        case QEvent::TouchBegin:
        case QEvent::TouchUpdate:
        case QEvent::TouchEnd:
        case QEvent::TabletPress: return true;
        default: return false;
        }
    }

    QWidget &window_;
    QProgressDialog &progress_;
    bool closeRequested_ = false;
};

} // namespace

QString AskExportTarget(QWidget *window, ExportFormat format, const QString &folder,
                        const QString &suggestedName)
{
    QFileDialog dialog(window);
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setDirectory(folder);
    if (format == ExportFormat::JpegFolder) {
        dialog.setObjectName(QStringLiteral("ExportFolderDialog"));
        dialog.setWindowTitle(QStringLiteral("Папка для JPEG файлов"));
        dialog.setFileMode(QFileDialog::Directory);
        dialog.setOption(QFileDialog::ShowDirsOnly);
    } else {
        const bool mkv = format == ExportFormat::Matroska;
        const QString suffix = mkv ? QStringLiteral("mkv") : QStringLiteral("avi");
        dialog.setObjectName(QStringLiteral("ExportSaveDialog"));
        dialog.setWindowTitle(QStringLiteral("Экспорт фрагмента"));
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setFileMode(QFileDialog::AnyFile);
        dialog.setNameFilter(mkv ? QStringLiteral("Видео MKV (*.mkv)") : QStringLiteral("Видео AVI (*.avi)"));
        dialog.setDefaultSuffix(suffix);
        dialog.selectFile(suggestedName + u'.' + suffix);
    }
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    return dialog.selectedFiles().first();
}

ExportResult RunExportWithProgress(QWidget &window, const ExportRequest &request)
{
    QProgressDialog progress(&window);
    progress.setObjectName(QStringLiteral("ExportProgress"));
    progress.setWindowTitle(QStringLiteral("Экспорт фрагмента"));
    progress.setCancelButtonText(QStringLiteral("Отмена"));
    progress.setLabelText(QStringLiteral("Подсчёт записей…"));
    progress.setAutoClose(false);
    progress.setAutoReset(false);
    progress.setMinimumDuration(0);
    progress.setRange(0, 0);
    progress.show();
    ExportInputGuard guard(window, progress);

    QPointer<QWidget> alive(&window);
    QElapsedTimer sinceShown;
    sinceShown.start();
    const ExportProgress report = [&](std::int64_t done, std::int64_t total) {
        if (done == 0 || done == total || sinceShown.elapsed() >= kRepaintEveryMs) {
            sinceShown.restart();
            if (total > 0) {
                // QProgressDialog counts in int; the text carries the real numbers.
                const int scale = total > 1000000 ? 1000 : 1;
                progress.setRange(0, static_cast<int>(total / scale));
                progress.setValue(static_cast<int>(done / scale));
                progress.setLabelText(QStringLiteral("Записей: %1 из %2").arg(done).arg(total));
            }
            QCoreApplication::processEvents();
        }
        return !progress.wasCanceled();
    };
    const ExportResult result = RunExport(request, report);
    progress.hide();
    if (guard.closeRequested() && alive)
        QMetaObject::invokeMethod(alive.data(), &QWidget::close, Qt::QueuedConnection);
    return result;
}

void ShowExportDone(QWidget *window, const ExportResult &result)
{
    QMessageBox box(QMessageBox::Information, QStringLiteral("Экспорт фрагмента"),
                    ExportDoneText(result) + u'\n' + QDir::toNativeSeparators(result.manifest),
                    QMessageBox::Ok, window);
    box.setObjectName(QStringLiteral("ExportDoneBox"));
    box.setTextFormat(Qt::PlainText);
    box.exec();
}
