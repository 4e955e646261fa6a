#include "ZarvoClient/UI/Components/ModelRowsView.h"

#include "ZarvoClient/UI/Components/ListSemantics.h"
#include "ZarvoClient/UI/Components/ViewParts.h"

#include <QAbstractItemModel>
#include <QVBoxLayout>

#include <algorithm>

namespace zarvo {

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
        for (int row = first; row <= last && row < shownCount(); ++row) {
            QWidget* widget = made(row);
            m_rows.insert(row, widget);
            m_column->insertWidget(row, widget);
        }
        fitToLimit();
        keepInOrder();
    });
    connect(&model, &QAbstractItemModel::rowsRemoved, this, [this](const QModelIndex& parent, int first, int last) {
        if (parent.isValid())
            return;
        for (int row = std::min<int>(last, int(m_rows.size()) - 1); row >= first; --row)
            ViewParts::dropLater(m_rows.takeAt(row));
        fitToLimit();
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
        QWidget* widget = made(row);
        ViewParts::dropLater(m_rows.at(row));
        m_rows[row] = widget;
        m_column->insertWidget(row, widget);
    }
    keepInOrder();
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
    return m_limit < 0 ? rows : std::min(rows, m_limit);
}

void ModelRowsView::remake()
{
    for (QWidget* widget : std::as_const(m_rows))
        ViewParts::dropLater(widget);
    m_rows.clear();
    for (int row = 0; row < shownCount(); ++row) {
        QWidget* widget = made(row);
        m_column->insertWidget(row, widget);
        m_rows.append(widget);
    }
    keepInOrder();
}

} // namespace zarvo
