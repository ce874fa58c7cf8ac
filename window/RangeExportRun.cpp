#include "window/RangeExportRun.h"

#include "export/CancelSignals.h"
#include "export/ExportNames.h"
#include "export/ManifestCount.h"
#include "window/dialogs/FileDialogs.h"

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QDir>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QMessageBox>
#include <QPointer>
#include <QProgressDialog>
#include <QPushButton>
#include <QSocketNotifier>

#include <csignal>
#include <functional>
#include <optional>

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

// SIGINT, SIGTERM and SIGHUP cancel while alive. Once the export has cleaned
// up (returned or thrown), the dispositions from before are back and a signal
// caught is handed on to them: by default it ends the program, as it asked.
class SignalsHandedOnAfter {
public:
    SignalsHandedOnAfter() : signals_(std::in_place) {}
    ~SignalsHandedOnAfter()
    {
        const int signal = CancelSignals::Caught();
        signals_.reset();
        if (signal != 0)
            ::raise(signal);
    }
    SignalsHandedOnAfter(const SignalsHandedOnAfter &) = delete;
    SignalsHandedOnAfter &operator=(const SignalsHandedOnAfter &) = delete;
    int WakeFd() const { return signals_->WakeFd(); }

private:
    std::optional<CancelSignals> signals_;
};

// The window's dialog of that name, made the first time it is needed, so it
// keeps its size and last choice for the rest of the run.
QFileDialog &DialogOf(QWidget *window, const QString &name, const std::function<void(QFileDialog &)> &setUp)
{
    if (auto *dialog = window->findChild<QFileDialog *>(name, Qt::FindDirectChildrenOnly))
        return *dialog;
    auto *dialog = new QFileDialog(window);
    dialog->setObjectName(name);
    setUp(*dialog);
    return *dialog;
}

// The box's text can be selected, and "Копировать" puts all of it, details
// included, on the clipboard without closing the box.
void MakeCopyable(QMessageBox &box)
{
    box.setTextInteractionFlags(Qt::TextSelectableByMouse);
    QPushButton *copy = box.addButton(QStringLiteral("Копировать"), QMessageBox::ActionRole);
    copy->setObjectName(QStringLiteral("CopyButton"));
    QObject::disconnect(copy, &QAbstractButton::clicked, nullptr, nullptr); // the box would close on it
    QObject::connect(copy, &QAbstractButton::clicked, &box, [&box] {
        QString text = box.text();
        if (!box.detailedText().isEmpty())
            text += QStringLiteral("\n\n") + box.detailedText();
        QApplication::clipboard()->setText(text);
    });
    box.setDefaultButton(QMessageBox::Ok);
}

// The skipped records, one a line: record, time, input, reason; then how many more there were.
QString SkippedText(const ExportResult &result)
{
    QStringList lines;
    for (const SkippedRecord &skipped : result.skipped)
        lines << QStringLiteral("Запись %1, %2, вход %3: %4")
                     .arg(skipped.record)
                     .arg(skipped.time.isEmpty() ? QStringLiteral("время не задано") : skipped.time)
                     .arg(skipped.input)
                     .arg(QString::fromStdString(skipped.reason));
    const std::int64_t more = result.recordsSkipped - static_cast<std::int64_t>(result.skipped.size());
    if (more > 0)
        lines << QStringLiteral("и ещё %1").arg(more);
    return QStringLiteral("Пропущенные записи:\n") + lines.join(u'\n');
}

} // namespace

