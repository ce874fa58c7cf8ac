#pragma once
// LevelsDialog: brightness, contrast and gamma for what is shown, non-modal,
// each a slider with its value, and "Сбросить" back to neutral.
#include "core/Levels.h"

#include <QDialog>

class QLabel;
class QSlider;

class LevelsDialog : public QDialog {
    Q_OBJECT

public:
    explicit LevelsDialog(QWidget *parent);

    Levels Current() const;
    void Reset();

signals:
    void LevelsChanged(const Levels &levels);

private:
    void Changed();

    QSlider *brightness_ = nullptr;
    QSlider *contrast_ = nullptr;
    QSlider *gamma_ = nullptr;
    QLabel *brightnessValue_ = nullptr;
    QLabel *contrastValue_ = nullptr;
    QLabel *gammaValue_ = nullptr;
};
