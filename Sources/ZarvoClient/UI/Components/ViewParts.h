#pragma once

#include <QColor>
#include <QFont>
#include <QString>

#include <QList>

#include <functional>

class QAbstractButton;
class QAbstractItemModel;
class QBoxLayout;
class QLabel;
class QLayout;
class QPushButton;
class QScrollArea;
class QToolButton;
class QWidget;

// Small pieces the views share.
namespace zarvo::ViewParts {

// A colour as a style sheet writes it ("#aarrggbb").
QString css(const QColor& colour);

// Plain text: names and paths from disk are never read as markup.
QLabel* text(const QString& content, qreal size, const QColor& colour, QWidget* parent, const QString& name,
    QFont::Weight weight = QFont::Normal);
// Plain text in the font given, one of the theme's (`Theme::font(size, weight)`).
QLabel* text(
    const QString& content, const QFont& font, const QColor& colour, QWidget* parent, const QString& name = QString());
// Plain text that wraps at the width it gets, in the size or font given.
QLabel* wrappedText(const QString& content, qreal size, const QColor& colour, QWidget* parent, const QString& name,
    QFont::Weight weight = QFont::Normal);
QLabel* wrappedText(
    const QString& content, const QFont& font, const QColor& colour, QWidget* parent, const QString& name = QString());
// Wrapped text that explains something, so never smaller than the desktop's normal text.
QLabel* paragraph(
    const QString& content, const QFont& font, const QColor& colour, QWidget* parent, const QString& name = QString());
// The same in one of the theme's sizes, at least the body text's.
QLabel* paragraph(const QString& content, qreal size, const QColor& colour, QWidget* parent, const QString& name,
    QFont::Weight weight = QFont::Normal);
// A one-line text cut to the width it gets (in the middle for paths), the whole text as its tooltip.
QLabel* elided(const QString& content, Qt::TextElideMode mode, qreal size, const QColor& colour, QWidget* parent,
    const QString& name, QFont::Weight weight = QFont::Normal);
// A new text for a one-line label that changes often (a clock, a counter): the label keeps the size of the widest
// text it has shown, so a new text repaints the label alone and lays the window out again only when it grows.
// Placed in its layout with an alignment, as a fixed size is not stretched.
void setTickingText(QLabel* label, const QString& content);
// A page's title: every page's in one size.
QLabel* pageTitle(const QString& content, QWidget* parent, const QString& name);
QWidget* dot(const QColor& colour, int side, QWidget* parent);
// A capsule with the text in the colour on the colour at `opacity`.
QLabel* capsule(const QString& content, qreal size, const QColor& colour, qreal opacity, QWidget* parent,
    const QString& name, QFont::Weight weight = QFont::DemiBold);
// A borderless button that reads as coloured text.
QPushButton* textButton(const QString& title, qreal size, const QColor& colour, QWidget* parent, const QString& name,
    QFont::Weight weight = QFont::Normal);
QPushButton* miniButton(const QString& title, QWidget* parent, const QString& name);
QToolButton* symbolButton(const QString& symbol, const QColor& colour, qreal size, QWidget* parent, const QString& name,
    const QString& tooltip);
QWidget* divider(QWidget* parent);
// A rounded block filled with `colour` (`Theme::surface` when none is given).
QWidget* surface(QWidget* parent, const QString& name, int radius, const QColor& colour = QColor());
// A frameless area scrolling its widget up and down, its bar shown only when there is something to scroll.
QScrollArea* verticalScroll(QWidget* parent, const QString& name);
// Takes the widget out of its window at once and deletes it later, as the click that led here may come from it.
void dropLater(QWidget* widget);
// Takes every item out of the layout; its widgets go later, as the click that led here may come from one of them.
void clearLater(QLayout* layout);
// Escape and Alt+Left press `back` while the keyboard is inside `page`, when it is shown and enabled.
void pressOnBackKeys(QWidget* page, QAbstractButton* back);
// Puts the Tab stops inside `container` in the order its layout holds its widgets (top to bottom in a column, its
// nested lines and columns in their place), each widget's own stops in their order, right after the last stop before
// the container: a widget made after those it stands above (a row inserted at the top, a page handed in after the bars)
// would otherwise come last.
void tabInLayoutOrder(QWidget* container);
// The controls inside `within` that take Tab, in the order Tab reaches them; they need not follow one another in
// the window's chain.
QList<QWidget*> tabStops(const QWidget* within);
// Keeps one widget per row of `model` at the start of `layout`, made by `make(row)`: a widget is made or
// dropped only as its row comes or goes, and made again when its row changes.
void mirrorRows(QAbstractItemModel& model, QBoxLayout* layout, std::function<QWidget*(int row)> make);

} // namespace zarvo::ViewParts