QString AskExportTarget(QWidget *window, ExportFormat format, const QString &folder,
                        const QString &suggestedName, std::span<const int> archiveFiles)
{
    if (format == ExportFormat::JpegFolder) {
        QFileDialog &dialog = DialogOf(window, QStringLiteral("ExportFolderDialog"), [](QFileDialog &d) {
            SetUpFolderDialog(d);
            d.setWindowTitle(QStringLiteral("Папка для JPEG файлов"));
        });
        return RunFileDialog(dialog, folder, archiveFiles);
    }
    const bool mkv = format == ExportFormat::Matroska;
    const QString suffix = mkv ? QStringLiteral("mkv") : QStringLiteral("avi");
    QFileDialog &dialog = DialogOf(window, QStringLiteral("ExportSaveDialog"), [](QFileDialog &d) {
        SetUpSaveDialog(d, QString(), QString());
        // The window asks itself, about the video and its manifest together.
        d.setOption(QFileDialog::DontConfirmOverwrite, true);
        d.setWindowTitle(QStringLiteral("Экспорт фрагмента"));
    });
    dialog.setNameFilter(mkv ? QStringLiteral("Видео MKV (*.mkv)") : QStringLiteral("Видео AVI (*.avi)"));
    dialog.setDefaultSuffix(suffix);
    OfferNameNextTime(dialog, suggestedName + u'.' + suffix); // each stretch offers its own name
    return RunFileDialog(dialog, folder, archiveFiles);
}

bool AskReplaceExport(QWidget *window, const QString &videoFile)
{
    QMessageBox box(
        QMessageBox::Question, QStringLiteral("Экспорт фрагмента"),
        QStringLiteral("Видео или его манифест уже существует:\n%1\n%2\nЗаменить оба файла?")
            .arg(QDir::toNativeSeparators(videoFile), QDir::toNativeSeparators(VideoManifestName(videoFile))),
        QMessageBox::Yes | QMessageBox::No, window);
    box.setObjectName(QStringLiteral("ExportReplaceQuestion"));
    box.setTextFormat(Qt::PlainText);
    box.setDefaultButton(QMessageBox::No);
    box.button(QMessageBox::Yes)->setText(QStringLiteral("Да"));
    box.button(QMessageBox::No)->setText(QStringLiteral("Нет"));
    return box.exec() == QMessageBox::Yes;
}

void ShowTargetAppeared(QWidget *window, const QStringList &files)
{
    QStringList names;
    for (const QString &file : files)
        names << QDir::toNativeSeparators(file);
    QMessageBox box(QMessageBox::Warning, QStringLiteral("Экспорт фрагмента"),
                    QStringLiteral("Во время экспорта под его именем появился файл:\n%1\n"
                                   "Он не заменён, экспорт не записан. Выберите другое имя.")
                        .arg(names.join(u'\n')),
                    QMessageBox::Ok, window);
    box.setObjectName(QStringLiteral("ExportTargetAppearedBox"));
    box.setTextFormat(Qt::PlainText);
    box.exec();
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

    // SIGTERM, SIGHUP or SIGINT cancel as the Cancel button does, through the
    // command line's handler; the pipe it writes to wakes the dialog.
    const SignalsHandedOnAfter cancelSignals;
    QSocketNotifier signalNotifier(cancelSignals.WakeFd(), QSocketNotifier::Read);
    signalNotifier.setObjectName(QStringLiteral("ExportSignalNotifier"));
    signalNotifier.setEnabled(cancelSignals.WakeFd() >= 0);
    QObject::connect(&signalNotifier, &QSocketNotifier::activated, &progress, &QProgressDialog::cancel);

    QPointer<QWidget> alive(&window);
    QElapsedTimer sinceShown;
    sinceShown.start();
    const ExportProgress report = [&](std::int64_t done, std::int64_t total) {
        if (done == 0 || done == total || sinceShown.elapsed() >= kRepaintEveryMs) {
            sinceShown.restart();
            if (total > 0 && done == total) {
                // Every record is done; the trailer, the hashes and the syncing take a while yet.
                progress.setRange(0, 0);
                progress.setLabelText(QStringLiteral("Запись на диск…"));
            } else if (total > 0) {
                // QProgressDialog counts in int; the text carries the real numbers.
                const int scale = total > 1000000 ? 1000 : 1;
                progress.setRange(0, static_cast<int>(total / scale));
                progress.setValue(static_cast<int>(done / scale));
                progress.setLabelText(QStringLiteral("Записей: %1 из %2").arg(done).arg(total));
            }
            QCoreApplication::processEvents();
        }
        return !progress.wasCanceled() && CancelSignals::Caught() == 0;
    };
    const ExportResult result = RunExport(request, report);
    progress.hide();
    if (guard.closeRequested() && alive)
        QMetaObject::invokeMethod(alive.data(), &QWidget::close, Qt::QueuedConnection);
    return result;
}

