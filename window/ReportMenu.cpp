// "Отчёт…": the case report of the marks, and what the report lists as
// produced in this run (each export and check).
#include "export/CaseReport.h"
#include "window/MarksSession.h"
#include "window/Unit1.h"
#include "window/dialogs/ErrorBox.h"
#include "window/dialogs/FileDialogs.h"
#include "window/dialogs/ReportDialog.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QProgressDialog>

namespace {

// The dialog counts in int, so progress is shown in thousandths instead of the 64-bit amounts
// themselves.
constexpr int kProgressSteps = 1000;

// Found again by its object name among the window's direct children, so later reports reuse the
// same dialog; changing the name in one place only would make a new one each time.
QFileDialog &ReportSaveDialog(QWidget *window)
{
    const QString name = QStringLiteral("ReportSaveDialog");
    if (auto *existing = window->findChild<QFileDialog *>(name, Qt::FindDirectChildrenOnly))
        return *existing;
    auto *dialog = new QFileDialog(window);
    dialog->setObjectName(name);
    SetUpSaveDialog(*dialog, QStringLiteral("Отчёт HTML (*.html);;Отчёт PDF (*.pdf)"),
                    QStringLiteral("html"));
    dialog->setOption(QFileDialog::DontConfirmOverwrite, true); // asked once, after the dialog "Отчёт"
    dialog->setWindowTitle(QStringLiteral("Файл отчёта"));
    return *dialog;
}

bool AskReplaceReport(QWidget *window, const QString &target)
{
    QMessageBox box(QMessageBox::Question, QStringLiteral("Отчёт"),
                    QStringLiteral("Файл %1 уже существует. Заменить его?").arg(target),
                    QMessageBox::Yes | QMessageBox::No, window);
    box.setObjectName(QStringLiteral("ReplaceReportBox"));
    box.button(QMessageBox::Yes)->setText(QStringLiteral("Да"));
    box.button(QMessageBox::No)->setText(QStringLiteral("Нет"));
    // Enter keeps the existing file; replacing it takes a deliberate choice.
    box.setDefaultButton(QMessageBox::No);
    return box.exec() == QMessageBox::Yes;
}

void ShowReportDone(QWidget *window, const QString &target, const ReportResult &result)
{
    QMessageBox box(QMessageBox::Information, QStringLiteral("Отчёт"),
                    QStringLiteral("Отчёт записан: %1\nSHA-256 отчёта: %2").arg(target, result.sha256),
                    QMessageBox::Ok, window);
    box.setObjectName(QStringLiteral("ReportDoneBox"));
    // The hash goes into the case record: it can be selected and copied.
    box.setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    box.exec();
}

} // namespace

// Kept in the order produced; ReportItemClick hands the whole list to the next report.
void TViewer_Form::NoteProduced(const ProducedItem &item)
{
    Marks_->produced.push_back(item);
}

// Gathers the choices first and writes last: cancelling the dialog or refusing to replace a file
// returns before WriteCaseReport is called.
void TViewer_Form::ReportItemClick()
{
    Reported(this, [this] {
        // A disabled action does not trigger by itself, so the first check matters when this is
        // called directly.
        if (!ReportItem->isEnabled() || State_.Archive().Count() <= 0)
            return;
        const std::vector<int> archiveFiles = State_.Archive().Descriptors();
        const QFileInfo data(State_.DatFileName);
        // Only the last suffix is dropped: "cam.01.dat" suggests "cam.01_report.html" beside the
        // data file.
        const QString suggested =
            data.absoluteDir().filePath(data.completeBaseName() + QStringLiteral("_report.html"));
        // The browse callback refers to archiveFiles and data, so both must be declared before the
        // dialog and outlive it.
        ReportDialog dialog(
            Marks_->list, suggested,
            [this, &archiveFiles, &data] {
                return RunFileDialog(ReportSaveDialog(this), data.absolutePath(), archiveFiles);
            },
            this);
        if (dialog.exec() != QDialog::Accepted)
            return;
        const ReportChoice choice = dialog.Choice();
        // Remembered for request.replace below: a file that appears after this check was not
        // agreed to, and replace stays false.
        const bool exists = QFileInfo::exists(choice.target);
        if (exists && !AskReplaceReport(this, choice.target))
            return;

        ReportRequest request;
        // A pointer into the window's state, so the archive must stay open until WriteCaseReport
        // returns.
        request.archive = &State_.Archive();
        // The choice holds row numbers of Marks_->list, so they are turned into marks while the
        // list is the one the dialog showed.
        for (const int row : choice.marks)
            request.marks.push_back(Marks_->list.At(row));
        request.caseNumber = choice.caseNumber;
        request.examiner = choice.examiner;
        request.note = choice.note;
        request.hashFiles = choice.hashFiles;
        request.target = choice.target;
        request.replace = exists;
        request.produced = Marks_->produced;

        QProgressDialog progress(QStringLiteral("Вычисляется SHA-256 файлов записи…"),
                                 QStringLiteral("Отмена"), 0, kProgressSteps, this);
        progress.setObjectName(QStringLiteral("ReportProgress"));
        progress.setWindowTitle(QStringLiteral("Отчёт"));
        // Events are handled while the report is written; blocking the window's input keeps the
        // user from opening another archive under it.
        progress.setWindowModality(Qt::WindowModal);
        // A report expected to finish within 300 ms shows no progress dialog.
        progress.setMinimumDuration(300);
        request.progress = [&progress](std::int64_t done, std::int64_t total) {
            // 3000000000 of 4000000000 gives 750. The product is taken in 64 bits and narrowed
            // only after the division; a total of 0 shows 0 instead of dividing by it.
            progress.setValue(total > 0 ? static_cast<int>(done * kProgressSteps / total) : 0);
            QApplication::processEvents();
            // False asks the writer to stop; the outcome is then read from result.cancelled.
            return !progress.wasCanceled();
        };
        const ReportResult result = WriteCaseReport(request);
        // Hides the progress dialog before the result box opens, and after a cancel as well.
        progress.reset();
        if (!result.cancelled)
            ShowReportDone(this, choice.target, result);
    });
}
