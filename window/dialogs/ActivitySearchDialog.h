#pragma once
// "Поиск движения": which input, how sensitive, and against what. The region
// is the whole frame and the stretch the whole recording in this version.
#include <QDialog>

class QComboBox;
class QSpinBox;

class ActivitySearchDialog : public QDialog {
    Q_OBJECT

public:
    explicit ActivitySearchDialog(QWidget *parent = nullptr);

    // Fills the fields for a new search: the shown frame's input, sensitivity 50, frame to frame.
    void Prepare(int input);
    int Input() const;
    int Sensitivity() const;
    // True: compare with the frame on screen ("отличие от образца").
    bool AgainstSample() const;

private:
    QSpinBox *input_;
    QSpinBox *sensitivity_;
    QComboBox *kind_;
};
