// Runs with an X display and a private session bus (on-xvfb-with-bus); python3-dbusmock stands in for the
// desktop portal.
#include "BusService.h"
#include "RecordingNotifier.h"
#include "TestSupport.h"

#include "ZarvoClient/RemoteDesktop/RDPSession.h"
#include "ZarvoClient/RemoteDesktop/ScreenCapture.h"
#include "ZarvoClient/Security/Policy/RemoteAccessGate.h"
#include "ZarvoClient/UI/Features/RemoteDesktop/RemoteDesktopWidget.h"
#include "ZarvoClient/UI/Model/SessionRemoteDesktopModel.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QPushButton>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace zarvo {
namespace {

using namespace std::chrono_literals;

const QString portalName = QStringLiteral("org.freedesktop.portal.Desktop");
const QString portalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString screenCast = QStringLiteral("org.freedesktop.portal.ScreenCast");

// The portal's desktop object; it offers the ScreenCast property only when given source types.
class Portal
{
public:
    explicit Portal(std::optional<uint> sourceTypes)
        : m_service(portalName, { "-m", "dbusmock", portalName, portalPath, screenCast })
    {
        // Without source types no property is added, and ready() then tells only that the service
        // started. With them, ready() also needs the mock to have accepted AddProperty.
        if (m_service.started() && sourceTypes)
            m_ready = call(QStringLiteral("org.freedesktop.DBus.Mock"), QStringLiteral("AddProperty"),
                { screenCast, QStringLiteral("AvailableSourceTypes"),
                    QVariant::fromValue(QDBusVariant(*sourceTypes)) });
        else
            m_ready = m_service.started();
    }

    bool ready() const { return m_ready; }

    bool offer(uint sourceTypes)
    {
        // Properties.Set takes its value as a D-Bus variant, hence the QDBusVariant; a bare uint
        // would go out with another signature.
        return call(QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Set"),
            { screenCast, QStringLiteral("AvailableSourceTypes"), QVariant::fromValue(QDBusVariant(sourceTypes)) });
    }

private:
    static bool call(const QString& interface, const QString& method, const QVariantList& arguments)
    {
        // The call blocks until the answer comes. An error or a timeout comes back as another
        // message type, so it counts as false.
        QDBusMessage message = QDBusMessage::createMethodCall(portalName, portalPath, interface, method);
        message.setArguments(arguments);
        return QDBusConnection::sessionBus().call(message).type() == QDBusMessage::ReplyMessage;
    }

    test::BusService m_service;
    bool m_ready = false;
};

// The X display of the wrapper, or none while a case runs without one.
class XDisplay
{
public:
    // Reads DISPLAY once, so the object must be made before anything changes the variable;
    // use(true) and the destructor both restore this saved name.
    XDisplay()
        : m_name(qgetenv("DISPLAY"))
    {
    }
    ~XDisplay() { qputenv("DISPLAY", m_name); }

    bool exists() const { return !m_name.isEmpty(); }
    void use(bool present) { present ? qputenv("DISPLAY", m_name) : qunsetenv("DISPLAY"); }

private:
    QByteArray m_name;
};

// Turns the answer that comes through a callback into a return value. The wait keeps the context
// and the captured local alive until then; if no answer comes, the expectation fails and the
// result is false.
bool askPermission()
{
    QObject context;
    std::optional<bool> granted;
    ScreenCapture::hasPermission(&context, [&](bool answer) { granted = answer; });
    EXPECT_TRUE(test::waitUntil([&] { return granted.has_value(); }));
    return granted.value_or(false);
}

// Blocks nothing, so that what the widget shows depends on the screen permission and not on the
// gate.
class FakeGate final : public RemoteAccessGate
{
public:
    bool blocksRemoteDesktop() const override { return false; }
    bool blocksRemoteTerminal() const override { return false; }
};

TEST(ScreenPermissionTest, thePortalAnswersWhereItRunsAndTheXDisplayWhereNot)
{
    ASSERT_TRUE(QDBusConnection::sessionBus().isConnected());
    XDisplay display;
    ASSERT_TRUE(display.exists());
    // In the portal's source types 1 means monitors and 2 means windows, so 1u | 2u includes
    // monitors and 2u alone does not. The last case shows that a portal with screen casting
    // decides by itself: its no stands although an X display is there.
    const struct
    {
        const char* name;
        bool portal;
        std::optional<uint> sourceTypes; // none: the portal has no screen casting
        bool xDisplay;
        bool granted;
    } cases[] = {
        { "no portal, X display", false, std::nullopt, true, true },
        { "no portal, no X display", false, std::nullopt, false, false },
        { "portal without screen casting, X display", true, std::nullopt, true, true },
        { "portal offers monitors, no X display", true, 1u | 2u, false, true },
        { "portal offers windows only, X display", true, 2u, true, false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Made anew for each case and destroyed at the end of the round, so one case's source
        // types do not reach the next.
        const auto portal = c.portal ? std::make_unique<Portal>(c.sourceTypes) : nullptr;
        ASSERT_TRUE(!portal || portal->ready());
        display.use(c.xDisplay);
        EXPECT_EQ(askPermission(), c.granted);
    }
}

TEST(ScreenPermissionTest, eachAppearanceOfTheWidgetAsksAgainAndOffersTheSettings)
{
    XDisplay display;
    // With no X display and a portal that offers windows only, the first answer is no, which is
    // what brings up the settings button.
    display.use(false);
    Portal portal(2u);
    ASSERT_TRUE(portal.ready());
    FakeGate gate;
    RecordingNotifier notifier;
    RDPSession session(gate, notifier, [](const QString&) {});
    SessionRemoteDesktopModel model(session, gate, [] { return RDPSettings { true, true, QString() }; });
    RemoteDesktopWidget widget(model);
    // Searches the widget on each call instead of keeping a pointer, because the button comes and
    // goes with the answer.
    const auto settingsButton
        = [&] { return widget.findChild<QPushButton*>(QStringLiteral("openPermissionSettings")); };
    ASSERT_EQ(settingsButton(), nullptr); // granted until asked

    widget.show();
    // The answer arrives after show() has returned, so the button has to be waited for.
    ASSERT_TRUE(test::waitUntil([&] { return settingsButton() != nullptr; }));
    QSignalSpy opened(&widget, &RemoteDesktopWidget::permissionSettingsRequested);
    settingsButton()->click();
    EXPECT_EQ(opened.count(), 1);

    // Granted meanwhile: the answer changes without a restart, at the next appearance.
    widget.hide();
    // The offer changes while the widget is hidden; the show() that follows is what makes it ask
    // again.
    ASSERT_TRUE(portal.offer(1u));
    widget.show();
    EXPECT_TRUE(test::waitUntil([&] { return settingsButton() == nullptr; }));
}

} // namespace
} // namespace zarvo
