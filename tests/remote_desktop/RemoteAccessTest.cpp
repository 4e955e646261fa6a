/*
 * Checks which remote-desktop viewer and which shadow host are chosen from the platform name and
 * the executables on disk. Each case arranges small script files in folders under the test
 * process's root, hands those folders over as ProgramPlaces and compares the answer. The files are
 * never run; their presence and their owner-execute permission are what the cases vary.
 */
#include "TestSupport.h"

#include "ZarvoClient/RemoteDesktop/RemoteAccess.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

using namespace zarvo;
using RemoteAccess::Viewer;

namespace {

enum class File { missing, plain, executable };

void place(const QString& path, File file)
{
    // Cases reuse the same paths, so the file of the case before goes first; otherwise a missing
    // program would still be found, or an old execute permission would carry over.
    QFile::remove(path);
    if (file == File::missing)
        return;
    QFile out(path);
    // A fatal assertion leaves just this helper, not the test that called it, so the caller goes
    // on after a failure here.
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write("#!/bin/sh\n");
    out.close();
    QFile::Permissions permissions = QFile::ReadOwner | QFile::WriteOwner;
    if (file == File::executable)
        permissions |= QFile::ExeOwner;
    out.setPermissions(permissions);
}

const QString noViewer = QStringLiteral(
    "No remote-desktop viewer is installed: neither Zarvo's own viewer nor xfreerdp was found. Reinstall the "
    "zarvo-client package, or install freerdp2-x11.");

} // namespace

TEST(RemoteAccessTest, theViewerFollowsThePlatformAndTheProgramsPresent)
{
    struct Case
    {
        const char* platform;
        File helper;
        File shadow;
        File xfreerdp;
        Viewer::Kind kind;
        const char* program; // file name in the bin or search folder, or the reason
    };
    // Platform names match in any letter case. On macOS the embedded viewer needs both the helper
    // and the shadow host to be executable, and with either one absent or plain the answer is
    // nativeFrames; on Windows the helper alone is enough. An empty platform name is treated here
    // like linux, and an unknown one stays unavailable although all three programs are there.
    const Case cases[] = {
        { "MacOS", File::executable, File::executable, File::missing, Viewer::Kind::embeddedFreeRDP, "zarvo_rdp_mac" },
        { "darwin", File::executable, File::missing, File::missing, Viewer::Kind::nativeFrames, "" },
        { "macos", File::missing, File::executable, File::missing, Viewer::Kind::nativeFrames, "" },
        { "macos", File::executable, File::plain, File::missing, Viewer::Kind::nativeFrames, "" },
        { "Windows", File::executable, File::missing, File::missing, Viewer::Kind::embeddedFreeRDP, "zarvo_rdp_mac" },
        { "linux", File::missing, File::missing, File::executable, Viewer::Kind::microsoftRemoteDesktop, "xfreerdp" },
        { "", File::plain, File::missing, File::executable, Viewer::Kind::microsoftRemoteDesktop, "xfreerdp" },
        { "windows", File::plain, File::missing, File::plain, Viewer::Kind::unavailable, nullptr },
        { "BeOS", File::executable, File::executable, File::executable, Viewer::Kind::unavailable,
            "Unknown host platform \"BeOS\"." },
    };
    const QString bin = test::processRoot() + QStringLiteral("/bin");
    const QString search = test::processRoot() + QStringLiteral("/search");
    ASSERT_TRUE(QDir().mkpath(bin) && QDir().mkpath(search));
    // The three places are the bin folder, full paths of system copies of the shadow host, and
    // folders to search for xfreerdp. The middle one is empty here, so the shadow host can come
    // from bin alone.
    const RemoteAccess::ProgramPlaces places { bin, {}, { search } };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "platform '" << c.platform << "' helper " << int(c.helper) << " shadow "
                                        << int(c.shadow) << " xfreerdp " << int(c.xfreerdp));
        place(bin + QStringLiteral("/zarvo_rdp_mac"), c.helper);
        place(bin + QStringLiteral("/freerdp-shadow-cli"), c.shadow);
        place(search + QStringLiteral("/xfreerdp"), c.xfreerdp);
        const Viewer viewer = RemoteAccess::viewer(QString::fromUtf8(c.platform), places);
        EXPECT_EQ(viewer.kind, c.kind);
        switch (c.kind) {
        case Viewer::Kind::embeddedFreeRDP:
            EXPECT_EQ(viewer.value, bin + QLatin1Char('/') + QLatin1String(c.program));
            break;
        case Viewer::Kind::microsoftRemoteDesktop:
            EXPECT_EQ(viewer.value, search + QLatin1Char('/') + QLatin1String(c.program));
            break;
        case Viewer::Kind::unavailable:
            // For an unavailable viewer the value holds the reason instead of a path; a null
            // program in the table stands for the general text in noViewer.
            EXPECT_EQ(viewer.value, c.program ? QString::fromUtf8(c.program) : noViewer);
            break;
        default:
            EXPECT_TRUE(viewer.value.isEmpty());
        }
    }
}

TEST(RemoteAccessTest, theShadowHostFallsBackToTheSystemCopy)
{
    const QString bin = test::processRoot() + QStringLiteral("/empty-bin");
    const QString system = test::processRoot() + QStringLiteral("/freerdp-shadow-cli");
    ASSERT_TRUE(QDir().mkpath(bin));
    place(system, File::executable);
    EXPECT_EQ(RemoteAccess::shadowHost({ bin, { system }, {} }), system);
    // The system copy is still in place, so this shows that the copy in bin wins when both exist.
    place(bin + QStringLiteral("/freerdp-shadow-cli"), File::executable);
    EXPECT_EQ(RemoteAccess::shadowHost({ bin, { system }, {} }), bin + QStringLiteral("/freerdp-shadow-cli"));
    EXPECT_EQ(RemoteAccess::shadowHost({ test::processRoot() + "/none", {}, {} }), std::nullopt);
}
