#pragma once
// MarksPanel: the list of marks beside the picture. One row a mark (time,
// input, title, the start of its note); title and note are edited in place,
// a mark that no longer matches the recording is drawn red. The panel is
// handed the list and tells what the user asked for; it changes nothing itself.
#include "core/Marks.h"

#include <QAbstractTableModel>
#include <QWidget>

class QTableView;

class MarksTableModel : public QAbstractTableModel {
    Q_OBJECT

public:
    enum Column { TimeColumn, InputColumn, TitleColumn, NoteColumn, ColumnCount };
    static const QColor kMismatch;

    explicit MarksTableModel(QObject *parent = nullptr);
    // The list shown (may be null); call Reset after it changed.
    void SetMarks(const marks::MarkList *list);
    void Reset();

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role) override;

signals:
    void TitleEdited(int row, const QString &title);
    void NoteEdited(int row, const QString &note);

private:
    const marks::MarkList *list_ = nullptr;
};

class MarksPanel : public QWidget {
    Q_OBJECT

public:
    static constexpr int kWidth = 340;

    explicit MarksPanel(QWidget *parent = nullptr);
    void SetMarks(const marks::MarkList *list);
    // The list changed: rows are read again, the current row kept where it can be.
    void Refresh();
    QTableView *View() const { return view_; }
    MarksTableModel *Model() const { return model_; }
    int CurrentRow() const;
    void SetCurrentRow(int row);

signals:
    void GoToMark(int row);
    void RemoveMark(int row);
    void TitleEdited(int row, const QString &title);
    void NoteEdited(int row, const QString &note);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QTableView *view_ = nullptr;
    MarksTableModel *model_ = nullptr;
};
