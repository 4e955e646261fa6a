#include "ZarvoClient/Backend/Assistant/OssiaPolicy.h"
#include "QtPrinters.h"
#include "TestSupport.h"
#include "ZarvoClient/Backend/Management/FrameRouter.h"
#include "ZarvoClient/Backend/Management/ServerSocket.h"
#include "ZarvoClient/Backend/Management/StoredAssistantPolicy.h"
#include "ZarvoClient/Core/AppPaths.h"
#include "ZarvoClient/Core/EventBus.h"
#include "ZarvoClient/Core/Log.h"
#include "ZarvoFoundation/Clock.h"
#include "ZarvoFoundation/Files.h"

#include <QDateTime>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace zarvo {
namespace {

using namespace std::chrono_literals;

const QString company = QStringLiteral("Acme");
const QString email = QStringLiteral("user@example.com");

QJsonObject json(const char* text)
{
    return QJsonDocument::fromJson(QByteArray(text)).object();
}

QString policyPath()
{
    return *AppPaths::accountKeyDirectory(company, email) + QStringLiteral("/ossia_policy.json");
}

QStringList clientLogTexts()
{
    Log::waitForPendingWrites();
    QStringList texts;
    const QByteArray bytes = Files::readBytes(AppPaths::clientLogFile(), 1 << 20).value_or(QByteArray());
    for (const QString& line : QString::fromUtf8(bytes).split(u'\n')) {
        if (!line.isEmpty())
            texts << line.section(QStringLiteral(" - "), 1);
    }
    return texts;
}

class OssiaPolicyTest : public ::testing::Test
{
protected:
    QList<AppEvents::ossiaPolicy> waitForEvents(qsizetype count)
    {
        EXPECT_TRUE(test::waitUntil([&] { return m_events.size() >= count; }));
        return m_events;
    }

    FrameRouter m_router;
    ServerSocket m_socket { m_router, [] { return OrderedJson::object(); } };
    OssiaPolicy m_policy { m_socket };
    QList<AppEvents::ossiaPolicy> m_events;
    EventBus::Subscription m_subscription = EventBus::shared().subscribe([this](const AppEvent& event) {
        if (const auto* policy = std::get_if<AppEvents::ossiaPolicy>(&event))
            m_events.append(*policy);
    });
};

TEST_F(OssiaPolicyTest, apply_storesAnnouncesAndLogsEachPush)
{
    OssiaPolicyRecord full;
    full.enabled = true;
    full.capabilities = { QStringLiteral("app.version"), QStringLiteral("scan.status") };
    full.token = QStringLiteral("tok");
    full.expiresAt = 4102444800.5;
    full.server = QString();
    full.connections = QList<OssiaConnection> { { QStringLiteral("w"), QStringLiteral("Work"),
        { { QStringLiteral("f"), QStringLiteral("Fast") }, { QStringLiteral("d"), QStringLiteral("Deep") } } } };
    full.defaultConnectionID = QStringLiteral("w");
    full.defaultModelID = QStringLiteral("f");
    full.ossiaVersion = QStringLiteral("2.1");

    OssiaPolicyRecord disabledWithToken;
    disabledWithToken.capabilities = { QStringLiteral("app.version") };
    disabledWithToken.token = QStringLiteral("kept");
    disabledWithToken.server = QString();

    OssiaPolicyRecord wrongTypes;
    wrongTypes.server = QString();
    wrongTypes.connections = std::nullopt;

    const struct
    {
        const char* name;
        const char* frame;
        OssiaPolicyRecord stored;
        std::optional<QString> eventToken;
    } cases[] = {
        { "every member",
            R"({"type":"ossia_policy","enabled":true,"capabilities":["app.version","scan.status"],"token":"tok",
                "expires_at":4102444800.5,"connections":[{"id":"w","label":"Work","models":[{"id":"f","label":"Fast"},
                {"id":"d","label":"Deep"}]}],"default_connection_id":"w","default_model_id":"f","ossia_version":"2.1",
                "server":"https://ignored.example"})",
            full, QStringLiteral("tok") },
        { "disabled keeps what was sent, the event no token",
            R"({"type":"ossia_policy","enabled":false,"capabilities":["app.version"],"token":"kept"})",
            disabledWithToken, std::nullopt },
        { "wrong types take their defaults",
            R"({"type":"ossia_policy","enabled":"true","capabilities":["a",1],"token":5,"expires_at":"soon",
                "connections":"w","default_connection_id":1,"ossia_version":false})",
            wrongTypes, std::nullopt },
    };
    qsizetype seen = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        m_policy.apply(json(c.frame), company, email);
        const QList<AppEvents::ossiaPolicy> events = waitForEvents(++seen);
        ASSERT_EQ(events.size(), seen);
        EXPECT_EQ(events.last().enabled, c.stored.enabled);
        EXPECT_EQ(events.last().server, QString());
        EXPECT_EQ(events.last().token, c.eventToken);

        const auto bytes = Files::readBytes(policyPath(), 1 << 20);
        ASSERT_TRUE(bytes.has_value());
        EXPECT_EQ(OssiaPolicyRecord::fromJson(*bytes), c.stored) << bytes->toStdString();
        EXPECT_EQ(OssiaPolicy::readRecord(company, email), c.stored);
        EXPECT_EQ(test::fileMode(policyPath()), 0600);
        const StoredAssistantPolicy replay = *StoredAssistantPolicy::read(policyPath());
        EXPECT_EQ(replay.enabled, c.stored.enabled);
        EXPECT_EQ(replay.token, c.stored.token);
        EXPECT_EQ(clientLogTexts().last(),
            QStringLiteral("OSSIA -> UI: enabled=") + (c.stored.enabled ? u"true"_qs : u"false"_qs));
    }
}

