// Runs on a private bus standing for the system bus (with-private-bus.sh), against a GeoClue2 fake that
// logs every call it receives.
#include "ZarvoClient/Backend/Device/LocationProvider.h"
#include "RecordingNotifier.h"

#include "GeoClueFake.h"
#include "TestSupport.h"
#include "ZarvoClient/Core/Preferences.h"

#include <QDBusConnection>

#include <gtest/gtest.h>

namespace zarvo::test {
namespace {

using Authorization = LocationProvider::Authorization;

class LocationProviderTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(QDBusConnection::systemBus().isConnected());
        // Preferences are set through static calls and outlast a fixture, so each test starts by
        // turning both switches on, whatever the one before it left.
        setSwitches(true, true);
    }

    static void setSwitches(bool sharing, bool location)
    {
        Preferences::setShareDeviceStatistics(sharing);
        Preferences::setValue(QStringLiteral("stats.location"), location);
    }

    bool hasWarning(const QString& text) const
    {
        const auto records = m_notifier.all();
        return std::ranges::any_of(records,
            [&](const auto& record) { return record.severity == Severity::warning && record.message.contains(text); });
    }

    QList<SettingsPane> m_opened;
    RecordingNotifier m_notifier;
    // Declared last because it is built with m_notifier and its callback appends to m_opened; both
    // must exist before it and outlive it.
    LocationProvider m_provider { m_notifier, QStringLiteral("com.tessarivane.vpn.client"),
        [this](SettingsPane pane) { m_opened.append(pane); } };
};

TEST_F(LocationProviderTest, grantedStart_namesTheClientAtCityAccuracyAndHandsOutTheFixUntilStopped)
{
    GeoClueFake geoclue({ "--fix", "51,-0.1278" });
    ASSERT_TRUE(geoclue.started());
    QSignalSpy fixes(&m_provider, &LocationProvider::locationUpdated);

    m_provider.requestAuthorization();

    ASSERT_TRUE(waitForSignals(fixes));
    EXPECT_EQ(m_provider.authorization(), Authorization::authorizedAlways);
    const LocationProvider::Coordinates fix = m_provider.coordinates();
    // The fake was given "51"; a whole number of degrees still comes out with a decimal part.
    EXPECT_EQ(fix.latitude, "51.0");
    EXPECT_EQ(fix.longitude, "-0.1278");
    const QStringList received = geoclue.calls();
    // Other calls may come before CreateClient, so the check starts from its position. The three
    // entries right after it must match in order: the id and the accuracy are set before Start.
    const qsizetype created = received.indexOf("CreateClient");
    ASSERT_GE(created, 0) << received.join(" | ").toStdString();
    EXPECT_EQ(received.mid(created + 1, 3),
        (QStringList { "Set DesktopId com.tessarivane.vpn.client", "Set RequestedAccuracyLevel 4", "Start" }));

    m_provider.stop();
    EXPECT_TRUE(m_provider.coordinates().latitude.isEmpty()); // forgotten at once, not when the stop lands
    EXPECT_TRUE(m_provider.coordinates().longitude.isEmpty());
    // The stop reaches the service's log through another process, so this has to be polled, unlike
    // the coordinates above.
    EXPECT_TRUE(waitUntil([&] { return geoclue.calls().contains("Stop"); }));
}

TEST_F(LocationProviderTest, refusedStart_isADenialAndAskingAgainWarnsAndOpensTheLocationPane)
{
    GeoClueFake geoclue({ "--access", "denied" });
    ASSERT_TRUE(geoclue.started());

    m_provider.requestAuthorization();
    // The refusal comes back over the bus, so the state is polled. This first refusal is only
    // recorded, with neither a warning nor a pane; both wait for the second request.
    ASSERT_TRUE(waitUntil([&] { return m_provider.authorization() == Authorization::denied; }));
    EXPECT_FALSE(hasWarning("Location is turned off for Zarvo Client"));
    EXPECT_TRUE(m_opened.isEmpty());

    m_provider.requestAuthorization();
    ASSERT_TRUE(waitUntil([&] { return hasWarning("Location is turned off for Zarvo Client"); }));
    EXPECT_EQ(m_opened, QList<SettingsPane> { SettingsPane::location });
    // With the mark in the log, a second Start sent by the repeated request would already stand
    // above it.
    ASSERT_TRUE(geoclue.mark("after"));
    EXPECT_EQ(geoclue.calls().count("Start"), 1); // asked once; the desktop will not prompt again
    EXPECT_TRUE(m_provider.coordinates().latitude.isEmpty());
}

