#pragma once

#include "ZarvoClient/UI/Features/Widgets/WidgetPageModel.h"
#include "ZarvoClient/UI/Features/Widgets/WidgetViewFactory.h"

#include <QLineEdit>
#include <QStringList>

namespace zarvo::test {

// The view-model as the page and the windows see it, set by hand.
class FakePageModel final : public WidgetPageModel
{
public:
    ConnectionState connectionState() const override { return m_state; }
    bool ossiaEnabled() const override { return m_enabled; }
    bool ossiaEverGranted() const override { return m_everGranted; }
    qint64 ossiaPolicyStamp() const override { return m_stamp; }

    void set(ConnectionState state, bool enabled, bool everGranted)
    {
        m_state = state;
        m_enabled = enabled;
        m_everGranted = everGranted;
        emit changed();
    }
    // One assistant policy event.
    void applyPolicy(bool enabled)
    {
        m_enabled = enabled;
        m_everGranted = true;
        ++m_stamp;
        emit changed();
    }

private:
    ConnectionState m_state = ConnectionState::disconnected;
    bool m_enabled = false;
    bool m_everGranted = false;
    qint64 m_stamp = 0;
};

// A factory whose views are text fields (so they have state to keep) and which records what it made and
// which widgets it was asked to clear.
struct RecordingFactory
{
    RecordingFactory()
    {
        for (const char* id : { "password-vault", "secure-notes", "protection-rules", "pc-scan", "ossia" }) {
            const QString widgetId = QString::fromLatin1(id);
            factory.registerView(widgetId, [this, widgetId](WidgetPageModel&) {
                made << widgetId;
                auto* field = new QLineEdit;
                field->setObjectName(QStringLiteral("view-") + widgetId);
                field->setPlaceholderText(widgetId);
                return field;
            });
        }
        factory.setDataClearer([this](const QString& widgetId) { cleared << widgetId; });
    }

    WidgetViewFactory factory;
    QStringList made;
    QStringList cleared;
};

} // namespace zarvo::test
