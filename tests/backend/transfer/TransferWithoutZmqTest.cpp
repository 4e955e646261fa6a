#include "TestSupport.h"

#include "ZarvoClient/Backend/Transfer/DirectTransfer.h"

#include <QFile>

#include <gtest/gtest.h>

namespace zarvo {
namespace {

using namespace std::chrono_literals;

// A client without libzmq starts, and a transfer then fails with words that say what to install.
TEST(TransferWithoutZmqTest, aSendAndAReceiveSayWhichPackageIsMissing)
{
    ZARVO_SKIP_UNLESS_ROOT("a mount namespace");
    const auto hidden = test::hideFileFromThisProcess(QStringLiteral(ZMQ_LIBRARY_FILE));
    ASSERT_TRUE(hidden.has_value()) << hidden.error().toStdString();

    const QString file = test::processRoot() + QStringLiteral("/offered.bin");
    QFile offered(file);
    ASSERT_TRUE(offered.open(QIODevice::WriteOnly));
    ASSERT_EQ(offered.write("content"), 7);
    offered.close();

    // Short waits, so that a library found after all ends the test soon instead of waiting for a peer.
    const DirectTransfer::Timings timings { 1s, 1s, 1s, 1s, 1s };
    TransferCancellation cancellation;
    const auto sent = DirectTransfer::send(file, QStringLiteral("127.0.0.1"), 1, cancellation, {}, timings);
    const auto received = DirectTransfer::receive(
        QStringLiteral("127.0.0.1"), test::processRoot(), 0, 7, QStringLiteral("127.0.0.1"), [] { return false; }, {},
        {}, timings);
    ASSERT_FALSE(sent.has_value());
    ASSERT_FALSE(received.has_value());
    for (const DirectTransferError& error : { sent.error(), received.error() }) {
        SCOPED_TRACE(error.description().toStdString());
        EXPECT_EQ(error.code, DirectTransferError::Code::socket);
        EXPECT_TRUE(error.description().startsWith(QStringLiteral("Transfer failed: The library libzmq.so.5 ")));
        EXPECT_TRUE(error.description().endsWith(QStringLiteral("Install the libzmq5 package.")));
    }
}

} // namespace
} // namespace zarvo
