#include "ZarvoClient/UI/Components/ListSemantics.h"

#include "ZarvoClient/UI/Components/AccessibleOverride.h"
#include "ZarvoClient/UI/Components/ViewParts.h"

#include <QAbstractButton>
#include <QAccessibleWidget>
#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QWidget>

#include <algorithm>

namespace zarvo::ListSemantics {

namespace {

constexpr char rowProperty[] = "zarvoListRow";
constexpr char listProperty[] = "zarvoList";

// Up and Down on a row, or on a button in one: Qt's buttons would take them as Tab and Shift+Tab.
class ArrowKeys final : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::KeyPress)
            return false;
        const auto* key = static_cast<QKeyEvent*>(event);
        if ((key->key() != Qt::Key_Up && key->key() != Qt::Key_Down) || key->modifiers() != Qt::NoModifier)
            return false;
        auto* focused = qobject_cast<QWidget*>(watched);
        if (focused == nullptr || !focused->hasFocus()
            || !(qobject_cast<QAbstractButton*>(focused) || focused->property(rowProperty).toBool()))
            return false;
        QWidget* row = focused;
        while (row != nullptr && !row->property(rowProperty).toBool())
            row = row->parentWidget();
        QWidget* list = row != nullptr ? row->parentWidget() : nullptr;
        while (list != nullptr && !list->property(listProperty).toBool())
            list = list->parentWidget();
        if (list == nullptr)
            return false;
        move(*list, *row, key->key() == Qt::Key_Down ? 1 : -1);
        return true;
    }

private:
    static bool takesFocus(const QWidget& widget)
    {
        return (widget.focusPolicy() & Qt::TabFocus) && widget.isEnabled() && widget.isVisible();
    }

    // The row's own focus if it takes it, else its first control.
    static QWidget* firstControl(QWidget* row)
    {
        for (QWidget* stop : ViewParts::tabStops(row)) {
            if (takesFocus(*stop))
                return stop;
        }
        return nullptr;
    }

    // To the next row (by `step`) with a control to focus; the first and last rows keep it.
    static void move(QWidget& list, QWidget& from, int step)
    {
        QList<QWidget*> rows;
        for (QWidget* child : list.findChildren<QWidget*>()) {
            if (child->property(rowProperty).toBool() && child->isVisible())
                rows.append(child);
        }
        // As shown, top to bottom: rows come and go at any place of the column.
        std::ranges::sort(rows, {}, [&list](QWidget* row) { return row->mapTo(&list, QPoint()).y(); });
        for (qsizetype index = rows.indexOf(&from) + step; index >= 0 && index < rows.size(); index += step) {
            if (QWidget* control = firstControl(rows[index])) {
                control->setFocus(step > 0 ? Qt::TabFocusReason : Qt::BacktabFocusReason);
                return;
            }
        }
    }
};

// A row is read with what it shows: its own name when it has one, else its shown words in reading order.
class RowAccessible final : public QAccessibleWidget
{
public:
    explicit RowAccessible(QWidget* row)
        : QAccessibleWidget(row, QAccessible::ListItem)
    {
    }

    QString text(QAccessible::Text kind) const override
    {
        QString own = QAccessibleWidget::text(kind);
        if (kind != QAccessible::Name || !own.isEmpty())
            return own;
        QStringList words;
        for (const QLabel* label : widget()->findChildren<QLabel*>()) {
            if (label->isVisibleTo(widget()) && !label->text().isEmpty())
                words.append(label->text());
        }
        return words.join(QStringLiteral(", "));
    }
};

} // namespace

void makeList(QWidget* list)
{
    list->setProperty(listProperty, true);
    AccessibleOverride::install(new QAccessibleWidget(list, QAccessible::List));
    const QString keysName = QStringLiteral("listArrowKeys");
    if (!qApp->findChild<QObject*>(keysName, Qt::FindDirectChildrenOnly)) {
        auto* keys = new ArrowKeys(qApp);
        keys->setObjectName(keysName);
        qApp->installEventFilter(keys);
    }
}

void markRow(QWidget* row)
{
    row->setProperty(rowProperty, true);
    AccessibleOverride::install(new RowAccessible(row));
}

} // namespace zarvo::ListSemantics
