#include "ZarvoTunnel/Core/OpenSSLProviderModule.h"
#include "TestSupport.h"

#include "ZarvoFoundation/Files.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <unistd.h>

namespace zarvo {
namespace {

// A folder whose every parent is root's own and closed to others, as an installed module's is: /tmp is
// writable by everyone, so the cases live under /run.
class RootOnlyFolder final
{
public:
    RootOnlyFolder()
    {
        char pattern[] = "/run/zarvo-module-test-XXXXXX";
        if (::mkdtemp(pattern))
            m_path = QFile::decodeName(pattern);
    }
    ~RootOnlyFolder()
    {
        if (!m_path.isEmpty())
            QDir(m_path).removeRecursively();
    }
    const QString& path() const { return m_path; }

private:
    QString m_path;
};

void writeModule(const QString& path, const QByteArray& content)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_EQ(file.write(content), content.size());
    file.close();
    ASSERT_EQ(::chmod(QFile::encodeName(path), 0644), 0);
}

// openvpn runs as root and loads the module into itself: anyone but root able to change it, or any folder
// on its way, would be root.
TEST(OpenSSLProviderModule, onlyAModuleRootAloneCanChangeAllTheWayFromTheRoot_isTrusted)
{
    ZARVO_SKIP_UNLESS_ROOT("changes the owner of files");
    using Spoil = std::function<void(const QString& base, const QString& folder, const QString& module)>;
    struct Case
    {
        const char* name;
        Spoil spoil;
        const char* problem; // empty: trusted
        const char* named; // the path the refusal names, below the base
    };
    const auto chownTo = [](const QString& path) { ASSERT_EQ(::lchown(QFile::encodeName(path), 65534, 65534), 0); };
    const auto chmodTo = [](const QString& path, mode_t mode) { ASSERT_EQ(::chmod(QFile::encodeName(path), mode), 0); };
    const Case cases[] = {
        { "root's own", [](const QString&, const QString&, const QString&) {}, "", "" },
        { "module missing", [](const QString&, const QString&, const QString& module) { QFile::remove(module); },
            "is missing", "/lib/ossl-modules/zarvopqc.so" },
        { "module owned by another user",
            [&](const QString&, const QString&, const QString& module) { chownTo(module); }, "is not owned by root",
            "/lib/ossl-modules/zarvopqc.so" },
        { "folder owned by another user",
            [&](const QString&, const QString& folder, const QString&) { chownTo(folder); }, "is not owned by root",
            "/lib/ossl-modules" },
        { "module writable by the group",
            [&](const QString&, const QString&, const QString& module) { chmodTo(module, 0664); },
            "is writable by others than root", "/lib/ossl-modules/zarvopqc.so" },
        { "folder writable by everyone",
            [&](const QString&, const QString& folder, const QString&) { chmodTo(folder, 0777); },
            "is writable by others than root", "/lib/ossl-modules" },
        { "a parent writable by everyone",
            [&](const QString& base, const QString&, const QString&) { chmodTo(base + QStringLiteral("/lib"), 0777); },
            "is writable by others than root", "/lib" },
        { "a parent writable by everyone but sticky, as /tmp",
            [&](const QString& base, const QString&, const QString&) { chmodTo(base + QStringLiteral("/lib"), 01777); },
            "", "" },
        { "module is a symbolic link",
            [](const QString&, const QString& folder, const QString& module) {
                QFile::rename(module, folder + QStringLiteral("/real.so"));
                ASSERT_TRUE(QFile::link(folder + QStringLiteral("/real.so"), module));
            },
            "is a symbolic link", "/lib/ossl-modules/zarvopqc.so" },
        { "a user's symbolic link in the middle to a folder of root's",
            [&](const QString& base, const QString&, const QString&) {
                const QString lib = base + QStringLiteral("/lib");
                ASSERT_TRUE(QFile::rename(lib, base + QStringLiteral("/real-lib")));
                ASSERT_TRUE(QFile::link(base + QStringLiteral("/real-lib"), lib));
                chownTo(lib);
            },
            "is a symbolic link", "/lib" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RootOnlyFolder root;
        ASSERT_FALSE(root.path().isEmpty());
        chmodTo(root.path(), 0755);
        const QString folder = root.path() + QStringLiteral("/lib/ossl-modules");
        ASSERT_TRUE(QDir().mkpath(folder));
        chmodTo(root.path() + QStringLiteral("/lib"), 0755);
        chmodTo(folder, 0755);
        const QString module = folder + QStringLiteral("/zarvopqc.so");
        writeModule(module, "module");
        c.spoil(root.path(), folder, module);

        const auto trusted = OpenSSLProviderModule::openTrustedModule(folder);
        if (*c.problem == '\0') {
            ASSERT_TRUE(trusted) << trusted.error().description().toStdString();
            EXPECT_EQ(trusted->path(), module);
            EXPECT_EQ(Files::readBytes(trusted->loadPath(), 64).value_or("unread"), "module");
        } else {
            ASSERT_FALSE(trusted);
            EXPECT_EQ(trusted.error().path, root.path() + QLatin1String(c.named));
            EXPECT_EQ(
                trusted.error().description(), trusted.error().path + QLatin1Char(' ') + QLatin1String(c.problem));
        }
    }
    for (const QString& folder : { QStringLiteral("lib/ossl-modules"), QStringLiteral("/usr/lib/../tmp") }) {
        const auto trusted = OpenSSLProviderModule::openTrustedModule(folder);
        ASSERT_FALSE(trusted);
        EXPECT_EQ(trusted.error().code, OpenSSLProviderModule::ModuleError::Code::folderNotAbsolute);
        EXPECT_EQ(
            trusted.error().description(), QStringLiteral("the module folder is not an absolute path: ") + folder);
    }
}

// A module replaced after its check (by root: nobody else can) changes nothing that loads the one held.
TEST(OpenSSLProviderModule, aModuleSwappedAfterItsCheck_isNotWhatLoads)
{
    ZARVO_SKIP_UNLESS_ROOT("needs a folder only root can change");
    RootOnlyFolder root;
    ASSERT_FALSE(root.path().isEmpty());
    ASSERT_EQ(::chmod(QFile::encodeName(root.path()), 0755), 0);
    const QString module = root.path() + QStringLiteral("/zarvopqc.so");
    writeModule(module, "checked");
    const auto trusted = OpenSSLProviderModule::openTrustedModule(root.path());
    ASSERT_TRUE(trusted) << trusted.error().description().toStdString();

    writeModule(root.path() + QStringLiteral("/other.so"), "swapped");
    ASSERT_TRUE(QFile::remove(module));
    ASSERT_TRUE(QFile::rename(root.path() + QStringLiteral("/other.so"), module));
    EXPECT_EQ(Files::readBytes(trusted->loadPath(), 64).value_or("unread"), "checked");
}

} // namespace
} // namespace zarvo
