#include "ZarvoTunnel/Core/TunnelService.h"
#include "TestSupport.h"
#include "ZarvoFoundation/Files.h"
#include "ZarvoRootService/StateFolderLog.h"
#include "ZarvoTunnel/Core/TunnelLogFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zarvo::test {
namespace {

using SavedConfiguration = TunnelServiceProtocol::SavedConfiguration;

constexpr uid_t alice = 0;
constexpr uid_t bob = 4242;

// The service's operations called directly, as the server does after admitting a caller.
class TunnelServiceTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ZARVO_SKIP_UNLESS_ROOT("the service keeps files of several users, each owned by its user");
        for (uid_t uid : { alice, bob }) {
            ASSERT_TRUE(QDir().mkpath(root(uid) + QStringLiteral("/logs")));
            ASSERT_EQ(::chown(QFile::encodeName(root(uid)).constData(), uid, uid), 0);
            ASSERT_EQ(::chown(QFile::encodeName(root(uid) + QStringLiteral("/logs")).constData(), uid, uid), 0);
        }
    }

    static QString base() { return processRoot() + QStringLiteral("/users"); }
    static QString root(uid_t uid) { return base() + QLatin1Char('/') + QString::number(uid); }
    static PeerIdentity caller(uid_t uid) { return PeerIdentity { uid, uid, 1 }; }

    void writeFile(const QString& path, const QByteArray& content, uid_t owner)
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(content) == content.size());
        file.close();
        ASSERT_EQ(::chown(QFile::encodeName(path).constData(), owner, owner), 0);
    }

    QJsonObject call(const QString& method, uid_t uid, QJsonObject arguments = {})
    {
        arguments.insert(QStringLiteral("method"), method);
        return service.handle(arguments, caller(uid));
    }

    QJsonObject save(uid_t uid, const QString& profilePath, const QString& logPath)
    {
        const QVariantMap provider { { QStringLiteral("profilePath"), profilePath },
            { QStringLiteral("logPath"), logPath } };
        const SavedConfiguration configuration { QStringLiteral("com.tessarivane.vpn.client.tunnel"),
            QStringLiteral("198.18.0.1"), provider, QStringLiteral("Zarvo VPN"), true, false };
        return call(QStringLiteral("save"), uid, { { QStringLiteral("configuration"), configuration.toJson() } });
    }

    // The refusal's word, then its detail when it has one.
    static QString errorOf(const QJsonObject& reply)
    {
        const QString detail = reply.value(QStringLiteral("detail")).toString();
        return reply.value(QStringLiteral("error")).toString()
            + (detail.isEmpty() ? QString() : QStringLiteral(": ") + detail);
    }
    // The caller's tunnel log as the service serves it.
    QString logOf(uid_t uid) { return call(QStringLiteral("readLog"), uid).value(QStringLiteral("log")).toString(); }
    static int statusOf(const QJsonObject& reply) { return reply.value(QStringLiteral("status")).toInt(-1); }

    TunnelService service { UserDataRoots(base()),
        { processRoot() + QStringLiteral("/state"), processRoot() + QStringLiteral("/run") } };
};

// Any user may ask what the service's openvpn offers; this service hands openvpn no provider.
TEST_F(TunnelServiceTest, capability_namesItsOpenVPNAndTheGroupsItCanSet)
{
    const QJsonObject reply = call(QStringLiteral("capability"), bob);
    ASSERT_TRUE(reply.value(QStringLiteral("ok")).toBool()) << errorOf(reply).toStdString();
    const auto offer = TunnelServiceProtocol::OpenVPNOffer::fromJson(reply);
    ASSERT_TRUE(offer.has_value());
    EXPECT_TRUE(offer->version.startsWith(QLatin1String("OpenVPN 2."))) << offer->version.toStdString();
    EXPECT_EQ(offer->tlsGroups,
        (QStringList { QStringLiteral("x25519"), QStringLiteral("secp256r1"), QStringLiteral("secp384r1") }));
}

