#pragma once
// The dialog of "Экспорт фрагмента…": the stretch (From, To), an optional
// input and the format, with a line that says how many records the choice
// covers. The records are counted as the export chooses them, a slice of the
// index at a time, so the dialog never waits on a long archive.
#include "archive/Archive.h"
#include "core/TimeText.h"
#include "export/ExportEngine.h"
#include "export/ExportSpan.h"

#include <QDialog>

#include <cstdint>
#include <memory>
#include <optional>

class QCheckBox;
class QComboBox;
class QDateTimeEdit;
class QDialogButtonBox;
class QLabel;
class QSpinBox;
class QTimer;

struct RangeExportChoice {
    std::int64_t fromKey = 0;
    std::int64_t toKey = 0;
    std::optional<int> input;
    ExportFormat format = ExportFormat::Matroska;
};

class RangeExportDialog : public QDialog {
    Q_OBJECT

public:
    // archive stays open while the dialog lives. from and to prefill the edits.
    RangeExportDialog(const archive::Archive &archive, std::int64_t fromKey, std::int64_t toKey,
                      std::optional<int> input, int inputValue, const RegionalFormats &formats,
                      QWidget *parent);
    ~RangeExportDialog() override;

    RangeExportChoice Choice() const;

private:
    void UpdateSummary();
    void CountStep();

    const archive::Archive &archive_;
    QDateTimeEdit *FromEd = nullptr;
    QDateTimeEdit *ToEd = nullptr;
    QCheckBox *ExportInputCB = nullptr;
    QSpinBox *ExportInputEd = nullptr;
    QComboBox *FormatCombo = nullptr;
    QLabel *ExportSummary = nullptr;
    QDialogButtonBox *Buttons = nullptr;
    QTimer *CountTimer = nullptr;
    std::unique_ptr<StretchScan> counter_;
};
