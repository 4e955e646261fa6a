#pragma once

#include <QList>
#include <QWidget>

#include <functional>
#include <optional>
#include <utility>

class QAbstractItemModel;
class QVBoxLayout;

namespace zarvo {

// A light view of a list model: a column with one widget per row, made by `rowWidget`. It follows the model's
// inserts, removes, changes and resets row by row, so the widgets of unchanged rows (an open menu, a focused
// button) stay while others come and go. It is a list to screen readers and Up and Down move between its rows.
// The keyboard stays where it was when its row is remade or goes: on the control of the same name in the new row,
// else on the row's resting control, else on the list itself until the row's control is usable again; a row that
// goes hands it to its neighbour's resting control. It is scrolled into view.
class ModelRowsView final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ModelRowsView)

public:
    using RowWidget = std::function<QWidget*(int row, QWidget* parent)>;

    // Shows the first `count` rows, or all when `count` is negative.
    ModelRowsView(QAbstractItemModel& model, RowWidget rowWidget, QWidget* parent = nullptr, int count = -1);

    QVBoxLayout* column() const { return m_column; }
    int shownRows() const { return int(m_rows.size()); }
    // Shows the first `count` rows from now on, or all when `count` is negative.
    void setLimit(int count);
    // Remakes every row, or those from `first` to `last`, for state of the view that is not in the model.
    void remake();
    void remakeRows(int first, int last);
    // The control of `row` the keyboard rests on when the one it was on went with a change: one that acts on no
    // key at once (opens a question, shows details), never one that changes a setting or starts work.
    static void setRestingControl(QWidget* row, QWidget* control);

private:
    // The row's widget, an entry of the list.
    QWidget* made(int row);
    int shownCount() const;
    // Drops the rows past the limit, or makes those missing up to it, at the end.
    void fitToLimit();
    // Children and Tab stops in the order of the rows.
    void keepInOrder();
    // The focused control's name when the focus is inside the shown row, or owed to it by the list.
    std::optional<QString> focusedIn(int row) const;
    // Gives the focus to the control named `name` in the shown row, else its resting control, else the list.
    void refocus(int row, const QString& name);
    void scrollToFocus();

    // The row whose control had the focus the list holds for it, and the control's name.
    std::optional<std::pair<int, QString>> m_owed;

    QAbstractItemModel& m_model;
    RowWidget m_rowWidget;
    int m_limit;
    QVBoxLayout* m_column;
    QList<QWidget*> m_rows;
};

} // namespace zarvo