TEST_F(TunnelServiceTest, eachUserHasOwnConfiguration)
{
    ASSERT_TRUE(save(alice, root(alice) + QStringLiteral("/a.ovpn"), root(alice) + QStringLiteral("/logs/a.log"))
                    .value(QStringLiteral("ok"))
                    .toBool());
    const QJsonObject aliceLoad = call(QStringLiteral("load"), alice);
    EXPECT_EQ(aliceLoad.value(QStringLiteral("configuration"))
                  .toObject()
                  .value(QStringLiteral("providerConfiguration"))
                  .toObject()
                  .value(QStringLiteral("profilePath"))
                  .toString(),
        root(alice) + QStringLiteral("/a.ovpn"));
    EXPECT_EQ(statusOf(aliceLoad), 1);

    const QJsonObject bobLoad = call(QStringLiteral("load"), bob);
    EXPECT_FALSE(bobLoad.contains(QStringLiteral("configuration")));
    EXPECT_EQ(statusOf(bobLoad), 0);

    EXPECT_TRUE(call(QStringLiteral("remove"), alice).value(QStringLiteral("ok")).toBool());
    EXPECT_EQ(statusOf(call(QStringLiteral("status"), alice)), 0);
}

// A save writes on the thread that serves every user: the same configuration again writes nothing, and a user's
// saves past the rate are refused while another user's go through.
TEST_F(TunnelServiceTest, savesPastTheRateAreRefusedAndAnUnchangedOneWritesNothing)
{
    const QString stored = processRoot() + QStringLiteral("/state/%1.json").arg(alice);
    const auto saveAlice = [&] {
        return save(alice, root(alice) + QStringLiteral("/a.ovpn"), root(alice) + QStringLiteral("/logs/a.log"));
    };
    ASSERT_TRUE(saveAlice().value(QStringLiteral("ok")).toBool());
    const auto inode = [&] {
        struct stat status
        {
        };
        return ::stat(QFile::encodeName(stored).constData(), &status) == 0 ? status.st_ino : 0;
    };
    const auto written = inode();
    ASSERT_NE(written, 0U);
    // Each write replaces the file.
    EXPECT_TRUE(saveAlice().value(QStringLiteral("ok")).toBool());
    EXPECT_EQ(inode(), written);

    for (int save = 2; save < TunnelService::maxSavesPerSecond; ++save)
        EXPECT_TRUE(saveAlice().value(QStringLiteral("ok")).toBool());
    EXPECT_EQ(errorOf(saveAlice()), QStringLiteral("too_many_calls"));
    EXPECT_TRUE(save(bob, root(bob) + QStringLiteral("/b.ovpn"), root(bob) + QStringLiteral("/logs/b.log"))
                    .value(QStringLiteral("ok"))
                    .toBool());
}

// Paths outside the caller's data root, links out of it, and files of someone else are refused; the
// refusal is the start's error and the status's "lastError".
TEST_F(TunnelServiceTest, startRefusesPathsOutsideTheCallersData)
{
    const QString profile = root(alice) + QStringLiteral("/a.ovpn");
    const QString log = root(alice) + QStringLiteral("/logs/a.log");
    writeFile(profile, "client\nremote 127.0.0.1 9\n", alice);
    const QString outside = processRoot() + QStringLiteral("/outside.txt");
    writeFile(outside, "untouched", alice);
    writeFile(root(bob) + QStringLiteral("/b.ovpn"), "client\n", bob);

    struct Case
    {
        const char* name;
        QString profilePath;
        QString logPath;
        QString error;
    };
    const Case cases[] = {
        { "profile outside the data root", outside, log,
            QStringLiteral("start_failed: The configuration file for this profile is missing or unreadable: the path "
                           "is outside your "
                           "data folder") },
        { "profile with dot-dot",
            root(alice) + QStringLiteral("/../") + QString::number(bob) + QStringLiteral("/b.ovpn"), log,
            QStringLiteral("start_failed: The configuration file for this profile is missing or unreadable: the path "
                           "is outside your "
                           "data folder") },
        { "missing profile", root(alice) + QStringLiteral("/none.ovpn"), log,
            QStringLiteral("start_failed: The configuration file for this profile is missing or unreadable: the file "
                           "does not exist") },
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        ASSERT_TRUE(save(alice, testCase.profilePath, testCase.logPath).value(QStringLiteral("ok")).toBool());
        const QJsonObject reply = call(QStringLiteral("start"), alice);
        EXPECT_FALSE(reply.value(QStringLiteral("ok")).toBool());
        EXPECT_EQ(errorOf(reply), testCase.error);
        EXPECT_EQ(statusOf(call(QStringLiteral("status"), alice)), 1);
    }
    EXPECT_EQ(QStringLiteral("start_failed: ")
            + call(QStringLiteral("status"), alice).value(QStringLiteral("lastError")).toString(),
        cases[std::size(cases) - 1].error);
    EXPECT_EQ(QFile(outside).size(), 9);
}

