#include "ZarvoClient/UI/Components/ViewParts.h"

#include "ZarvoClient/UI/Components/AccessibleOverride.h"
#include "ZarvoClient/UI/Components/Symbol.h"
#include "ZarvoClient/UI/Components/Theme.h"
#include "ZarvoClient/UI/Components/WrappedLabel.h"

#include <QAbstractItemModel>
#include <QAccessibleWidget>
#include <QBoxLayout>
#include <QFrame>
#include <QLabel>
#include <QLayout>
#include <QPainter>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QShortcut>
#include <QToolButton>

#include <algorithm>

namespace zarvo::ViewParts {

namespace {

void style(QLabel& label, const QFont& font, const QColor& colour)
{
    label.setTextFormat(Qt::PlainText);
    label.setFont(font);
    QPalette palette = label.palette();
    palette.setColor(QPalette::WindowText, colour);
    label.setPalette(palette);
}

void style(QLabel& label, qreal size, const QColor& colour, QFont::Weight weight)
{
    style(label, Theme::font(size, weight), colour);
}

QLabel* filled(QLabel& label, const QString& content, const QFont& font, const QColor& colour, const QString& name)
{
    label.setObjectName(name);
    style(label, font, colour);
    label.setText(content);
    return &label;
}

// Wrapped text explains something: never smaller than the desktop's normal text.
QFont explaining(QFont font)
{
    if (font.pointSizeF() < Theme::desktopPointSize())
        font.setPointSizeF(Theme::desktopPointSize());
    return font;
}

// Painted rather than style-sheeted: a style sheet on a row makes every widget in it go through the style-sheet
// engine, which costs a long list milliseconds a row.
class Surface final : public QWidget
{
public:
    Surface(const QColor& colour, qreal radius, QWidget* parent)
        : QWidget(parent)
        , m_colour(colour)
        , m_radius(radius)
    {
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(m_colour);
        painter.drawRoundedRect(QRectF(rect()), m_radius, m_radius);
    }

private:
    QColor m_colour;
    qreal m_radius;
};

// One line cut to its width, so a long path keeps its start and end in view.
class ElidedLabel final : public QLabel
{
public:
    ElidedLabel(const QString& full, Qt::TextElideMode mode, QWidget* parent)
        : QLabel(parent)
        , m_full(full)
        , m_mode(mode)
    {
        setToolTip(full);
        setMinimumWidth(20);
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        setText(full);
    }

