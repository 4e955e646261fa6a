#include "ZarvoClient/UI/Features/Widgets/WidgetSettings.h"

#include "ZarvoClient/Core/Preferences.h"
#include "ZarvoClient/UI/Features/Widgets/WidgetRows.h"
#include "ZarvoFoundation/OffMain.h"

namespace zarvo {

namespace {

const QString activeKey = QStringLiteral("zarvo.widgets.active");
const QString alwaysVisibleKey = QStringLiteral("zarvo.widgets.alwaysVisible");

void writeBehind(SerialQueue& queue, const QString& key, const QVariant& value)
{
    queue.async([key, value] { Preferences::setValue(key, value); });
}

} // namespace

void WidgetSettings::readPage(QObject* receiver, std::function<void(const PageValues&)> done)
{
    offMain(
        receiver, m_queue,
        [] {
            return PageValues { WidgetRows::activeFromSetting(Preferences::value(activeKey)),
                Preferences::widgetsAlwaysVisible() };
        },
        std::move(done));
}

void WidgetSettings::readFrame(QObject* receiver, const QString& key, std::function<void(const QString&)> done)
{
    offMain(
        receiver, m_queue, [key] { return Preferences::value(key).toString(); }, std::move(done));
}

void WidgetSettings::writeActive(const QStringList& active)
{
    writeBehind(m_queue, activeKey, active);
}

void WidgetSettings::writeAlwaysVisible(bool on)
{
    writeBehind(m_queue, alwaysVisibleKey, on);
}

void WidgetSettings::writeFrame(const QString& key, const QString& frame)
{
    writeBehind(m_queue, key, frame);
}

} // namespace zarvo
