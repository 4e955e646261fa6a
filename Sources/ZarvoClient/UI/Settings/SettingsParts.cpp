/*
 * Builds the small widgets that settings cards are put together from: switches, labels, wrapping
 * notes, column holders and dividers. Each function returns a new widget owned by the parent it is
 * given, with the object name and style already set. note() builds on label(), which in turn
 * builds on ViewParts::text.
 */
#include "ZarvoClient/UI/Settings/SettingsParts.h"

#include "ZarvoClient/UI/Components/Theme.h"
#include "ZarvoClient/UI/Components/ViewParts.h"

#include <QCheckBox>
#include <QLabel>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace zarvo::SettingsParts {

QString notSavedText()
{
    return QStringLiteral("The setting could not be saved. Check that the data folder can be written.");
}

QCheckBox* toggle(const QString& title, bool checked, const QString& name, QWidget* parent)
{
    auto* box = new QCheckBox(title, parent);
    box->setObjectName(name);
    // Set before the box is returned, so a caller that connects to toggled afterwards gets no
    // signal for the starting state.
    box->setChecked(checked);
    box->setFont(Theme::font(11));
    QPalette colours = box->palette();
    colours.setColor(QPalette::WindowText, Theme::textPrimary());
    box->setPalette(colours);
    return box;
}

void setQuietly(QCheckBox& toggle, bool checked)
{
    // Blocks the box's signals until the end of the function, so handlers connected to toggled do
    // not take this change for a click by the user.
    const QSignalBlocker quiet(&toggle);
    toggle.setChecked(checked);
}

QLabel* label(const QString& content, qreal size, const QColor& colour, const QString& name, QWidget* parent,
    QFont::Weight weight)
{
    QLabel* shown = ViewParts::text(content, size, colour, parent, name, weight);
    shown->setFont(Theme::font(size, weight));
    return shown;
}

QLabel* note(const QString& content, qreal size, const QColor& colour, const QString& name, QWidget* parent,
    QFont::Weight weight)
{
    QLabel* shown = label(content, size, colour, name, parent, weight);
    shown->setWordWrap(true);
    // The card's column aligns its rows to the leading edge, which would leave them at their preferred width.
    shown->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    return shown;
}

QWidget* group(const QString& name, QWidget* parent)
{
    auto* holder = new QWidget(parent);
    holder->setObjectName(name);
    holder->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // The holder comes back with an empty column; callers reach it through layout() to add their
    // rows.
    auto* column = new QVBoxLayout(holder);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    return holder;
}

QWidget* spacedDivider(QWidget* parent)
{
    auto* holder = new QWidget(parent);
    // Fixed height keeps the divider and its margins from being stretched when the card has room
    // to spare.
    holder->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    auto* column = new QVBoxLayout(holder);
    column->setContentsMargins(0, 2, 0, 2);
    column->addWidget(ViewParts::divider(holder));
    return holder;
}

} // namespace zarvo::SettingsParts
