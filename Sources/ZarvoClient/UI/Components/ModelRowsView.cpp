/*
 * Keeps a column of row widgets in step with a list model. The model's signals lead to inserts,
 * removals or remakes in m_rows, whose index is the model's row, and the column gets each widget
 * at the same index. fitToLimit trims or fills the end, and keepInOrder sets the child and Tab
 * order. Code that replaces or removes rows on a signal reads the focus with focusedIn first,
 * hands it over with refocus once the new rows stand, and only then drops the old widgets.
 */
#include "ZarvoClient/UI/Components/ModelRowsView.h"

#include "ZarvoClient/UI/Components/ListSemantics.h"
#include "ZarvoClient/UI/Components/ViewParts.h"

#include <QAbstractItemModel>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>

namespace zarvo {

namespace {

constexpr char restingProperty[] = "zarvoRestingControl";

// The first control named `name` inside `row` that the keyboard can be on.
QWidget* usableControl(const QWidget* row, const QString& name)
{
    // An empty name would match every child.
    if (name.isEmpty())
        return nullptr;
    for (QWidget* control : row->findChildren<QWidget*>(name)) {
        // isVisibleTo(row) asks about the control within its row, so a row that is not on screen
        // yet can still offer one.
        if ((control->focusPolicy() & Qt::TabFocus) && control->isEnabled() && control->isVisibleTo(row))
            return control;
    }
    return nullptr;
}

} // namespace

ModelRowsView::ModelRowsView(QAbstractItemModel& model, RowWidget rowWidget, QWidget* parent, int count)
    : QWidget(parent)
    , m_model(model)
    , m_rowWidget(std::move(rowWidget))
    , m_limit(count)
    , m_column(new QVBoxLayout(this))
{
    m_column->setContentsMargins(0, 0, 0, 0);
    ListSemantics::makeList(this);
    connect(&model, &QAbstractItemModel::rowsInserted, this, [this](const QModelIndex& parent, int first, int last) {
        if (parent.isValid())
            return;
        // Rows past the limit get no widget: with a limit of 5, inserting rows 2 to 9 makes 2, 3
        // and 4.
        for (int row = first; row <= last && row < shownCount(); ++row) {
            QWidget* widget = made(row);
            m_rows.insert(row, widget);
            m_column->insertWidget(row, widget);
        }
        // The debt follows its row: owed to row 3, an insert of rows 1 and 2 moves it to 5.
        if (m_owed && m_owed->first >= first)
            m_owed->first += last - first + 1;
        fitToLimit();
        keepInOrder();
    });
    connect(&model, &QAbstractItemModel::rowsRemoved, this, [this](const QModelIndex& parent, int first, int last) {
        if (parent.isValid())
            return;
        bool hadFocus = false;
        QList<QWidget*> gone;
        // From the bottom up, so each takeAt leaves the numbers of the rows still to go unchanged;
        // rows without a widget are skipped.
        for (int row = std::min<int>(last, int(m_rows.size()) - 1); row >= first; --row) {
            hadFocus = hadFocus || focusedIn(row).has_value();
            gone.append(m_rows.takeAt(row));
            // Out of the column at once, so the rows that fill up to the limit land in their places; still shown,
            // so the focus stays until it moves.
            m_column->removeWidget(gone.last());
        }
        if (m_owed && m_owed->first > last) {
            m_owed->first -= last - first + 1;
        } else if (m_owed && m_owed->first >= first) {
            m_owed.reset();
            hadFocus = window()->focusWidget() == this;
        }
        // Filled before the focus moves, so a row that comes up from past the limit can take it.
        fitToLimit();
        // On the neighbour that took the row's place, else the one above; moved before the row hides, which
        // would hand the focus on along the whole window's chain.
        if (hadFocus)
            refocus(std::min(first, int(m_rows.size()) - 1), QString());
        for (QWidget* widget : std::as_const(gone))
            ViewParts::dropLater(widget);
    });
    connect(&model, &QAbstractItemModel::dataChanged, this,
        [this](const QModelIndex& topLeft, const QModelIndex& bottomRight) {
            remakeRows(topLeft.row(), bottomRight.row());
        });
    connect(&model, &QAbstractItemModel::modelReset, this, &ModelRowsView::remake);
    connect(&model, &QAbstractItemModel::layoutChanged, this, &ModelRowsView::remake);
    connect(&model, &QAbstractItemModel::rowsMoved, this, &ModelRowsView::remake);
    remake();
}

QWidget* ModelRowsView::made(int row)
{
    QWidget* widget = m_rowWidget(row, this);
    ListSemantics::markRow(widget);
    return widget;
}

void ModelRowsView::remakeRows(int first, int last)
{
    for (int row = std::max(first, 0); row <= last && row < m_rows.size(); ++row) {
        // Read while m_rows still has the old widget; refocus below looks there for the new one.
        const std::optional<QString> focused = focusedIn(row);
        QWidget* widget = made(row);
        QWidget* old = std::exchange(m_rows[row], widget);
        m_column->insertWidget(row, widget);
        if (focused)
            refocus(row, *focused);
        ViewParts::dropLater(old);
    }
    keepInOrder();
}

void ModelRowsView::setRestingControl(QWidget* row, QWidget* control)
{
    // The name is read now, so the control must have it already. An empty one leaves the row
    // without a resting control.
    row->setProperty(restingProperty, control->objectName());
}

std::optional<QString> ModelRowsView::focusedIn(int row) const
{
    const QWidget* focused = window()->focusWidget();
    // A control without a name gives an empty string rather than nullopt: the focus is still in
    // the row, and refocus goes to the resting control.
    if (focused != nullptr && m_rows.at(row)->isAncestorOf(focused))
        return focused->objectName();
    if (focused == this && m_owed && m_owed->first == row)
        return m_owed->second;
    return std::nullopt;
}

void ModelRowsView::refocus(int row, const QString& name)
{
    m_owed.reset();
    // Callers pass -1 when no row is left; the list itself then takes the focus.
    QWidget* widget = row >= 0 && row < m_rows.size() ? m_rows.at(row) : nullptr;
    QWidget* target = nullptr;
    if (widget != nullptr) {
        // Shown now rather than on the layout's next turn, so it can take the focus.
        if (isVisible())
            widget->show();
        target = usableControl(widget, name);
        if (target == nullptr)
            target = usableControl(widget, widget->property(restingProperty).toString());
    }
    // Only a named control is waited for. A removed row passes an empty name, so the list then
    // owes nothing.
    if (target == nullptr && widget != nullptr && !name.isEmpty())
        m_owed = std::pair(row, name);
    (target != nullptr ? target : this)->setFocus(Qt::OtherFocusReason);
    scrollToFocus();
}

void ModelRowsView::scrollToFocus()
{
    // Once the layout has placed the new rows.
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Looked up when the call runs, so it scrolls to where the focus is by then.
            QWidget* focused = window()->focusWidget();
            for (QWidget* above = parentWidget(); above != nullptr; above = above->parentWidget()) {
                if (auto* area = qobject_cast<QScrollArea*>(above); area != nullptr && focused != nullptr) {
                    if (area->widget() != nullptr && area->widget()->isAncestorOf(focused))
                        area->ensureWidgetVisible(focused);
                    return;
                }
            }
        },
        Qt::QueuedConnection);
}