TEST_F(LocationProviderTest, locationMissingOrOffForTheMachine_warnsInsteadOfWaiting)
{
    struct Case
    {
        const char* name;
        std::optional<QStringList> service; // none: no location service on the bus at all
    };
    const Case cases[]
        = { { "no service", std::nullopt }, { "no accuracy offered", QStringList { "--accuracy", "0" } } };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto geoclue = c.service ? std::make_unique<GeoClueFake>(*c.service) : nullptr;
        ASSERT_TRUE(!geoclue || geoclue->started());
        // m_notifier keeps the first case's warning, so the wait is for the number of records to
        // grow and not for the text alone.
        const qsizetype before = m_notifier.all().size();

        m_provider.requestAuthorization();

        ASSERT_TRUE(waitUntil([&] { return m_notifier.all().size() > before; }));
        EXPECT_TRUE(hasWarning("Location Services are turned off for this computer"));
        // An absent or switched-off service is not a refusal by the user. The same provider serves
        // both cases, so a denial stored in the first would change the second.
        EXPECT_EQ(m_provider.authorization(), Authorization::notDetermined);
        if (geoclue) {
            // An offered accuracy of 0 must end the attempt before a client is made; the mark
            // shows that no such call is still on its way.
            ASSERT_TRUE(geoclue->mark(c.name));
            EXPECT_FALSE(geoclue->calls().contains("CreateClient"));
        }
    }
}

TEST_F(LocationProviderTest, eitherSwitchOff_noCallReachesTheService)
{
    GeoClueFake geoclue;
    ASSERT_TRUE(geoclue.started());
    struct Case
    {
        const char* name;
        bool sharing;
        bool location;
    };
    const Case cases[]
        = { { "sharing off", false, true }, { "location off", true, false }, { "both off", false, false } };
    // Grows by one mark per case and must equal the entire log, so any other call fails the test,
    // even a mere property read. After the second case it holds "Mark sharing off" and "Mark
    // location off".
    QStringList marks;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        setSwitches(c.sharing, c.location);

        m_provider.requestAuthorization();
        m_provider.startIfPermitted();
        // Asking for coordinates can itself restart updates, so it is tried along with the two
        // explicit requests.
        const LocationProvider::Coordinates fix = m_provider.coordinates();

        EXPECT_TRUE(fix.latitude.isEmpty());
        ASSERT_TRUE(geoclue.mark(QString::fromLatin1(c.name)));
        marks.append(QStringLiteral("Mark ") + QString::fromLatin1(c.name));
        EXPECT_EQ(geoclue.calls(), marks);
    }
}

TEST_F(LocationProviderTest, coordinatesRestartUpdatesOnlyWhileSharingIsOn)
{
    GeoClueFake geoclue;
    ASSERT_TRUE(geoclue.started());
    QSignalSpy fixes(&m_provider, &LocationProvider::locationUpdated);
    m_provider.requestAuthorization();
    ASSERT_TRUE(waitForSignals(fixes));

    // Switching sharing off stops the updates; asking for coordinates then must not start them again.
    setSwitches(false, true);
    // setSwitches only writes preferences, so the test stops the updates itself. That also drops
    // the fix, and the next coordinates() call finds nothing stored.
    m_provider.stop();
    EXPECT_TRUE(m_provider.coordinates().latitude.isEmpty());
    ASSERT_TRUE(geoclue.mark("sharing off"));
    EXPECT_EQ(geoclue.calls().count("Start"), 1);

    setSwitches(true, true);
    EXPECT_TRUE(m_provider.coordinates().latitude.isEmpty()); // no fix yet: asking restarts the updates
    // The spy still counts the first fix, so 2 means one new fix since the restart.
    ASSERT_TRUE(waitForSignals(fixes, 2));
    EXPECT_EQ(geoclue.calls().count("Start"), 2);
    EXPECT_EQ(m_provider.coordinates().latitude, "38.7223");
}

TEST_F(LocationProviderTest, afterGeoClueRestarts_theNextStartMakesANewClient)
{
    QSignalSpy fixes(&m_provider, &LocationProvider::locationUpdated);
    {
        // The block's end destroys the first service while m_provider lives on with what it knows
        // of the old client.
        GeoClueFake first;
        ASSERT_TRUE(first.started());
        m_provider.requestAuthorization();
        ASSERT_TRUE(waitForSignals(fixes));
    }
    m_provider.stop();
    // Joined with "=" because a separate value starting with a minus sign could be taken for
    // another option.
    GeoClueFake second({ "--fix=-33.8688,151.2093" });
    ASSERT_TRUE(second.started());

    // The first start goes to the client object the old service had, and fails; the next makes a new one.
    EXPECT_TRUE(m_provider.coordinates().latitude.isEmpty());
    // Each round asks for coordinates again, since it takes a new request to start over after the
    // failed one. The count reaches 2 with one fix from each service.
    ASSERT_TRUE(waitUntil([&] {
        m_provider.coordinates();
        return fixes.count() >= 2;
    }));
    EXPECT_EQ(m_provider.coordinates().latitude, "-33.8688");
    // However many rounds the loop took, the new service was asked for a single client.
    EXPECT_EQ(second.calls().count("CreateClient"), 1);
}

} // namespace
} // namespace zarvo::test
