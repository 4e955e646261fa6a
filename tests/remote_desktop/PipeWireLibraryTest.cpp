/*
 * Loads the PipeWire library at run time, once under its real name and once under a name that does
 * not exist. The first test needs the library installed on the machine.
 */
#include "ZarvoClient/RemoteDesktop/PipeWireLibrary.h"
#include "ZarvoClient/RemoteDesktop/PipeWireScreen.h"

#include <gtest/gtest.h>

namespace zarvo {
namespace {

TEST(PipeWireLibraryTest, theInstalledLibraryOffersEveryFunctionOfTheTable)
{
    const auto loaded = PipeWireLibrary::load(QString::fromLatin1(PipeWireLibrary::soname));
    ASSERT_TRUE(loaded.has_value()) << loaded.error().description().toStdString();
    // One entry stands for the table; a load that succeeds is expected to have filled it.
    EXPECT_NE(loaded->functions.streamNew, nullptr);
    EXPECT_TRUE(PipeWireScreen::available().has_value());
}

TEST(PipeWireLibraryTest, aMissingLibraryNamesThePackageToInstall)
{
    const auto loaded = PipeWireLibrary::load(QStringLiteral("libzarvo-no-pipewire.so.0"));
    ASSERT_FALSE(loaded.has_value());
    // The load error's text becomes the detail of the error shown to the person, so both the
    // opening sentence and the closing advice are checked on the combined message.
    const RemoteDesktopError error { RemoteDesktopError::Code::libraryMissing, loaded.error().description() };
    EXPECT_TRUE(error.description().startsWith(QStringLiteral("This screen cannot be shared. The library ")))
        << error.description().toStdString();
    EXPECT_TRUE(error.description().endsWith(QStringLiteral("Install the libpipewire-0.3-0 package.")))
        << error.description().toStdString();
}

} // namespace
} // namespace zarvo
