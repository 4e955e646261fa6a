#include "TestSupport.h"
#include "ZarvoClient/Core/EventBus.h"
#include "ZarvoClient/UI/Shell/AppDelegate.h"

#include <QDBusConnection>
#include <QDBusMessage>

#include <gtest/gtest.h>

using namespace zarvo;

namespace {

// Another process of the session, as the vault host or anyone else would be.
void sendFromAnotherConnection(const QString& interface, const QString& widgetId)
{
    QDBusConnection other = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("other"));
    QDBusMessage signal = QDBusMessage::createSignal(
        QStringLiteral("/com/tessarivane/zarvo"), interface, QStringLiteral("widgetEntriesChanged"));
    signal << widgetId;
    ASSERT_TRUE(other.send(signal));
}

} // namespace

TEST(VaultSignal, onlyAKnownWidgetsIdOnTheAgreedInterfaceReachesTheEventBus)
{
    ASSERT_TRUE(QDBusConnection::sessionBus().isConnected());
    AppDelegate delegate([](const QString& id) { return id == "password-vault" || id == "secure-notes"; });
    ASSERT_TRUE(delegate.listenForVaultChanges());
    QStringList changed;
    const auto subscription = EventBus::shared().subscribe([&changed](const AppEvent& event) {
        if (const auto* entries = std::get_if<AppEvents::widgetEntriesChanged>(&event))
            changed << entries->widgetID;
    });

    const QString agreed = QStringLiteral("com.tessarivane.zarvo");
    sendFromAnotherConnection(agreed, QStringLiteral("unknown-widget"));
    sendFromAnotherConnection(agreed, QString());
    sendFromAnotherConnection(agreed, QStringLiteral("../password-vault"));
    sendFromAnotherConnection(QStringLiteral("com.example.other"), QStringLiteral("secure-notes"));
    // Signals of one sender arrive in order: once this one is in, the ones before were seen and dropped.
    sendFromAnotherConnection(agreed, QStringLiteral("password-vault"));
    ASSERT_TRUE(test::waitUntil([&] { return !changed.isEmpty(); }));
    EXPECT_EQ(changed, QStringList { "password-vault" });

    // Once stopped, the delegate hears nothing: only the second one answers for "secure-notes".
    delegate.stopListening();
    AppDelegate second([](const QString& id) { return id == "secure-notes"; });
    ASSERT_TRUE(second.listenForVaultChanges());
    sendFromAnotherConnection(agreed, QStringLiteral("secure-notes"));
    ASSERT_TRUE(test::waitUntil([&] { return changed.size() >= 2; }));
    QCoreApplication::processEvents();
    EXPECT_EQ(changed, (QStringList { "password-vault", "secure-notes" }));
}
