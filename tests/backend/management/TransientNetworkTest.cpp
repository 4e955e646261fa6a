#include "ZarvoClient/Core/TransientNetwork.h"
#include "TestSupport.h"
#include "UpdateFeedServer.h"
#include "ZarvoClient/Backend/Management/NetworkSecurity.h"
#include "ZarvoClient/Core/Preferences.h"

#include <QNetworkReply>
#include <QNetworkRequest>

#include <gtest/gtest.h>

namespace zarvo {
namespace {

using namespace std::chrono_literals;

// The kernel keeps 15 bytes of a thread's name.
const QString networkThread = QStringLiteral("QNetworkAccessM");

class TransientNetworkTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_server.startError().isEmpty()) << qPrintable(m_server.startError());
        Preferences::setValue(QStringLiteral("zarvo.development.trustedCAFile"), m_server.caCertificatePath());
        m_server.setReply("/one", { 200, "first" });
        m_server.setReply("/two", { 200, "second" });
    }

    void TearDown() override { Preferences::remove(QStringLiteral("zarvo.development.trustedCAFile")); }

    QNetworkRequest request(const QByteArray& path) const
    {
        QNetworkRequest request(QUrl(m_server.url(path)));
        request.setSslConfiguration(NetworkSecurity::sslConfiguration());
        return request;
    }

    test::UpdateFeedServer m_server;
};

// A request that ends while another is open must leave that one its manager; the last to end takes the
// manager and its thread along.
TEST_F(TransientNetworkTest, OverlappingRequestsBothCompleteAndNoThreadOutlivesThem)
{
    QObject owner;
    auto* network = new TransientNetwork(&owner);
    // Each answer's body, and the network threads there were as it came: its manager's, still there.
    QStringList bodies;
    QList<int> threadsAtAnswer;
    const auto start = [&](const char* path) {
        QNetworkReply* reply = network->get(request(path));
        QObject::connect(reply, &QNetworkReply::finished, reply, [reply, &bodies, &threadsAtAnswer] {
            reply->deleteLater();
            threadsAtAnswer.append(test::threadsNamed(networkThread));
            bodies.append(
                reply->error() == QNetworkReply::NoError ? QString::fromUtf8(reply->readAll()) : reply->errorString());
        });
    };
    start("/one");
    start("/two");
    ASSERT_TRUE(test::waitUntil([&] { return bodies.size() == 2; }));
    bodies.sort();
    EXPECT_EQ(bodies, (QStringList { "first", "second" }));
    EXPECT_TRUE(test::waitUntil([] { return test::threadsNamed(networkThread) == 0; }));

    // The next request brings a manager back, and it goes again after it.
    start("/two");
    ASSERT_TRUE(test::waitUntil([&] { return bodies.size() == 3; }));
    EXPECT_EQ(bodies.last(), QStringLiteral("second"));
    EXPECT_EQ(threadsAtAnswer, (QList<int> { 1, 1, 1 }));
    EXPECT_TRUE(test::waitUntil([] { return test::threadsNamed(networkThread) == 0; }));
}

} // namespace
} // namespace zarvo
