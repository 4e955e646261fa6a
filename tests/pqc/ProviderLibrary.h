#pragma once

#include <openssl/evp.h>
#include <openssl/provider.h>

#include <memory>

namespace zarvo::test {

struct LibraryContextFree
{
    void operator()(OSSL_LIB_CTX* libctx) const { OSSL_LIB_CTX_free(libctx); }
};
struct PkeyFree
{
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct PkeyContextFree
{
    void operator()(EVP_PKEY_CTX* context) const { EVP_PKEY_CTX_free(context); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyFree>;
using PkeyContext = std::unique_ptr<EVP_PKEY_CTX, PkeyContextFree>;

// A library context of its own with OpenSSL's default provider and, when asked, the module under test
// (ZARVO_PROVIDER_PATH), so a test decides which side has the module.
class ProviderLibrary
{
public:
    explicit ProviderLibrary(bool withModule)
        : m_libctx(OSSL_LIB_CTX_new())
        , m_default(OSSL_PROVIDER_load(m_libctx.get(), "default"))
        , m_module(withModule ? OSSL_PROVIDER_load(m_libctx.get(), ZARVO_PROVIDER_PATH) : nullptr)
        , m_withModule(withModule)
    {
    }
    ~ProviderLibrary()
    {
        if (m_module)
            OSSL_PROVIDER_unload(m_module);
        if (m_default)
            OSSL_PROVIDER_unload(m_default);
    }
    ProviderLibrary(const ProviderLibrary&) = delete;
    ProviderLibrary& operator=(const ProviderLibrary&) = delete;

    OSSL_LIB_CTX* get() const { return m_libctx.get(); }
    bool ready() const { return m_default && (m_module || !m_withModule); }

private:
    std::unique_ptr<OSSL_LIB_CTX, LibraryContextFree> m_libctx;
    OSSL_PROVIDER* m_default;
    OSSL_PROVIDER* m_module;
    bool m_withModule;
};

} // namespace zarvo::test
