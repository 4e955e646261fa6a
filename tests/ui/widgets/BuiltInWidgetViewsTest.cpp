/*
 * Checks which widget ids the built-in registration gives a real view, and that the remote desktop
 * view's incoming status follows the settings file. One fixture registers the views against a real
 * session, model and vault services, and the tests ask its factory for views by id. The status
 * test rewrites the settings file before it makes each view, so a status kept from an earlier case
 * would fail.
 */
#include "GuiThreadReads.h"
#include "RecordingNotifier.h"
#include "TestSupport.h"
#include "WidgetFakes.h"

#include "ZarvoClient/RemoteDesktop/RDPSession.h"
#include "ZarvoClient/RemoteDesktop/RDPSettings.h"
#include "ZarvoClient/Security/Policy/RemoteAccessGate.h"
#include "ZarvoClient/UI/Features/RemoteDesktop/RemoteDesktopRules.h"
#include "ZarvoClient/UI/Features/RemoteDesktop/RemoteDesktopWidget.h"
#include "ZarvoClient/UI/Features/Vault/VaultWidget.h"
#include "ZarvoClient/UI/Features/Widgets/BuiltInWidgetViews.h"
#include "ZarvoClient/UI/Features/Widgets/WidgetViewFactory.h"
#include "ZarvoClient/UI/Model/ClientVaultServices.h"
#include "ZarvoClient/UI/Model/SessionRemoteDesktopModel.h"

#include <QDir>
#include <QFileInfo>
#include <QLabel>

#include <gtest/gtest.h>

#include <memory>

using namespace zarvo;

namespace {

// Blocks nothing, so the status under test depends on the settings file and not on a policy.
class OpenGate final : public RemoteAccessGate
{
public:
    bool blocksRemoteDesktop() const override { return false; }
    bool blocksRemoteTerminal() const override { return false; }
};

class BuiltInWidgetViewsTest : public ::testing::Test
{
protected:
    // The body runs once all members exist. The factory is declared last, so it is destroyed
    // before the vault and the model handed to the registration.
    BuiltInWidgetViewsTest() { registerBuiltInWidgetViews(factory, vault, remoteDesktop); }

    QString incomingStatus()
    {
        std::unique_ptr<QWidget> view(factory.makeView("remote-desktop", model));
        // EXPECT and not ASSERT here: the fatal macros return without a value, which a function
        // returning QString cannot do.
        EXPECT_NE(qobject_cast<RemoteDesktopWidget*>(view.get()), nullptr);
        // Read on the model's queue.
        EXPECT_TRUE(test::waitUntil([&] { return view->findChild<QLabel*>("incomingStatus"); }));
        // A label that never appeared gives an empty string instead of a null dereference; the
        // wait above has already recorded the failure.
        const auto* status = view->findChild<QLabel*>("incomingStatus");
        return status != nullptr ? status->text() : QString();
    }

    ClientVaultServices vault;
    OpenGate gate;
    RecordingNotifier notifier;
    // Declaration order matters: the session takes the gate and the notifier, and the model below
    // takes the session, so each must come after what it uses.
    RDPSession session { gate, notifier, [](const QString&) {} };
    SessionRemoteDesktopModel remoteDesktop { session, gate };
    test::FakePageModel model;
    WidgetViewFactory factory;
};

} // namespace

TEST_F(BuiltInWidgetViewsTest, theVaultWidgetsAreRegisteredAndTheOthersWaitForTheirSubsystems)
{
    for (const char* id : { "password-vault", "secure-notes" }) {
        SCOPED_TRACE(id);
        std::unique_ptr<QWidget> view(factory.makeView(id, model));
        EXPECT_NE(qobject_cast<VaultWidget*>(view.get()), nullptr);
    }
    std::unique_ptr<QWidget> remote(factory.makeView("remote-desktop", model));
    EXPECT_NE(qobject_cast<RemoteDesktopWidget*>(remote.get()), nullptr);
    // An id without a registered view still gets a widget, a placeholder named "unknownWidget",
    // and not null.
    for (const char* id : { "protection-rules", "pc-scan", "ossia" }) {
        std::unique_ptr<QWidget> view(factory.makeView(id, model));
        EXPECT_EQ(view->objectName(), "unknownWidget") << id;
    }
}

TEST_F(BuiltInWidgetViewsTest, remoteDesktopReadsRdpConfOrFallsBackToTheDefaults)
{
    const struct
    {
        const char* name;
        QByteArray file; // empty: no file
        bool allowIncoming;
    } cases[] = {
        { "no file", {}, false },
        { "not JSON", "allow everything", false },
        { "incoming allowed", R"({"allowIncoming": true, "requireConfirmation": true, "brokerURL": ""})", true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        {
            const test::TestsOwnReads own;
            // Each case starts without a file, so the first one meets a missing file and not an
            // empty or left-over one.
            QFile::remove(RDPSettings::filePath());
            // The QFile closes, and so flushes, at the end of this block; the view made afterwards
            // finds the whole text.
            if (!c.file.isEmpty()) {
                ASSERT_TRUE(QDir().mkpath(QFileInfo(RDPSettings::filePath()).path()));
                QFile file(RDPSettings::filePath());
                ASSERT_TRUE(file.open(QIODevice::WriteOnly));
                file.write(c.file);
            }
        }
        EXPECT_EQ(incomingStatus(), RemoteDesktopRules::statusText(c.allowIncoming));
    }
}
