#pragma once
// ReportDialog: the case fields, which marks go into the report (all at
// first), whether the recording's files are hashed, and the target file,
// whose extension (.html or .pdf) chooses the format.
#include "core/Marks.h"

#include <QDialog>

#include <vector>

class QCheckBox;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;

struct ReportChoice {
    QString caseNumber;
    QString examiner;
    QString note;
    std::vector<int> marks; // rows of the list given
    bool hashFiles = true;
    QString target;
};

class ReportDialog : public QDialog {
    Q_OBJECT

public:
    // browse runs the save dialog and returns the chosen name, or empty.
    ReportDialog(const marks::MarkList &marks, const QString &suggestedTarget,
                 std::function<QString()> browse, QWidget *parent = nullptr);
    ReportChoice Choice() const;

private:
    QLineEdit *caseNumber_ = nullptr;
    QLineEdit *examiner_ = nullptr;
    QPlainTextEdit *note_ = nullptr;
    QListWidget *marks_ = nullptr;
    QCheckBox *hashFiles_ = nullptr;
    QLineEdit *target_ = nullptr;
};
