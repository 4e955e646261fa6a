#include "ZarvoTunnel/Core/TLSGroupSupport.h"

#include "ZarvoFoundation/InstallLayout.h"
#include "ZarvoTunnel/Core/OpenSSLProviderModule.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFile>

#include <openssl/err.h>
#include <openssl/provider.h>
#include <openssl/ssl.h>

#include <mutex>

namespace zarvo::TLSGroupSupport {

namespace {

bool acceptsGroup(SSL_CTX* context, const QString& name)
{
    const bool accepted = SSL_CTX_set1_groups_list(context, name.toUtf8().constData()) == 1;
    ERR_clear_error();
    return accepted;
}

} // namespace

bool supportsTLSGroup(const QString& name)
{
    // A colon would make the name a list of several groups.
    if (name.isEmpty() || name.contains(QLatin1Char(':')))
        return false;
    SSL_CTX* context = SSL_CTX_new(TLS_client_method());
    if (!context) {
        ERR_clear_error();
        return false;
    }
    const bool accepted = acceptsGroup(context, name);
    SSL_CTX_free(context);
    return accepted;
}

const QStringList& providerGroups()
{
    static const QStringList groups {
        QStringLiteral("X25519MLKEM768"),
        QStringLiteral("SecP256r1MLKEM768"),
        QStringLiteral("SecP384r1MLKEM1024"),
        QStringLiteral("MLKEM512"),
        QStringLiteral("MLKEM768"),
        QStringLiteral("MLKEM1024"),
    };
    return groups;
}

namespace {

QStringList candidateGroups()
{
    return providerGroups()
        + QStringList { QStringLiteral("x25519"), QStringLiteral("secp256r1"), QStringLiteral("secp384r1") };
}

} // namespace

QStringList supportedTLSGroups()
{
    QStringList supported;
    for (const QString& group : candidateGroups()) {
        if (supportsTLSGroup(group))
            supported.append(group);
    }
    return supported;
}

QStringList groupsWithProvider(const QString& modulePath)
{
    QStringList supported;
    OSSL_LIB_CTX* library = OSSL_LIB_CTX_new();
    if (!library)
        return supported;
    // Keeping the fallbacks keeps OpenSSL's default provider beside the module, as openvpn's "--providers default".
    OSSL_PROVIDER* module = modulePath.isEmpty()
        ? nullptr
        : OSSL_PROVIDER_try_load(library, QFile::encodeName(modulePath).constData(), 1);
    SSL_CTX* context = SSL_CTX_new_ex(library, nullptr, TLS_client_method());
    if (context) {
        for (const QString& group : candidateGroups()) {
            if (acceptsGroup(context, group))
                supported.append(group);
        }
        SSL_CTX_free(context);
    }
    if (module)
        OSSL_PROVIDER_unload(module);
    OSSL_LIB_CTX_free(library);
    ERR_clear_error();
    return supported;
}

QStringList providerModuleFolders()
{
    QStringList folders { InstallLayout::opensslModulesDirectory(
        InstallLayout::prefixOf(InstallLayout::currentProgramDirectory())) };
    if (QCoreApplication::instance())
        folders.append(
            QDir::cleanPath(QCoreApplication::applicationDirPath() + QStringLiteral("/../lib/ossl-modules")));
    return folders;
}

namespace {

// The provider stays loaded while the process runs. At exit the reference its loading gave is handed back
// first, so that OpenSSL's own clean-up, which runs after this, frees it with the rest.
class ProcessProvider final
{
public:
    explicit ProcessProvider(OSSL_PROVIDER* provider)
        : m_provider(provider)
    {
    }
    ~ProcessProvider() { OSSL_PROVIDER_unload(m_provider); }
    ProcessProvider(const ProcessProvider&) = delete;
    ProcessProvider& operator=(const ProcessProvider&) = delete;

private:
    OSSL_PROVIDER* m_provider;
};

} // namespace

bool loadPostQuantumProvider()
{
    static std::once_flag once;
    static bool loaded = false;
    std::call_once(once, [] {
        for (const QString& folder : providerModuleFolders()) {
            const auto module = OpenSSLProviderModule::openTrustedModule(folder);
            if (!module)
                continue;
            // Keeping the fallbacks leaves OpenSSL's default provider in place beside this one.
            OSSL_PROVIDER* provider
                = OSSL_PROVIDER_try_load(nullptr, QFile::encodeName(module->loadPath()).constData(), 1);
            ERR_clear_error();
            if (provider) {
                // Made after OpenSSL set up its clean-up at exit, so it goes before that.
                static const ProcessProvider kept(provider);
                loaded = supportsTLSGroup(providerGroups().first());
                break;
            }
            qWarning().noquote() << "OpenSSL could not load" << module->path();
        }
    });
    return loaded;
}

QByteArray clientGroupPreference()
{
    if (!loadPostQuantumProvider())
        return {};
    return QByteArrayLiteral(
        "X25519MLKEM768:X25519:secp256r1:X448:secp521r1:secp384r1:ffdhe2048:ffdhe3072:ffdhe4096:ffdhe6144:ffdhe8192");
}

} // namespace zarvo::TLSGroupSupport
