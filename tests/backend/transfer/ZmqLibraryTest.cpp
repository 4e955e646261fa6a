/*
 * Loads libzmq at run time by name and checks both outcomes: the installed library fills the
 * function table, and a name that does not exist gives an error telling the user which package to
 * install.
 */
#include "ZarvoClient/Backend/Transfer/ZmqLibrary.h"

#include <gtest/gtest.h>

namespace zarvo {
namespace {

TEST(ZmqLibraryTest, theInstalledLibraryOffersEveryFunctionOfTheTable)
{
    const auto loaded = ZmqLibrary::load(QString::fromLatin1(ZmqLibrary::soname));
    ASSERT_TRUE(loaded.has_value()) << loaded.error().description().toStdString();
    int major = 0;
    int minor = 0;
    int patch = 0;
    loaded->functions.version(&major, &minor, &patch);
    // Only the major number has to match the headers; minor and patch may differ on the machine.
    EXPECT_EQ(major, ZMQ_VERSION_MAJOR);
    // The process's own binding is the same library, so the transfer's sockets work through it.
    ASSERT_TRUE(ZmqLibrary::shared().has_value());
    // Equal function addresses mean both bindings lead to the same loaded library.
    EXPECT_EQ((*ZmqLibrary::shared())->version, loaded->functions.version);
}

TEST(ZmqLibraryTest, aMissingLibraryNamesThePackageToInstall)
{
    const auto loaded = ZmqLibrary::load(QStringLiteral("libzarvo-no-zmq.so.5"));
    ASSERT_FALSE(loaded.has_value());
    EXPECT_EQ(loaded.error().code, RuntimeLibraryError::Code::cannotOpen);
    EXPECT_TRUE(loaded.error().description().endsWith(QStringLiteral("Install the libzmq5 package.")))
        << loaded.error().description().toStdString();
}

} // namespace
} // namespace zarvo