    QSize sizeHint() const override { return { fontMetrics().horizontalAdvance(m_full), QLabel::sizeHint().height() }; }

protected:
    void resizeEvent(QResizeEvent* event) override
    {
        setText(fontMetrics().elidedText(m_full, m_mode, event->size().width()));
        QLabel::resizeEvent(event);
    }

private:
    QString m_full;
    Qt::TextElideMode m_mode;
};

} // namespace

QString css(const QColor& colour)
{
    return colour.name(QColor::HexArgb);
}

QLabel* text(const QString& content, qreal size, const QColor& colour, QWidget* parent, const QString& name,
    QFont::Weight weight)
{
    return text(content, Theme::font(size, weight), colour, parent, name);
}

QLabel* text(const QString& content, const QFont& font, const QColor& colour, QWidget* parent, const QString& name)
{
    return filled(*new QLabel(parent), content, font, colour, name);
}

QLabel* wrappedText(
    const QString& content, const QFont& font, const QColor& colour, QWidget* parent, const QString& name)
{
    return filled(*new WrappedLabel(parent), content, font, colour, name);
}

QLabel* wrappedText(const QString& content, qreal size, const QColor& colour, QWidget* parent, const QString& name,
    QFont::Weight weight)
{
    return wrappedText(content, Theme::font(size, weight), colour, parent, name);
}

QLabel* paragraph(const QString& content, const QFont& font, const QColor& colour, QWidget* parent, const QString& name)
{
    return wrappedText(content, explaining(font), colour, parent, name);
}

QLabel* paragraph(const QString& content, qreal size, const QColor& colour, QWidget* parent, const QString& name,
    QFont::Weight weight)
{
    return wrappedText(content, Theme::explanationFont(size, weight), colour, parent, name);
}

QLabel* elided(const QString& content, Qt::TextElideMode mode, qreal size, const QColor& colour, QWidget* parent,
    const QString& name, QFont::Weight weight)
{
    auto* label = new ElidedLabel(content, mode, parent);
    label->setObjectName(name);
    style(*label, size, colour, weight);
    return label;
}

QLabel* pageTitle(const QString& content, QWidget* parent, const QString& name)
{
    return text(content, Theme::pageTitleFont(), Theme::textPrimary(), parent, name);
}

QWidget* dot(const QColor& colour, int side, QWidget* parent)
{
    auto* dot = new Surface(colour, side / 2.0, parent);
    dot->setObjectName(QStringLiteral("dot"));
    dot->setFixedSize(side, side);
    return dot;
}

QLabel* capsule(const QString& content, qreal size, const QColor& colour, qreal opacity, QWidget* parent,
    const QString& name, QFont::Weight weight)
{
    QLabel* label = text(content, size, colour, parent, name, weight);
    QColor fill = colour;
    fill.setAlphaF(colour.alphaF() * opacity);
    label->setAttribute(Qt::WA_StyledBackground);
    label->setStyleSheet(QStringLiteral("#%1 { background: %2; color: %3; border-radius: 7px; padding: 2px 5px; }")
                             .arg(name, css(fill), css(colour)));
    label->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    return label;
}

QPushButton* textButton(
    const QString& title, qreal size, const QColor& colour, QWidget* parent, const QString& name, QFont::Weight weight)
{
    auto* button = new QPushButton(title, parent);
    button->setObjectName(name);
    button->setFlat(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setFont(Theme::font(size, weight));
    button->setStyleSheet(
        QStringLiteral("#%1 { color: %2; border: none; padding: 0; text-align: left; }").arg(name, css(colour)));
    button->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    return button;
}

QPushButton* miniButton(const QString& title, QWidget* parent, const QString& name)
{
    auto* button = new QPushButton(title, parent);
    button->setObjectName(name);
    button->setFont(Theme::font(11));
    button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    return button;
}

QToolButton* symbolButton(const QString& symbol, const QColor& colour, qreal size, QWidget* parent, const QString& name,
    const QString& tooltip)
{
    auto* button = new QToolButton(parent);
    button->setObjectName(name);
    button->setAutoRaise(true);
    button->setToolTip(tooltip);
    // The picture says nothing to a screen reader; the tooltip's words name the button.
    button->setAccessibleName(tooltip);
    button->setFocusPolicy(Qt::StrongFocus);
    const int side = int(Symbol::sideFor(size));
    button->setIconSize(QSize(side, side));
    button->setIcon(QIcon(QPixmap::fromImage(Symbol::image(symbol, colour, side * 2))));
    return button;
}

QWidget* divider(QWidget* parent)
{
    auto* line = new QFrame(parent);
    line->setObjectName(QStringLiteral("divider"));
    line->setFixedHeight(1);
    line->setAttribute(Qt::WA_StyledBackground);
    line->setStyleSheet(QStringLiteral("background: %1;").arg(css(Theme::separator())));
    AccessibleOverride::install(new QAccessibleWidget(line, QAccessible::Separator));
    return line;
}

QWidget* surface(QWidget* parent, const QString& name, int radius, const QColor& colour)
{
    auto* item = new Surface(colour.isValid() ? colour : Theme::surface(), radius, parent);
    item->setObjectName(name);
    return item;
}

QScrollArea* verticalScroll(QWidget* parent, const QString& name)
{
    auto* scroll = new QScrollArea(parent);
    scroll->setObjectName(name);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroll->viewport()->setAutoFillBackground(false);
    return scroll;
}

void setTickingText(QLabel* label, const QString& content)
{
    label->setText(content);
    // A widget of fixed size does not ask its layout to run again when its text changes.
    const QSize size = label->sizeHint().expandedTo(label->minimumSize());
    if (size != label->maximumSize())
        label->setFixedSize(size);
}

void dropLater(QWidget* widget)
{
    if (!widget)
        return;
    widget->hide();
    widget->setParent(nullptr);
    widget->deleteLater();
}

void clearLater(QLayout* layout)
{
    while (QLayoutItem* item = layout->takeAt(0)) {
        dropLater(item->widget());
        delete item;
    }
}

void pressOnBackKeys(QWidget* page, QAbstractButton* back)
{
    for (const QKeySequence& keys : { QKeySequence(Qt::Key_Escape), QKeySequence(Qt::ALT | Qt::Key_Left) }) {
        auto* shortcut = new QShortcut(keys, page);
        shortcut->setContext(Qt::WidgetWithChildrenShortcut);
        QObject::connect(shortcut, &QShortcut::activated, back, [back] {
            if (back->isVisible() && back->isEnabled())
                back->click();
        });
    }
}

void tabInLayoutOrder(QWidget* container)
{
    const auto isStop = [](const QWidget* widget) { return (widget->focusPolicy() & Qt::TabFocus) == Qt::TabFocus; };
    QList<QWidget*> blocks;
    // Widgets in lines and columns nested in the layout count in their place.
    const std::function<void(QLayout*)> collect = [&blocks, &collect](QLayout* layout) {
        for (int index = 0; layout != nullptr && index < layout->count(); ++index) {
            QLayoutItem* item = layout->itemAt(index);
            if (QWidget* widget = item->widget())
                blocks.append(widget);
            else
                collect(item->layout());
        }
    };
    collect(container->layout());
    QList<QList<QWidget*>> stopsOf(blocks.size());
    for (QWidget* stop : tabStops(container)) {
        const auto block = std::ranges::find_if(
            blocks, [stop](const QWidget* widget) { return widget == stop || widget->isAncestorOf(stop); });
        if (block != blocks.end())
            stopsOf[block - blocks.begin()].append(stop);
    }
    // Only a stop anchors the order: Qt ignores an order set after a widget that takes no focus.
    QWidget* window = container->window();
    QWidget* last = container->previousInFocusChain();
    while (last != window && (!isStop(last) || container->isAncestorOf(last)))
        last = last->previousInFocusChain();
    if (last == window)
        last = nullptr;
    for (const QList<QWidget*>& stops : std::as_const(stopsOf)) {
        for (QWidget* stop : stops) {
            if (last != nullptr)
                QWidget::setTabOrder(last, stop);
            last = stop;
        }
    }
}

QList<QWidget*> tabStops(const QWidget* within)
{
    QList<QWidget*> stops;
    QWidget* window = within->window();
    for (QWidget* next = window->nextInFocusChain(); next != window; next = next->nextInFocusChain()) {
        if ((next->focusPolicy() & Qt::TabFocus) == Qt::TabFocus && (next == within || within->isAncestorOf(next)))
            stops.append(next);
    }
    return stops;
}

void mirrorRows(QAbstractItemModel& model, QBoxLayout* layout, std::function<QWidget*(int row)> make)
{
    QWidget* context = layout->parentWidget();
    const auto insert = [layout, make](int first, int last) {
        for (int row = first; row <= last; ++row)
            layout->insertWidget(row, make(row));
    };
    const auto remove = [layout](int first, int last) {
        for (int row = last; row >= first; --row) {
            QLayoutItem* item = layout->takeAt(row);
            if (QWidget* widget = item->widget()) {
                widget->hide();
                widget->setParent(nullptr);
                widget->deleteLater();
            }
            delete item;
        }
    };
    QObject::connect(&model, &QAbstractItemModel::rowsInserted, context,
        [insert](const QModelIndex&, int first, int last) { insert(first, last); });
    QObject::connect(&model, &QAbstractItemModel::rowsRemoved, context,
        [remove](const QModelIndex&, int first, int last) { remove(first, last); });
    QObject::connect(&model, &QAbstractItemModel::dataChanged, context,
        [insert, remove](const QModelIndex& first, const QModelIndex& last) {
            remove(first.row(), last.row());
            insert(first.row(), last.row());
        });
    QObject::connect(&model, &QAbstractItemModel::modelAboutToBeReset, context,
        [remove, &model] { remove(0, model.rowCount() - 1); });
    QObject::connect(
        &model, &QAbstractItemModel::modelReset, context, [insert, &model] { insert(0, model.rowCount() - 1); });
    insert(0, model.rowCount() - 1);
}

} // namespace zarvo::ViewParts