TEST_F(TunnelServiceTest, aFileOfAnotherOwnerIsRefused)
{
    const QString profile = root(alice) + QStringLiteral("/a.ovpn");
    writeFile(profile, "client\n", bob); // placed into alice's folder, but not hers
    ASSERT_TRUE(save(alice, profile, root(alice) + QStringLiteral("/logs/a.log")).value(QStringLiteral("ok")).toBool());
    EXPECT_EQ(errorOf(call(QStringLiteral("start"), alice)),
        QStringLiteral(
            "start_failed: The configuration file for this profile is missing or unreadable: the file belongs to "
            "another user"));
}

// A user who turns their own data root into a link to a folder of root gets no file written there.
TEST_F(TunnelServiceTest, aDataRootLinkedToAFolderOfRootConfinesNothing)
{
    const uid_t carol = 4343;
    const QString systemFolder = processRoot() + QStringLiteral("/system");
    ASSERT_TRUE(QDir().mkpath(systemFolder));
    ASSERT_TRUE(QFile::link(systemFolder, root(carol)));
    ASSERT_TRUE(save(carol, root(carol) + QStringLiteral("/c.ovpn"), root(carol) + QStringLiteral("/c.log"))
                    .value(QStringLiteral("ok"))
                    .toBool());
    EXPECT_EQ(errorOf(call(QStringLiteral("start"), carol)),
        QStringLiteral("start_failed: The configuration file for this profile is missing or unreadable: the path is "
                       "outside your data folder"));
    EXPECT_TRUE(QDir(systemFolder).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden));
}

// The service keeps the log in its own folder, root's alone, and serves each user only their own; nothing is
// written where the configuration names a log in the user's home.
TEST_F(TunnelServiceTest, refusedProfile_isExplainedInTheOwnersLog_keptByTheService)
{
    const QString profile = root(bob) + QStringLiteral("/b.ovpn");
    const QString log = root(bob) + QStringLiteral("/logs/b.log");
    writeFile(profile, "client\nplugin /usr/lib/x.so\n", bob);
    ASSERT_TRUE(save(bob, profile, log).value(QStringLiteral("ok")).toBool());

    EXPECT_EQ(errorOf(call(QStringLiteral("start"), bob)),
        QStringLiteral("start_failed: OpenVPN rejected this profile: the option \"plugin\" is not allowed (line 2)"));
    EXPECT_FALSE(QFileInfo::exists(log));
    EXPECT_TRUE(logOf(bob).contains(QStringLiteral("UNSUPPORTED_FEATURE OpenVPN rejected this profile")));
    EXPECT_TRUE(call(QStringLiteral("readLog"), alice).value(QStringLiteral("ok")).toBool());
    EXPECT_TRUE(logOf(alice).isEmpty());
    const QFileInfo kept(
        processRoot() + QStringLiteral("/state/") + QString::number(bob) + QStringLiteral("/tunnel.log"));
    EXPECT_EQ(kept.ownerId(), ::geteuid());
    EXPECT_EQ(kept.permissions() & ~(QFile::ReadUser | QFile::WriteUser), QFile::ReadOwner | QFile::WriteOwner);
}