void ShowExportDone(QWidget *window, const ExportResult &result)
{
    // What a case record needs, each file with its full path, selectable and copied whole.
    const bool folder = result.manifest.startsWith(result.output + u'/');
    const QString text =
        ExportDoneText(result) + u'\n' + (folder ? QStringLiteral("Папка: ") : QStringLiteral("Видео: ")) +
        QDir::toNativeSeparators(result.output) + QStringLiteral("\nМанифест: ") +
        QDir::toNativeSeparators(result.manifest) + u'\n' + ManifestHashText(result.manifestSha256);
    QMessageBox box(QMessageBox::Information, QStringLiteral("Экспорт фрагмента"), text, QMessageBox::Ok,
                    window);
    box.setObjectName(QStringLiteral("ExportDoneBox"));
    box.setTextFormat(Qt::PlainText);
    if (result.recordsSkipped > 0)
        box.setDetailedText(SkippedText(result));
    MakeCopyable(box);
    box.exec();
}

QString AskManifest(QWidget *window, const QString &folder, std::span<const int> archiveFiles)
{
    QFileDialog &dialog = DialogOf(window, QStringLiteral("VerifyExportDialog"), [](QFileDialog &d) {
        SetUpOpenDialog(d, QStringLiteral("Манифест экспорта (*.sha256.txt)"), QString());
        d.setWindowTitle(QStringLiteral("Проверка экспорта"));
    });
    return RunFileDialog(dialog, folder, archiveFiles);
}

VerifyResult RunVerifyWithProgress(QWidget &window, const VerifyRequest &request)
{
    QProgressDialog progress(&window);
    progress.setObjectName(QStringLiteral("VerifyProgress"));
    progress.setWindowTitle(QStringLiteral("Проверка экспорта"));
    progress.setCancelButtonText(QStringLiteral("Отмена"));
    // The manifest's frames counted first, so the progress can say how many there are.
    const std::optional<std::int64_t> frames = CountManifestFrames(request.target);
    const auto checkedText = [&frames](std::int64_t done) {
        return frames ? QStringLiteral("Проверено кадров: %1 из %2").arg(done).arg(*frames)
                      : QStringLiteral("Проверено кадров: %1").arg(done);
    };
    progress.setLabelText(checkedText(0));
    progress.setAutoClose(false);
    progress.setAutoReset(false);
    progress.setMinimumDuration(0);
    progress.setRange(0, 0);
    progress.show();
    ExportInputGuard guard(window, progress);

    QPointer<QWidget> alive(&window);
    QElapsedTimer sinceShown;
    sinceShown.start();
    QCoreApplication::processEvents();
    const VerifyResult result = VerifyExport(request, [&](std::int64_t done) {
        if (sinceShown.elapsed() >= kRepaintEveryMs) {
            sinceShown.restart();
            progress.setLabelText(checkedText(done));
            QCoreApplication::processEvents();
        }
        return !progress.wasCanceled();
    });
    progress.hide();
    if (guard.closeRequested() && alive)
        QMetaObject::invokeMethod(alive.data(), &QWidget::close, Qt::QueuedConnection);
    return result;
}

void ShowVerifyResult(QWidget *window, const QString &text, bool passed)
{
    QMessageBox box(passed ? QMessageBox::Information : QMessageBox::Warning,
                    QStringLiteral("Проверка экспорта"), text, QMessageBox::Ok, window);
    box.setObjectName(QStringLiteral("VerifyExportBox"));
    box.setTextFormat(Qt::PlainText);
    MakeCopyable(box);
    box.exec();
}