TEST_F(OssiaPolicyTest, parseConnections_skipsUnusableEntriesAndNamesModelChoices)
{
    const struct
    {
        const char* name;
        const char* value;
        std::optional<QList<OssiaConnection>> connections;
    } cases[] = {
        { "id only", R"([{"id":"a"}])", QList<OssiaConnection> { { "a", "a", {} } } },
        { "empty id skipped", R"([{"id":""},{"id":"b","label":"B","models":[{"id":""},{"id":"m"}]}])",
            QList<OssiaConnection> { { "b", "B", { { "m", "m" } } } } },
        { "models not objects", R"([{"id":"c","models":["x"]}])", QList<OssiaConnection> { { "c", "c", {} } } },
        { "a string", R"("w")", std::nullopt },
        { "an element not an object", R"([{"id":"a"},3])", std::nullopt },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QJsonValue value = QJsonDocument::fromJson(QByteArray("[") + c.value + "]").array().at(0);
        EXPECT_EQ(OssiaPolicy::parseConnections(value), c.connections);
    }

    const OssiaPolicyRecord record = OssiaPolicy::recordFromFrame(
        json(
            R"({"connections":[{"id":"w","label":"Work","models":[{"id":"f","label":"Fast"},{"id":"d","label":"Deep"}]},
            {"id":"l","label":"Lab","models":[{"id":"t","label":"Tiny"}]},{"id":"e","label":"Empty"}]})"),
        QString());
    const QList<OssiaModelChoice> expected { { "w", "f", u"Work · Fast"_qs }, { "w", "d", u"Work · Deep"_qs },
        { "l", "t", u"Lab · Tiny"_qs } };
    EXPECT_EQ(record.modelOptions(), expected);
    EXPECT_TRUE(OssiaPolicyRecord::disabled().modelOptions().isEmpty());
}

TEST(OssiaPolicyRefresh, refreshDelay_leadsTheExpiryByTwoMinutesButWaitsAtLeastThirtySeconds)
{
    const double now = 1'800'000'000.25;
    const struct
    {
        const char* name;
        std::optional<double> expiresAt;
        std::optional<double> delay;
    } cases[] = {
        { "an hour ahead", now + 3600, 3480 },
        { "a minute ahead", now + 60, 30 },
        { "past", now - 500, 30 },
        { "none", std::nullopt, std::nullopt },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<double> delay = OssiaPolicy::refreshDelay(c.expiresAt, now);
        ASSERT_EQ(delay.has_value(), c.delay.has_value());
        if (delay) {
            EXPECT_DOUBLE_EQ(*delay, *c.delay);
        }
    }
}

// The wall clock the policy reads, set by the test, counting how often it is read.
struct SetWallClock
{
    SetWallClock()
    {
        Clock::setForTesting([this] {
            ++reads;
            return QDateTime::fromMSecsSinceEpoch(nowMs.load());
        });
    }
    ~SetWallClock() { Clock::setForTesting({}); }
    SetWallClock(const SetWallClock&) = delete;
    SetWallClock& operator=(const SetWallClock&) = delete;

    const qint64 start = QDateTime::fromString(QStringLiteral("2026-03-01T09:30:00Z"), Qt::ISODate).toMSecsSinceEpoch();
    std::atomic<qint64> nowMs = start;
    std::atomic<int> reads = 0;
};