// Credentials openvpn's management line cannot take are refused as a profile is: the start's error, the
// status's "lastError" and the tunnel log say why.
// The newest part of a long log is served from the first whole line in it, however long the lines: never the end of a
// line cut in the middle.
TEST_F(TunnelServiceTest, readLog_servesTheWholeLinesOfTheNewestPartOfALog)
{
    const QString state = processRoot() + QStringLiteral("/state");
    struct Case
    {
        const char* name;
        qsizetype lineBytes;
        int logLines;
    };
    const Case cases[] = {
        { "a short log", 10, 11 },
        { "4,000-byte lines, 300 KiB", 4000, 77 },
        { "70,000-byte lines, 300 KiB", 70000, 5 },
        { "short lines, over 256 KiB", 10, 30000 },
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        QByteArray content;
        for (int index = 0; index < testCase.logLines; ++index) {
            const QByteArray number = QByteArray::number(index) + ' ';
            content += number + QByteArray(testCase.lineBytes - number.size(), 'x') + '\n';
        }
        QFile::remove(StateFolderLog::pathFor(state, alice, QStringLiteral("tunnel.log")));
        const auto log = StateFolderLog::openForAppend(state, alice, QStringLiteral("tunnel.log"));
        ASSERT_TRUE(log.has_value());
        ASSERT_TRUE(Files::writeAll(log->get(), content));
        const qsizetype served
            = std::min<qsizetype>(testCase.logLines, TunnelLogFile::maxServedBytes / (testCase.lineBytes + 1));
        EXPECT_EQ(logOf(alice).toUtf8(), content.right(served * (testCase.lineBytes + 1)));
    }
}

TEST_F(TunnelServiceTest, startRefusesCredentialsTheManagementLineCannotTake)
{
    const QString profile = root(alice) + QStringLiteral("/a.ovpn");
    const QString log = root(alice) + QStringLiteral("/logs/a.log");
    writeFile(profile, "client\nremote 127.0.0.1 9\n", alice);
    ASSERT_TRUE(save(alice, profile, log).value(QStringLiteral("ok")).toBool());
    const QJsonObject options { { QStringLiteral("username"), QString(257, QLatin1Char('u')) },
        { QStringLiteral("password"), QStringLiteral("123456") } };

    const QString error = QStringLiteral("The user name is too long for the VPN (at most 256 bytes).");
    EXPECT_EQ(errorOf(call(QStringLiteral("start"), alice, { { QStringLiteral("options"), options } })),
        QStringLiteral("start_failed: ") + error);
    const QJsonObject status = call(QStringLiteral("status"), alice);
    EXPECT_EQ(statusOf(status), 1);
    EXPECT_EQ(status.value(QStringLiteral("lastError")).toString(), error);
    EXPECT_TRUE(logOf(alice).contains(QStringLiteral("UNSUPPORTED_FEATURE ") + error));
}

// One tunnel at a time; only its owner sees it running and may stop it.
TEST_F(TunnelServiceTest, runningTunnel_belongsToItsOwner)
{
    const QString profile = root(alice) + QStringLiteral("/a.ovpn");
    writeFile(profile, "client\ndev tun\nproto udp\nremote 127.0.0.1 9\nnobind\n", alice);
    ASSERT_TRUE(save(alice, profile, root(alice) + QStringLiteral("/logs/a.log")).value(QStringLiteral("ok")).toBool());
    writeFile(root(bob) + QStringLiteral("/b.ovpn"), "client\n", bob);
    ASSERT_TRUE(save(bob, root(bob) + QStringLiteral("/b.ovpn"), root(bob) + QStringLiteral("/logs/b.log"))
                    .value(QStringLiteral("ok"))
                    .toBool());

    const QJsonObject started = call(QStringLiteral("start"), alice);
    ASSERT_TRUE(started.value(QStringLiteral("ok")).toBool()) << errorOf(started).toStdString();
    EXPECT_EQ(statusOf(call(QStringLiteral("status"), alice)), 2);

    EXPECT_EQ(errorOf(call(QStringLiteral("start"), bob)), QStringLiteral("tunnel_in_use"));
    EXPECT_EQ(statusOf(call(QStringLiteral("status"), bob)), 1);
    EXPECT_TRUE(call(QStringLiteral("stop"), bob).value(QStringLiteral("ok")).toBool());
    EXPECT_EQ(statusOf(call(QStringLiteral("status"), alice)), 2);
    EXPECT_EQ(errorOf(call(
                  QStringLiteral("message"), bob, { { QStringLiteral("message"), QStringLiteral("aW50ZXJmYWNl") } })),
        QStringLiteral("tunnel_not_connected"));

    EXPECT_TRUE(call(QStringLiteral("stop"), alice).value(QStringLiteral("ok")).toBool());
    EXPECT_EQ(statusOf(call(QStringLiteral("status"), alice)), 5);
    EXPECT_TRUE(waitUntil([&] { return statusOf(call(QStringLiteral("status"), alice)) == 1; }));
    // An end the owner asked for is no failure to explain.
    EXPECT_FALSE(call(QStringLiteral("status"), alice).contains(QStringLiteral("reason")));
    // Free again for the next user.
    EXPECT_TRUE(call(QStringLiteral("start"), bob).value(QStringLiteral("ok")).toBool());
    EXPECT_TRUE(waitUntil([&] { return statusOf(call(QStringLiteral("status"), bob)) == 1; }));
}

