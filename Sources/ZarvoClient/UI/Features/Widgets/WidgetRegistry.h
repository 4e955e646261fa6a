#pragma once

#include <QList>
#include <QString>

#include <optional>

namespace zarvo {

// One feature widget of the client, as the registry describes it. The id is the widget's key everywhere:
// window table and frame name, the active-widget list, the vault folder and the entries-changed event.
struct WidgetDescriptor
{
    // The height class of the widget's window; every window is 500 points wide.
    enum class Size { third, half, full };

    static constexpr int windowWidth = 500;
    static constexpr int minimumHeight = 200;

    QString id;
    QString name;
    QString summary;
    QString systemImage;
    Size size = Size::half;
    bool requiresConnection = false;
    bool ownsData = false;

    bool operator==(const WidgetDescriptor&) const = default;
};

// 200, 300 or 600.
int contentHeight(WidgetDescriptor::Size size);

// The fixed catalogue of the six widgets, in the order the Widgets page lists them.
namespace WidgetRegistry {

const QList<WidgetDescriptor>& all();
// The entry whose id equals `id` exactly (case-sensitive, untrimmed), or none.
std::optional<WidgetDescriptor> descriptor(const QString& id);

} // namespace WidgetRegistry

} // namespace zarvo
