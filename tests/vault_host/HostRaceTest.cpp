#include "BundledLibOQS.h"
#include "HostProcess.h"
#include "TestSupport.h"
#include "ZarvoClient/Crypto/Vault/LibOQSVaultKem.h"

#include "ZarvoClient/Crypto/LibOQS.h"
#include "ZarvoVaultFormat/VaultStore.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using namespace zarvo;
using namespace zarvo::test;

namespace {

// Starts a host and waits until it runs, so that several get their requests at the same moment.
std::unique_ptr<QProcess> startHost(const QString& root)
{
    auto process = std::make_unique<QProcess>();
    process->setProcessEnvironment(hostEnvironment(root));
    process->start(hostProgram(), { allowedCaller() });
    EXPECT_TRUE(process->waitForStarted(30000));
    return process;
}

// Hands the requests over now rather than whenever the event loop next runs.
void send(QProcess& process, const QByteArray& input)
{
    process.write(input);
    EXPECT_TRUE(process.waitForBytesWritten(30000));
    process.closeWriteChannel();
}

QList<QJsonObject> finish(QProcess& process)
{
    EXPECT_TRUE(process.waitForFinished(120000));
    return replies(process.readAllStandardOutput());
}

} // namespace

TEST(HostRace, twoHostsAndTheClientSavingAtOnceLoseNothing)
{
    const QString root = processRoot() + QStringLiteral("/race");
    LibOQSVaultKem kem(bundledLibOQS());
    VaultStore client(root, kem, NormalizeMode::app);
    ASSERT_TRUE(client.keyPair()); // the race is about the list, not the keys

    constexpr int perWriter = 12;
    std::vector<std::unique_ptr<QProcess>> hosts;
    for (int host = 0; host < 2; ++host)
        hosts.push_back(startHost(root));
    for (int host = 0; host < 2; ++host) {
        QByteArray input;
        for (int i = 0; i < perWriter; ++i)
            input += frame(saveRequest(QStringLiteral("https://h%1-%2.test").arg(host).arg(i), "u",
                QStringLiteral("host %1 #%2").arg(host).arg(i)));
        send(*hosts[host], input);
    }
    for (int i = 0; i < perWriter; ++i) {
        const QString password = QStringLiteral("client #%1").arg(i);
        const auto envelope = client.encrypt(QStringLiteral("password-vault"), password);
        ASSERT_TRUE(envelope);
        ASSERT_TRUE(client.update(QStringLiteral("password-vault"), [&](QList<VaultEntry>& entries) {
            VaultEntry entry;
            entry.id = QStringLiteral("C%1").arg(i);
            entry.secret = *envelope;
            entry.createdAt = entry.updatedAt = i + 1;
            entry.label = password;
            entries << entry;
        }));
    }
    for (auto& host : hosts) {
        for (const QJsonObject& reply : finish(*host)) {
            EXPECT_EQ(reply.value("ok"), true) << reply.value("error").toString().toStdString();
        }
    }

    QStringList opened;
    for (const VaultEntry& entry : client.entries(QStringLiteral("password-vault")))
        opened << client.decrypt(QStringLiteral("password-vault"), entry.secret).value_or(QStringLiteral("<sealed>"));
    opened.sort();
    QStringList expected;
    for (int i = 0; i < perWriter; ++i)
        expected << QStringLiteral("client #%1").arg(i) << QStringLiteral("host 0 #%1").arg(i)
                 << QStringLiteral("host 1 #%1").arg(i);
    expected.sort();
    EXPECT_EQ(opened, expected);
}

TEST(HostRace, hostsMakingTheFirstPairAtOnceShareOne)
{
    const QString root = processRoot() + QStringLiteral("/first");
    std::vector<std::unique_ptr<QProcess>> hosts;
    for (int host = 0; host < 4; ++host)
        hosts.push_back(startHost(root));
    for (int host = 0; host < 4; ++host)
        send(*hosts[host],
            frame(saveRequest(QStringLiteral("https://first%1.test").arg(host), "u", QStringLiteral("p%1").arg(host))));
    QByteArray fetches;
    for (auto& host : hosts) {
        const QList<QJsonObject> got = finish(*host);
        ASSERT_EQ(got.size(), 1);
        ASSERT_EQ(got[0].value("ok"), true) << got[0].value("error").toString().toStdString();
        fetches += frame(with(request("ZARVO_GET_CREDENTIAL"), "entryId",
            got[0].value("result").toObject().value("entry").toObject().value("id")));
    }
    // Every secret opens with the pair on disk, whichever host sealed it.
    const HostRun run = runHost(fetches, hostEnvironment(root));
    QStringList passwords;
    for (const QJsonObject& reply : run.replies)
        passwords << reply.value("result").toObject().value("password").toString();
    EXPECT_EQ(passwords, (QStringList { "p0", "p1", "p2", "p3" }));
    EXPECT_EQ(QDir(root + QStringLiteral("/widgets/vault")).entryList(QDir::Files | QDir::Hidden, QDir::Name),
        (QStringList { ".lock", "kyber768_private.bin", "kyber768_public.bin" }));
}
