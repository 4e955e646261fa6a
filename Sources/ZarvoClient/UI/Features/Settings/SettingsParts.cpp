#include "ZarvoClient/UI/Features/Settings/SettingsParts.h"

#include "ZarvoClient/UI/Components/ExpandableCard.h"
#include "ZarvoClient/UI/Components/Theme.h"
#include "ZarvoClient/UI/Components/ViewParts.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace zarvo::SettingsParts {

QString notSavedText()
{
    return QStringLiteral("The setting could not be saved. Check that the data folder can be written.");
}

QCheckBox* toggle(const QString& title, bool checked, const QString& name, QWidget* parent, qreal size)
{
    auto* box = new QCheckBox(title, parent);
    box->setObjectName(name);
    box->setChecked(checked);
    box->setFont(Theme::font(size));
    return box;
}

void setQuietly(QCheckBox& toggle, bool checked)
{
    const QSignalBlocker quiet(&toggle);
    toggle.setChecked(checked);
}

QLabel* note(const QString& content, qreal size, const QColor& colour, const QString& name, QWidget* parent,
    QFont::Weight weight)
{
    QLabel* shown = ViewParts::paragraph(content, size, colour, parent, name, weight);
    // The card's column aligns its rows to the leading edge, which would leave them at their preferred width.
    shown->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    return shown;
}

QWidget* labelValue(const QString& label, const QString& value, QWidget* parent, const QString& name)
{
    auto* row = new QWidget(parent);
    row->setObjectName(name);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    layout->addWidget(ViewParts::text(label, 10, Theme::textSecondary(), row, name + QStringLiteral("Label")));
    layout->addStretch(1);
    layout->addWidget(ViewParts::text(value, 10, Theme::textPrimary(), row, name + QStringLiteral("Value")));
    return row;
}

QWidget* group(const QString& name, QWidget* parent)
{
    auto* holder = new QWidget(parent);
    holder->setObjectName(name);
    holder->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto* column = new QVBoxLayout(holder);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    return holder;
}

QPushButton* button(const QString& title, QWidget* parent, const QString& name)
{
    auto* button = new QPushButton(title, parent);
    button->setObjectName(name);
    button->setFont(Theme::font(11));
    button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    return button;
}

QVBoxLayout* section(QWidget* parent, const QString& name, ExpandableCard& card)
{
    auto* holder = new QWidget(parent);
    holder->setObjectName(name);
    auto* column = new QVBoxLayout(holder);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    card.addContent(holder);
    return column;
}

QWidget* spacedDivider(QWidget* parent)
{
    auto* holder = new QWidget(parent);
    holder->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    auto* column = new QVBoxLayout(holder);
    column->setContentsMargins(0, 2, 0, 2);
    column->addWidget(ViewParts::divider(holder));
    return holder;
}

} // namespace zarvo::SettingsParts