// An openvpn that cannot be started ends the session like any other failure: the user may start again.
TEST_F(TunnelServiceTest, missingOpenVPN_endsTheSession)
{
    TunnelService withoutOpenVPN { UserDataRoots(base()),
        { processRoot() + QStringLiteral("/state"), processRoot() + QStringLiteral("/run"),
            processRoot() + QStringLiteral("/no-such-openvpn") } };
    const QString profile = root(alice) + QStringLiteral("/a.ovpn");
    writeFile(profile, "client\ndev tun\nremote 127.0.0.1 9\n", alice);
    ASSERT_TRUE(save(alice, profile, root(alice) + QStringLiteral("/logs/a.log")).value(QStringLiteral("ok")).toBool());
    const auto status = [&] {
        return statusOf(
            withoutOpenVPN.handle({ { QStringLiteral("method"), QStringLiteral("status") } }, caller(alice)));
    };
    for (int attempt = 0; attempt < 2; ++attempt) {
        SCOPED_TRACE(attempt);
        const QJsonObject started
            = withoutOpenVPN.handle({ { QStringLiteral("method"), QStringLiteral("start") } }, caller(alice));
        EXPECT_TRUE(started.value(QStringLiteral("ok")).toBool()) << errorOf(started).toStdString();
        EXPECT_TRUE(waitUntil([&] { return status() == 1; }));
        // A poll after the end still says why it ended.
        const QJsonObject ended
            = withoutOpenVPN.handle({ { QStringLiteral("method"), QStringLiteral("status") } }, caller(alice));
        for (const char* key : { "reason", "lastError" }) {
            SCOPED_TRACE(key);
            EXPECT_TRUE(
                ended.value(QLatin1String(key)).toString().startsWith(QLatin1String("openvpn could not be started")))
                << ended.value(QLatin1String(key)).toString().toStdString();
        }
    }
}

TEST_F(TunnelServiceTest, unknownMethodAndIncompleteConfiguration_areErrors)
{
    EXPECT_EQ(errorOf(call(QStringLiteral("frobnicate"), alice)), QStringLiteral("unknown_method"));
    EXPECT_EQ(errorOf(call(QStringLiteral("save"), alice, { { QStringLiteral("configuration"), QJsonObject() } })),
        QStringLiteral("tunnel_config_incomplete"));
    EXPECT_EQ(errorOf(call(QStringLiteral("start"), alice)), QStringLiteral("tunnel_not_configured"));
}

// What a save answered is in the file a restarted service reads; a write that fails answers so and leaves the store
// with what its file holds.
TEST(TunnelConfigurationStoreTest, AnsweredChangesAreInTheFilesAndAFailedWriteIsNotTakenForSaved)
{
    const QString folder = processRoot() + QStringLiteral("/store");
    const auto afterRestart = [&](uid_t uid) { return TunnelConfigurationStore(folder).load(uid); };
    const SavedConfiguration first { QStringLiteral("bundle"), QStringLiteral("198.18.0.1"),
        { { QStringLiteral("profilePath"), QStringLiteral("/a.ovpn") } }, QStringLiteral("first"), true, false };
    SavedConfiguration second = first;
    second.localizedDescription = QStringLiteral("second");

    TunnelConfigurationStore store(folder);
    ASSERT_TRUE(store.save(1, first));
    EXPECT_EQ(afterRestart(1), first);
    ASSERT_TRUE(store.save(1, second));
    EXPECT_EQ(afterRestart(1), second);
    EXPECT_EQ(store.load(1), second);
    store.remove(1);
    EXPECT_EQ(afterRestart(1), std::nullopt);
    EXPECT_EQ(store.load(1), std::nullopt);

    // A folder where the file should be: the write fails.
    ASSERT_TRUE(QDir().mkpath(folder + QStringLiteral("/2.json/taken")));
    EXPECT_FALSE(store.save(2, first));
    EXPECT_EQ(store.load(2), std::nullopt);
}

} // namespace
} // namespace zarvo::test