// Only an enabled push with an expiry arms the refresh, and any later push without one disarms it: when the clock
// reaches the time the first push set, the policy is asked for only if it is still armed. A second policy, armed
// for later, shows the clock was looked at past that time.
TEST_F(OssiaPolicyTest, apply_armsTheRefreshOnlyForAnEnabledPushWithAnExpiry)
{
    SetWallClock clock;
    const qint64 start = clock.start;
    std::atomic<qint64>& nowMs = clock.nowMs;
    std::atomic<int>& clockReads = clock.reads;
    OssiaPolicy later { m_socket };
    for (OssiaPolicy* policy : { &m_policy, &later })
        policy->setLongestWaitForTesting(2ms);
    const QString notSent = QStringLiteral("Could not request a OSSIA policy refresh — not connected.");

    constexpr qint64 hour = 3600;
    struct Push
    {
        bool enabled;
        std::optional<qint64> lifetime;
    };
    const auto frame = [&](const Push& push) {
        QJsonObject object = json(R"({"capabilities":[]})");
        object.insert(QStringLiteral("enabled"), push.enabled);
        if (push.lifetime)
            object.insert(QStringLiteral("expires_at"), double(start / 1000 + *push.lifetime));
        return object;
    };
    const struct
    {
        const char* name;
        QList<Push> pushes;
        qsizetype requests;
    } cases[] = {
        { "enabled with an expiry", { { true, hour } }, 1 },
        { "then disabled", { { true, hour }, { false, std::nullopt } }, 0 },
        { "then enabled without an expiry", { { true, hour }, { true, std::nullopt } }, 0 },
        { "disabled with an expiry", { { false, hour } }, 0 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        nowMs = start;
        const qsizetype sentBefore = clientLogTexts().count(notSent);
        for (const Push& push : c.pushes)
            m_policy.apply(frame(push), company, email);
        later.apply(frame({ true, 2 * hour }), company, QStringLiteral("later@example.com"));

        nowMs = start + (hour - 120) * 1000;
        const int reads = clockReads.load();
        ASSERT_TRUE(test::waitUntil([&] { return clockReads.load() >= reads + 3; }));
        EXPECT_TRUE(test::waitUntil([&] { return clientLogTexts().count(notSent) == sentBefore + c.requests; }));

        // The later one goes out too, and nothing else does.
        nowMs = start + (2 * hour - 120) * 1000;
        EXPECT_TRUE(test::waitUntil([&] { return clientLogTexts().count(notSent) == sentBefore + c.requests + 1; }));
    }
}

// However long the token lives, the refresh goes out by the wall clock two minutes before it expires (thirty
// seconds on at the soonest): not while the clock is a second short of that, and once it gets there. Without a
// connection the attempt is logged.
TEST_F(OssiaPolicyTest, refresh_goesOutTwoMinutesBeforeExpiryWhateverTheTokensLifetime)
{
    SetWallClock clock;
    const qint64 start = clock.start;
    std::atomic<qint64>& nowMs = clock.nowMs;
    std::atomic<int>& clockReads = clock.reads;
    m_policy.setLongestWaitForTesting(2ms);
    const QString notSent = QStringLiteral("Could not request a OSSIA policy refresh — not connected.");

    constexpr qint64 day = 86400;
    const struct
    {
        const char* name;
        qint64 lifetime;
        qint64 dueAfter;
    } cases[] = {
        { "a minute", 60, 30 },
        { "20 days", 20 * day, 20 * day - 120 },
        { "30 days", 30 * day, 30 * day - 120 },
        { "400 days", 400 * day, 400 * day - 120 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        nowMs = start;
        const qsizetype sentBefore = clientLogTexts().count(notSent);
        m_policy.apply(json(QStringLiteral(R"({"enabled":true,"capabilities":[],"expires_at":%1})")
                                .arg(start / 1000 + c.lifetime)
                                .toUtf8()),
            company, email);
        const qint64 due = start + c.dueAfter * 1000;

        nowMs = due - 1000;
        const int reads = clockReads.load();
        ASSERT_TRUE(test::waitUntil([&] { return clockReads.load() >= reads + 3; })); // it looked, and waits on
        EXPECT_EQ(clientLogTexts().count(notSent), sentBefore);

        nowMs = due;
        EXPECT_TRUE(test::waitUntil([&] { return clientLogTexts().count(notSent) == sentBefore + 1; }));
    }
}

TEST_F(OssiaPolicyTest, apply_withoutAnUsableIdentityStoresNothing)
{
    const QJsonObject frame = json(R"({"enabled":true,"capabilities":["app.version"],"token":"t"})");
    m_policy.apply(frame, QString(), email);
    m_policy.apply(frame, company, QString());
    EXPECT_EQ(clientLogTexts(), QStringList(2, QStringLiteral("No active identity — ignoring a OSSIA policy push.")));
    EXPECT_FALSE(QFile::exists(AppPaths::auth() + QStringLiteral("/Acme")));

    m_policy.apply(frame, QStringLiteral(".."), email);
    waitForEvents(1);
    EXPECT_EQ(m_events.size(), 1);
    EXPECT_TRUE(clientLogTexts().contains(
        QStringLiteral("OSSIA policy not stored — the account's company or e-mail cannot name a folder.")));
    EXPECT_FALSE(QFile::exists(AppPaths::auth() + QStringLiteral("/ossia_policy.json")));
    EXPECT_FALSE(QFile::exists(AppPaths::auth() + QStringLiteral("/") + email));
}

TEST(OssiaPolicyRecordTest, fromJson_refusesAFileMissingARequiredMemberOrCutShort)
{
    const char* unreadable[] = {
        R"({"enabled":true})",
        R"({"enabled":true,"capabilities":[]
        )",
        R"({"enabled":true,"capabilities":[],"connections":[{"id":"a","label":"A"}]})",
        R"({"enabled":true,"capabilities":[],"connections":[{"id":"a","label":"A","models":[{"id":"m"}]}]})",
        R"({"enabled":true,"capabilities":[],"expiresAt":"x"})",
    };
    for (const char* text : unreadable) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(OssiaPolicyRecord::fromJson(text).has_value());
    }
}

} // namespace
} // namespace zarvo
