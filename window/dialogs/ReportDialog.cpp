/*
 * Collects what a report needs: the case fields, the ticked marks, the hashing option and the
 * target file. The constructor copies the marks into list rows and keeps no reference to them;
 * Choice() later reads everything back from the widgets, naming marks by row number. The target's
 * extension decides whether OK is enabled, checked at the start and after each change of the text.
 */
#include "window/dialogs/ReportDialog.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

ReportDialog::ReportDialog(const marks::MarkList &marks, const QString &suggestedTarget,
                           std::function<QString()> browse, QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("ReportDialog"));
    setWindowTitle(QStringLiteral("Отчёт"));
    auto *column = new QVBoxLayout(this);
    auto *form = new QFormLayout;
    caseNumber_ = new QLineEdit(this);
    caseNumber_->setObjectName(QStringLiteral("CaseNumberEd"));
    examiner_ = new QLineEdit(this);
    examiner_->setObjectName(QStringLiteral("ExaminerEd"));
    note_ = new QPlainTextEdit(this);
    note_->setObjectName(QStringLiteral("ReportNoteEd"));
    // Tab moves on to the next field instead of putting a tab character into the note.
    note_->setTabChangesFocus(true);
    note_->setFixedHeight(60);
    form->addRow(QStringLiteral("Номер дела:"), caseNumber_);
    form->addRow(QStringLiteral("Исполнитель:"), examiner_);
    form->addRow(QStringLiteral("Примечание:"), note_);
    column->addLayout(form);

    marks_ = new QListWidget(this);
    marks_->setObjectName(QStringLiteral("ReportMarksList"));
    for (const marks::Mark &mark : marks.Items()) {
        // Constructed with the list as its parent, the item appends itself and belongs to the
        // list. Rows thus follow the order of marks.Items(), which the indices from Choice()
        // depend on.
        auto *item = new QListWidgetItem(
            marks::StampText(mark.first.frameTime) + QStringLiteral("  ") + mark.title, marks_);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        // The check box appears only once an item has a check state.
        item->setCheckState(Qt::Checked);
    }
    column->addWidget(marks_, 1);

    hashFiles_ = new QCheckBox(QStringLiteral("Вычислить SHA-256 файлов записи"), this);
    hashFiles_->setObjectName(QStringLiteral("HashFilesCB"));
    hashFiles_->setChecked(true);
    column->addWidget(hashFiles_);

    auto *targetRow = new QHBoxLayout;
    target_ = new QLineEdit(suggestedTarget, this);
    target_->setObjectName(QStringLiteral("ReportTargetEd"));
    target_->setPlaceholderText(QStringLiteral("файл .html или .pdf"));
    auto *browseButton = new QPushButton(QStringLiteral("Обзор…"), this);
    browseButton->setObjectName(QStringLiteral("ReportBrowseBut"));
    // Keeps this button from becoming the dialog's default, the one that Enter in a line edit
    // presses.
    browseButton->setAutoDefault(false);
    // The lambda holds its own copy of browse, but whatever browse refers to must outlive the
    // dialog's use. An empty result leaves the target alone; a chosen name goes through setText
    // and so is checked like typed text.
    connect(browseButton, &QPushButton::clicked, this, [this, browse] {
        const QString chosen = browse();
        if (!chosen.isEmpty())
            target_->setText(chosen);
    });
    targetRow->addWidget(target_, 1);
    targetRow->addWidget(browseButton);
    column->addLayout(targetRow);

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->setObjectName(QStringLiteral("ReportButtons"));
    buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("Создать"));
    buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("Отмена"));
    // Only the part after the last dot counts, in either case: "Report.PDF" passes, while "report"
    // and "report.pdf.txt" do not. The folder and the file itself are not looked at.
    const auto validTarget = [this] {
        const QString suffix = QFileInfo(target_->text()).suffix().toLower();
        return suffix == QStringLiteral("html") || suffix == QStringLiteral("htm") ||
               suffix == QStringLiteral("pdf");
    };
    // The suggested target was set before textChanged is connected, so its check has to be made
    // here.
    buttons->button(QDialogButtonBox::Ok)->setEnabled(validTarget());
    connect(target_, &QLineEdit::textChanged, this,
            [buttons, validTarget] { buttons->button(QDialogButtonBox::Ok)->setEnabled(validTarget()); });
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    column->addWidget(buttons);
    resize(520, 460);
}

ReportChoice ReportDialog::Choice() const
{
    ReportChoice choice;
    choice.caseNumber = caseNumber_->text();
    choice.examiner = examiner_->text();
    choice.note = note_->toPlainText();
    // Gives ascending row numbers: with three marks and the second unticked, the result is 0 and
    // 2. They are valid only against the same list, in the same order, that the constructor was
    // given.
    for (int row = 0; row < marks_->count(); ++row) {
        if (marks_->item(row)->checkState() == Qt::Checked)
            choice.marks.push_back(row);
    }
    choice.hashFiles = hashFiles_->isChecked();
    // A relative name is resolved against the current directory now, so a later change of
    // directory does not move the report.
    choice.target = QFileInfo(target_->text()).absoluteFilePath();
    return choice;
}
