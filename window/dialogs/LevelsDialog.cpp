/*
 * Keeps three sliders for brightness, contrast and gamma and passes on their movements at once.
 * The sliders hold the dialog's only copy of the state: Changed() reads them through Current(),
 * rewrites the value labels and emits LevelsChanged with the complete set. Reset() merely moves
 * the sliders, so listeners hear of it by the same path.
 */
#include "window/dialogs/LevelsDialog.h"

#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QSlider>
#include <QVBoxLayout>

namespace {

QSlider *MakeSlider(const char *name, int minimum, int maximum, int value, QWidget *parent)
{
    auto *slider = new QSlider(Qt::Horizontal, parent);
    slider->setObjectName(QString::fromLatin1(name));
    slider->setRange(minimum, maximum);
    slider->setValue(value);
    slider->setMinimumWidth(240);
    return slider;
}

QLabel *MakeValue(const char *name, QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setObjectName(QString::fromLatin1(name));
    label->setMinimumWidth(40);
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return label;
}

} // namespace

LevelsDialog::LevelsDialog(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("LevelsDialog"));
    setWindowTitle(QStringLiteral("Яркость и контраст"));
    setModal(false);
    const Levels neutral;
    brightness_ = MakeSlider("BrightnessSlider", -100, 100, neutral.brightness, this);
    contrast_ = MakeSlider("ContrastSlider", -100, 100, neutral.contrast, this);
    // A slider holds whole numbers, so gamma is kept in hundredths: 20 to 500 stands for 0.20 to
    // 5.00.
    gamma_ = MakeSlider("GammaSlider", 20, 500, neutral.gamma, this);
    brightnessValue_ = MakeValue("BrightnessValue", this);
    contrastValue_ = MakeValue("ContrastValue", this);
    gammaValue_ = MakeValue("GammaValue", this);

    auto *grid = new QGridLayout;
    const struct {
        const char *caption;
        QSlider *slider;
        QLabel *value;
    } rows[] = {{"Яркость", brightness_, brightnessValue_},
                {"Контраст", contrast_, contrastValue_},
                {"Гамма", gamma_, gammaValue_}};
    int row = 0;
    // Changed() uses all three sliders and labels, so they must all exist before the first
    // connection made here.
    for (const auto &line : rows) {
        auto *caption = new QLabel(QString::fromUtf8(line.caption), this);
        caption->setBuddy(line.slider);
        grid->addWidget(caption, row, 0);
        grid->addWidget(line.slider, row, 1);
        grid->addWidget(line.value, row, 2);
        connect(line.slider, &QSlider::valueChanged, this, &LevelsDialog::Changed);
        ++row;
    }

    auto *buttons = new QDialogButtonBox(this);
    // ResetRole triggers neither accepted nor rejected, so this button needs its own clicked
    // connection below.
    QPushButton *reset = buttons->addButton(QStringLiteral("Сбросить"), QDialogButtonBox::ResetRole);
    reset->setObjectName(QStringLiteral("LevelsResetButton"));
    QPushButton *close = buttons->addButton(QStringLiteral("Закрыть"), QDialogButtonBox::RejectRole);
    close->setObjectName(QStringLiteral("LevelsCloseButton"));
    connect(reset, &QPushButton::clicked, this, &LevelsDialog::Reset);
    // Hiding keeps the slider positions for the next time the dialog is shown.
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::hide);

    auto *column = new QVBoxLayout(this);
    column->addLayout(grid);
    column->addWidget(buttons);
    // The values were set before the sliders were connected, so the labels are still empty. The
    // signal sent here comes before the dialog's creator can connect; the starting levels are to
    // be had from Current().
    Changed();
}

Levels LevelsDialog::Current() const
{
    Levels levels;
    levels.brightness = brightness_->value();
    levels.contrast = contrast_->value();
    levels.gamma = gamma_->value();
    return levels;
}

// Each setValue that really moves a slider runs Changed(): with all three moved, listeners get
// three signals, the first two with levels only partly reset.
void LevelsDialog::Reset()
{
    const Levels neutral;
    brightness_->setValue(neutral.brightness);
    contrast_->setValue(neutral.contrast);
    gamma_->setValue(neutral.gamma);
}

void LevelsDialog::Changed()
{
    const Levels levels = Current();
    const QLocale locale;
    brightnessValue_->setText(locale.toString(levels.brightness));
    contrastValue_->setText(locale.toString(levels.contrast));
    // Dividing by 100.0 keeps the fraction: 150 is shown as 1.50, with the locale's decimal
    // separator.
    gammaValue_->setText(locale.toString(levels.gamma / 100.0, 'f', 2));
    emit LevelsChanged(levels);
}
