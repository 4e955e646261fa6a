#include "GuiThreadReads.h"
#include "TestSupport.h"

#include "ZarvoClient/Crypto/Vault/ChromeNativeHostRegistration.h"
#include "ZarvoClient/UI/Features/Widgets/PasswordVaultExtension.h"
#include "ZarvoFoundation/SerialQueue.h"

#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

using namespace zarvo;

namespace {

// Receives the URLs handed to the desktop's default handler.
class DefaultHandler final : public QObject
{
    Q_OBJECT

public:
    QList<QUrl> opened;

public slots:
    void open(const QUrl& url) { opened.append(url); }
};

// A folder standing in for PATH, with fake browsers that write their arguments to a file of their own. Its file
// work is the test's own.
class FakeBrowsers
{
public:
    FakeBrowsers()
        : m_savedPath(qgetenv("PATH"))
    {
        const test::TestsOwnReads own;
        m_bin = std::make_unique<QTemporaryDir>();
        qputenv("PATH", QFile::encodeName(m_bin->path()));
    }
    ~FakeBrowsers()
    {
        qputenv("PATH", m_savedPath);
        const test::TestsOwnReads own;
        m_bin.reset();
    }

    void install(const QString& program)
    {
        const test::TestsOwnReads own;
        QFile script(m_bin->filePath(program));
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        script.write(QStringLiteral("#!/bin/sh\necho \"$@\" > '%1.tmp' && /bin/mv '%1.tmp' '%1'\n")
                         .arg(argumentsFile(program))
                         .toUtf8());
        script.close();
        script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    QString argumentsFile(const QString& program) const { return m_bin->filePath(program + QStringLiteral(".args")); }

    bool wasStarted(const QString& program) const
    {
        const test::TestsOwnReads own;
        return QFile::exists(argumentsFile(program));
    }

    QString arguments(const QString& program) const
    {
        const test::TestsOwnReads own;
        QFile file(argumentsFile(program));
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()).trimmed() : QString();
    }

private:
    std::unique_ptr<QTemporaryDir> m_bin;
    QByteArray m_savedPath;
};

} // namespace

TEST(PasswordVaultExtension, theListingIsTheManifestsFirstExtension)
{
    const QString firstOrigin
        = ChromeNativeHostRegistration::manifest("/opt/ZarvoVaultHost")["allowed_origins"].toArray().first().toString();
    const QString id = PasswordVaultExtension::storeUrl().path().section(u'/', -1);
    EXPECT_EQ(firstOrigin, QStringLiteral("chrome-extension://%1/").arg(id));
    EXPECT_EQ(PasswordVaultExtension::storeUrl().scheme(), "https");
    EXPECT_EQ(PasswordVaultExtension::storeUrl().host(), "chromewebstore.google.com");
}

TEST(PasswordVaultExtension, opensTheFirstBrowserFoundElseTheDefaultHandler)
{
    const QString url = PasswordVaultExtension::storeUrl().toString();
    const struct
    {
        const char* name;
        QStringList installed;
        QString expected; // empty: the default handler
    } cases[] = {
        { "both browsers", { "google-chrome", "chromium" }, "google-chrome" },
        { "only chromium", { "chromium" }, "chromium" },
        { "no browser", {}, QString() },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeBrowsers browsers;
        for (const QString& program : c.installed)
            browsers.install(program);
        DefaultHandler handler;
        QDesktopServices::setUrlHandler("https", &handler, "open");

        QObject context;
        SerialQueue queue("PasswordVaultExtensionTest");
        PasswordVaultExtension::open(&context, queue);

        if (c.expected.isEmpty()) {
            EXPECT_TRUE(test::waitUntil([&] { return !handler.opened.isEmpty(); }));
            EXPECT_EQ(handler.opened, QList<QUrl> { PasswordVaultExtension::storeUrl() });
        } else {
            EXPECT_TRUE(test::waitUntil([&] { return browsers.wasStarted(c.expected); }));
            EXPECT_EQ(browsers.arguments(c.expected).toStdString(), url.toStdString());
            EXPECT_TRUE(handler.opened.isEmpty());
            for (const QString& other : c.installed) {
                if (other != c.expected) {
                    EXPECT_FALSE(browsers.wasStarted(other));
                }
            }
        }
        QDesktopServices::unsetUrlHandler("https");
    }
}

#include "PasswordVaultExtensionTest.moc"
