#include "ZarvoTunnel/Core/OpenSSLProviderModule.h"
#include "ZarvoTunnel/Core/TLSGroupSupport.h"

#include <gtest/gtest.h>

// The build tree's module (lib/ossl-modules beside bin) is loaded into this whole process, so every
// case here runs with it.
namespace zarvo {
namespace {

TEST(PostQuantumProvider, loaded_addsItsGroupsBeforeTheClassicalOnes)
{
    ASSERT_TRUE(TLSGroupSupport::loadPostQuantumProvider());
    EXPECT_EQ(TLSGroupSupport::supportedTLSGroups(),
        (QStringList { "X25519MLKEM768", "SecP256r1MLKEM768", "SecP384r1MLKEM1024", "MLKEM512", "MLKEM768", "MLKEM1024",
            "x25519", "secp256r1", "secp384r1" }));
    // Each name alone, as openvpn's tls-groups takes it.
    for (const QString& group : TLSGroupSupport::providerGroups()) {
        SCOPED_TRACE(group.toStdString());
        EXPECT_TRUE(TLSGroupSupport::supportsTLSGroup(group));
    }
}

TEST(PostQuantumProvider, clientGroups_offerTheHybridFirstAndAreAllUsable)
{
    ASSERT_TRUE(TLSGroupSupport::loadPostQuantumProvider());
    const QByteArray groups = TLSGroupSupport::clientGroupPreference();
    ASSERT_TRUE(groups.startsWith("X25519MLKEM768:X25519:")) << groups.toStdString();
    for (const QByteArray& group : groups.split(':')) {
        SCOPED_TRACE(group.toStdString());
        EXPECT_TRUE(TLSGroupSupport::supportsTLSGroup(QString::fromLatin1(group)));
    }
}

// What openvpn can set with "--providers default <module>", and without the module: probed apart from this process's
// own OpenSSL, which the other cases load the module into.
TEST(PostQuantumProvider, groupsWithProvider_areTheModulesOnlyWithIt)
{
    std::optional<OpenSSLProviderModule::TrustedModule> module;
    for (const QString& folder : TLSGroupSupport::providerModuleFolders()) {
        if (auto opened = OpenSSLProviderModule::openTrustedModule(folder)) {
            module = std::move(*opened);
            break;
        }
    }
    ASSERT_TRUE(module.has_value());
    EXPECT_EQ(TLSGroupSupport::groupsWithProvider(module->loadPath()),
        (QStringList { "X25519MLKEM768", "SecP256r1MLKEM768", "SecP384r1MLKEM1024", "MLKEM512", "MLKEM768", "MLKEM1024",
            "x25519", "secp256r1", "secp384r1" }));
    EXPECT_EQ(TLSGroupSupport::groupsWithProvider({}), (QStringList { "x25519", "secp256r1", "secp384r1" }));
}

} // namespace
} // namespace zarvo