void ModelRowsView::setLimit(int count)
{
    m_limit = count;
    fitToLimit();
}

void ModelRowsView::fitToLimit()
{
    while (m_rows.size() > shownCount())
        ViewParts::dropLater(m_rows.takeLast());
    // Taken before the loop evens out the sizes. Dropping from the end leaves the order as it was,
    // so only added rows need it set.
    const bool adding = m_rows.size() < shownCount();
    while (m_rows.size() < shownCount()) {
        QWidget* widget = made(int(m_rows.size()));
        m_column->insertWidget(int(m_rows.size()), widget);
        m_rows.append(widget);
    }
    if (adding)
        keepInOrder();
}

void ModelRowsView::keepInOrder()
{
    // A row made after others it stands above (one inserted at the top) would be read and reached by Tab after
    // them; both follow the column.
    for (QWidget* row : std::as_const(m_rows))
        row->raise();
    ViewParts::tabInLayoutOrder(this);
}

int ModelRowsView::shownCount() const
{
    const int rows = m_model.rowCount();
    // With a limit of 5, 3 model rows show 3 and 8 show 5; a limit of -1 shows all 8.
    return m_limit < 0 ? rows : std::min(rows, m_limit);
}

void ModelRowsView::remake()
{
    std::optional<std::pair<int, QString>> focused;
    for (int row = 0; row < m_rows.size() && !focused; ++row) {
        if (const std::optional<QString> name = focusedIn(row))
            focused = std::pair(row, *name);
    }
    const QList<QWidget*> old = std::exchange(m_rows, {});
    for (int row = 0; row < shownCount(); ++row) {
        QWidget* widget = made(row);
        m_column->insertWidget(row, widget);
        m_rows.append(widget);
    }
    // The row number is kept, cut to the rows left: focus in row 6 of a model now 4 long goes to
    // row 3.
    if (focused)
        refocus(std::min(focused->first, int(m_rows.size()) - 1), focused->second);
    for (QWidget* widget : old)
        ViewParts::dropLater(widget);
    keepInOrder();
}

} // namespace zarvo
