#pragma once
// Справка: KeysDialog lists every key, wheel and mouse action of the window,
// made from its actions' own shortcuts (so it never goes stale) and a short
// table of those no action names; AboutDialog names the program, its version,
// the libraries in use with their versions, and the licences.
#include <QDialog>
#include <QList>
#include <QString>

class QWidget;

struct KeyRow {
    QString keys;
    QString action;
};

// One row per action of window with a shortcut ("Ctrl+0, Ctrl+=" for several),
// named by its menu path ("Вид → Масштаб → По размеру окна"), then the others.
QList<KeyRow> KeyRowsOf(const QWidget &window);

class KeysDialog : public QDialog {
    Q_OBJECT

public:
    explicit KeysDialog(QWidget *parent);
    // Fills the list afresh from window's actions.
    void Fill(const QWidget &window);
};

class AboutDialog : public QDialog {
    Q_OBJECT

public:
    explicit AboutDialog(QWidget *parent);
    QString Text() const;

private:
    QString text_;
};
