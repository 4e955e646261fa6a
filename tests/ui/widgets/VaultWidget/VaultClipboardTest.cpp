#include "GuiThreadReads.h"
#include "TestSupport.h"

#include "ZarvoClient/Crypto/Vault/WidgetVaultCrypto.h"
#include "ZarvoClient/Crypto/Vault/WidgetVaultStorage.h"
#include "ZarvoClient/UI/Features/Vault/VaultWidget.h"
#include "ZarvoClient/UI/Model/ClientVaultServices.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QProcess>
#include <QTimer>

#include <gtest/gtest.h>

using namespace zarvo;
using namespace std::chrono_literals;

namespace {

// Starts xclip, looked for on PATH; the lookup is the test's own file work.
void startXclip(QProcess& xclip, const QStringList& arguments)
{
    const test::TestsOwnReads own;
    xclip.start(QStringLiteral("xclip"), arguments);
}

// What another X program reads from the clipboard; the event loop runs meanwhile so this process can answer.
QString readWithXclip()
{
    QProcess xclip;
    startXclip(xclip, { "-o", "-selection", "clipboard" });
    test::waitUntil([&] { return xclip.state() == QProcess::NotRunning; });
    return QString::fromUtf8(xclip.readAllStandardOutput());
}

} // namespace

TEST(VaultClipboard, theCopiedSecretLeavesTheClipboardUnlessSomethingElseTookIt)
{
    {
        const test::TestsOwnReads own;
        VaultEntry entry;
        entry.id = QStringLiteral("A");
        entry.label = QStringLiteral("Mail");
        entry.createdAt = entry.updatedAt = 1;
        entry.secret = WidgetVaultCrypto::encrypt(QStringLiteral("password-vault"), QStringLiteral("s3cret")).value();
        ASSERT_TRUE(WidgetVaultStorage::save(QStringLiteral("password-vault"), { entry }));
    }
    ClientVaultServices vault;
    VaultWidget widget(QStringLiteral("password-vault"), VaultWidget::Kind::password, vault, {});
    widget.show();
    widget.setClipboardClearDelay(1500ms);
    ASSERT_TRUE(test::waitUntil([&] { return widget.entries().size() == 1; }));
    // The secret is opened on the vault's queue, then put on the clipboard.
    const auto copied = [] { return QGuiApplication::clipboard()->text() == "s3cret"; };

    widget.copy(widget.entries()[0]);
    ASSERT_TRUE(test::waitUntil(copied));
    EXPECT_EQ(readWithXclip(), "s3cret");
    EXPECT_TRUE(test::waitUntil([] { return readWithXclip().isEmpty(); }));

    widget.copy(widget.entries()[0]);
    ASSERT_TRUE(test::waitUntil(copied));
    QProcess other;
    startXclip(other, { "-quiet", "-selection", "clipboard", "-i" });
    ASSERT_TRUE(other.waitForStarted());
    other.write("mine");
    other.closeWriteChannel();
    ASSERT_TRUE(test::waitUntil([] { return QGuiApplication::clipboard()->text() == "mine"; }));
    bool waited = false;
    QTimer::singleShot(3s, [&] { waited = true; });
    ASSERT_TRUE(test::waitUntil([&] { return waited; }));
    EXPECT_EQ(readWithXclip(), "mine");
    other.kill();
    other.waitForFinished();
}
