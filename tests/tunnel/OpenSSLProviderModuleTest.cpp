#include "ZarvoTunnel/Core/OpenSSLProviderModule.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <unistd.h>

namespace zarvo {
namespace {

// openvpn runs as root and loads the module into itself: anyone but root able to change it would be root.
TEST(OpenSSLProviderModule, onlyAModuleRootAloneCanChange_isTrusted)
{
    ZARVO_SKIP_UNLESS_ROOT("changes the owner of files");
    struct Case
    {
        const char* name;
        std::function<void(const QString& folder, const QString& module)> spoil;
        const char* problem; // empty: trusted
    };
    const Case cases[] = {
        { "root's own", [](const QString&, const QString&) {}, "" },
        { "module missing", [](const QString&, const QString& module) { QFile::remove(module); }, "is missing" },
        { "module owned by another user",
            [](const QString&, const QString& module) { ASSERT_EQ(::chown(QFile::encodeName(module), 65534, 0), 0); },
            "is not owned by root" },
        { "folder owned by another user",
            [](const QString& folder, const QString&) { ASSERT_EQ(::chown(QFile::encodeName(folder), 65534, 0), 0); },
            "is not owned by root" },
        { "module writable by the group",
            [](const QString&, const QString& module) { ASSERT_EQ(::chmod(QFile::encodeName(module), 0664), 0); },
            "is writable by others than root" },
        { "folder writable by everyone",
            [](const QString& folder, const QString&) { ASSERT_EQ(::chmod(QFile::encodeName(folder), 0777), 0); },
            "is writable by others than root" },
        { "module is a symlink",
            [](const QString& folder, const QString& module) {
                QFile::rename(module, folder + QStringLiteral("/real.so"));
                ASSERT_TRUE(QFile::link(folder + QStringLiteral("/real.so"), module));
            },
            "is not a regular file" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir root;
        ASSERT_TRUE(root.isValid());
        const QString folder = root.filePath(QStringLiteral("ossl-modules"));
        ASSERT_TRUE(QDir().mkpath(folder));
        ASSERT_EQ(::chmod(QFile::encodeName(folder), 0755), 0);
        const QString module = folder + QStringLiteral("/zarvopqc.so");
        QFile file(module);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.close();
        ASSERT_EQ(::chmod(QFile::encodeName(module), 0644), 0);
        c.spoil(folder, module);

        const auto trusted = OpenSSLProviderModule::trustedModulePath(folder);
        if (*c.problem == '\0') {
            ASSERT_TRUE(trusted) << trusted.error().description().toStdString();
            EXPECT_EQ(*trusted, module);
        } else {
            ASSERT_FALSE(trusted);
            const QString text = trusted.error().description();
            EXPECT_TRUE(text.endsWith(QLatin1String(c.problem))) << text.toStdString();
            EXPECT_TRUE(text.startsWith(trusted.error().path)) << text.toStdString();
        }
    }
    for (const QString& folder : { QStringLiteral("lib/ossl-modules"), QStringLiteral("/usr/lib/../tmp") }) {
        const auto trusted = OpenSSLProviderModule::trustedModulePath(folder);
        ASSERT_FALSE(trusted);
        EXPECT_EQ(trusted.error().code, OpenSSLProviderModule::ModuleError::Code::folderNotAbsolute);
        EXPECT_EQ(
            trusted.error().description(), QStringLiteral("the module folder is not an absolute path: ") + folder);
    }
}

} // namespace
} // namespace zarvo
