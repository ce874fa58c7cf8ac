#include "window/dialogs/RangeExportDialog.h"

#include "window/dialogs/StampEdit.h"

#include "archive/ArchiveError.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>
#include <QVBoxLayout>

namespace {

constexpr std::int64_t kRecordsPerCountStep = 20000; // a few milliseconds of index reading

QString RecordsText(std::int64_t count, bool upTo)
{
    return (upTo ? QStringLiteral("Записей в промежутке: до %1 (подсчёт…)")
                 : QStringLiteral("Записей в промежутке: %1"))
        .arg(count);
}

} // namespace

RangeExportDialog::RangeExportDialog(const archive::Archive &archive, std::int64_t fromKey,
                                     std::int64_t toKey, std::optional<int> input, int inputValue,
                                     const RegionalFormats &formats, QWidget *parent)
    : QDialog(parent), archive_(archive)
{
    setObjectName(QStringLiteral("RangeExportDialog"));
    setWindowTitle(QStringLiteral("Экспорт фрагмента"));

    FromEd = new StampEdit(this);
    FromEd->setObjectName(QStringLiteral("FromEd"));
    ToEd = new StampEdit(this);
    ToEd->setObjectName(QStringLiteral("ToEd"));
    for (const auto &[edit, key] : {std::pair{FromEd, fromKey}, std::pair{ToEd, toKey}}) {
        ConfigureStampEdit(*edit, formats);
        QDateTime fields = DateTimeOfKey(key);
        // The field shows whole seconds; a chosen time means that second's start.
        fields.setTime(QTime(fields.time().hour(), fields.time().minute(), fields.time().second()));
        if (fields.isValid())
            edit->setDateTime(fields);
    }

    ExportInputCB = new QCheckBox(QStringLiteral("Только вход :"), this);
    ExportInputCB->setObjectName(QStringLiteral("ExportInputCB"));
    ExportInputCB->setChecked(input.has_value());
    ExportInputEd = new QSpinBox(this);
    ExportInputEd->setObjectName(QStringLiteral("ExportInputEd"));
    ExportInputEd->setRange(1, 16);
    ExportInputEd->setValue(inputValue);

    FormatCombo = new QComboBox(this);
    FormatCombo->setObjectName(QStringLiteral("FormatCombo"));
    FormatCombo->addItem(QStringLiteral("Видео MKV (кадры без перекодирования)"),
                         static_cast<int>(ExportFormat::Matroska));
    FormatCombo->addItem(QStringLiteral("Видео AVI (кадры без перекодирования)"),
                         static_cast<int>(ExportFormat::Avi));
    FormatCombo->addItem(QStringLiteral("Папка JPEG файлов"), static_cast<int>(ExportFormat::JpegFolder));

    ExportSummary = new QLabel(this);
    ExportSummary->setObjectName(QStringLiteral("ExportSummary"));
    ExportSummary->setTextFormat(Qt::PlainText);

    Buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    Buttons->setObjectName(QStringLiteral("ExportButtons"));
    Buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("Отмена"));
    connect(Buttons, &QDialogButtonBox::accepted, this, [this] {
        if (StampEdit::CommitAll(*this)) // a refused time keeps the dialog open
            accept();
    });
    connect(Buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    CountTimer = new QTimer(this);
    CountTimer->setObjectName(QStringLiteral("ExportCountTimer"));
    CountTimer->setInterval(0); // a step whenever the dialog is idle
    connect(CountTimer, &QTimer::timeout, this, &RangeExportDialog::CountStep);

    auto *inputRow = new QHBoxLayout;
    inputRow->addWidget(ExportInputCB);
    inputRow->addWidget(ExportInputEd);
    inputRow->addStretch(1);
    auto *form = new QFormLayout;
    form->addRow(QStringLiteral("С :"), FromEd);
    form->addRow(QStringLiteral("По :"), ToEd);
    form->addRow(inputRow);
    form->addRow(QStringLiteral("Формат :"), FormatCombo);
    auto *column = new QVBoxLayout(this);
    column->addLayout(form);
    column->addWidget(ExportSummary);
    column->addWidget(Buttons);

    connect(FromEd, &QDateTimeEdit::dateTimeChanged, this, &RangeExportDialog::UpdateSummary);
    connect(ToEd, &QDateTimeEdit::dateTimeChanged, this, &RangeExportDialog::UpdateSummary);
    connect(ExportInputCB, &QCheckBox::toggled, this, &RangeExportDialog::UpdateSummary);
    connect(ExportInputEd, &QSpinBox::valueChanged, this, &RangeExportDialog::UpdateSummary);
    UpdateSummary();
}

RangeExportDialog::~RangeExportDialog() = default;

RangeExportChoice RangeExportDialog::Choice() const
{
    RangeExportChoice choice;
    choice.fromKey = TimeKeyOf(FromEd->dateTime());
    choice.toKey = TimeKeyOf(ToEd->dateTime());
    if (ExportInputCB->isChecked())
        choice.input = ExportInputEd->value();
    choice.format = static_cast<ExportFormat>(FormatCombo->currentData().toInt());
    return choice;
}

void RangeExportDialog::UpdateSummary()
{
    CountTimer->stop();
    counter_.reset();
    const RangeExportChoice choice = Choice();
    QPushButton *ok = Buttons->button(QDialogButtonBox::Ok);
    if (FromAfterTo(choice.fromKey, choice.toKey)) {
        ExportSummary->setText(QString::fromUtf8(kFromAfterToText));
        ok->setEnabled(false);
        return;
    }
    const std::int64_t count = archive_.Count();
    counter_ =
        std::make_unique<StretchScan>(archive_, count, TimesOf(choice.fromKey, choice.toKey), choice.input);
    ok->setEnabled(true);
    CountTimer->start();
    CountStep(); // a short archive is counted at once
}

void RangeExportDialog::CountStep()
{
    if (!counter_) {
        CountTimer->stop();
        return;
    }
    bool done = false;
    try {
        done = counter_->Step(kRecordsPerCountStep);
    } catch (const archive::ArchiveError &) {
        done = true; // a count for the dialog only: the export itself reports the failed read
    }
    if (!done) {
        ExportSummary->setText(RecordsText(counter_->UpperBound(), true));
        return;
    }
    CountTimer->stop();
    const std::int64_t counted = counter_->Counted();
    ExportSummary->setText(counted == 0 ? QString::fromUtf8(kNoRecordsText) : RecordsText(counted, false));
    Buttons->button(QDialogButtonBox::Ok)->setEnabled(counted > 0);
}
