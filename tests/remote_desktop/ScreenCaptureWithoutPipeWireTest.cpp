#include "TestSupport.h"

#include "ZarvoClient/RemoteDesktop/ScreenCapture.h"

#include <gtest/gtest.h>

namespace zarvo {
namespace {

// Without PipeWire, sharing stops before the user is asked for a screen, with words that say what to install.
TEST(ScreenCaptureWithoutPipeWireTest, sharingThroughThePortalSaysWhichPackageIsMissing)
{
    ZARVO_SKIP_UNLESS_ROOT("a mount namespace");
    const auto hidden = test::hideFileFromThisProcess(QStringLiteral(PIPEWIRE_LIBRARY_FILE));
    ASSERT_TRUE(hidden.has_value()) << hidden.error().toStdString();

    ScreenCapture capture;
    bool framed = false;
    // No portal runs here: an attempt to ask one would fail with another error.
    const auto started = capture.startPortal([&](const QByteArray&) { framed = true; });
    ASSERT_FALSE(started.has_value());
    const QString description = started.error().description();
    EXPECT_EQ(started.error().code, RemoteDesktopError::Code::libraryMissing) << description.toStdString();
    EXPECT_TRUE(
        description.startsWith(QStringLiteral("This screen cannot be shared. The library libpipewire-0.3.so.0 ")))
        << description.toStdString();
    EXPECT_TRUE(description.endsWith(QStringLiteral("Install the libpipewire-0.3-0 package.")))
        << description.toStdString();
    EXPECT_FALSE(capture.isRunning());
    EXPECT_FALSE(framed);
}

} // namespace
} // namespace zarvo
