#include "ZarvoClient/UI/Settings/SettingsParts.h"

#include "ZarvoClient/UI/Components/Theme.h"
#include "ZarvoClient/UI/Components/ViewParts.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace zarvo::SettingsParts {

QLabel* note(const QString& content, qreal size, const QColor& colour, QWidget* parent, const QString& name,
    QFont::Weight weight)
{
    QLabel* label = ViewParts::text(content, size, colour, parent, name, weight);
    label->setWordWrap(true);
    return label;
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

QCheckBox* toggle(const QString& title, bool on, qreal size, QWidget* parent, const QString& name)
{
    auto* box = new QCheckBox(title, parent);
    box->setObjectName(name);
    box->setChecked(on);
    box->setFont(Theme::font(size));
    return box;
}

QWidget* spacedDivider(QWidget* parent)
{
    auto* holder = new QWidget(parent);
    auto* layout = new QVBoxLayout(holder);
    layout->setContentsMargins(0, 2, 0, 2);
    layout->addWidget(ViewParts::divider(holder));
    return holder;
}

} // namespace zarvo::SettingsParts
