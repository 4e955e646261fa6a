/*
 * Runs readelf and nm on built programs and checks from their output how they are tied to OpenSSL
 * at link time. One test compares each program's NEEDED entries with a table of expectations, the
 * other looks through the client's dynamic symbol table for names with OpenSSL prefixes. The paths
 * of the tools and programs come in as macros, and the programs under test are only read, not run.
 */
#include "ZarvoFoundation/Shell.h"

#include <QFileInfo>
#include <QRegularExpression>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

QStringList neededLibraries(const QString& program)
{
    const auto dynamic
        = zarvo::Shell::capture(QStringLiteral(READELF_PROGRAM), { QStringLiteral("-dW"), program }, 60s);
    if (!dynamic || !dynamic->succeeded())
        return { QStringLiteral("<readelf failed>") };
    // The capture takes the text between the square brackets, so "(NEEDED) Shared library:
    // [libssl.so.3]" yields "libssl.so.3".
    static const QRegularExpression needed(QStringLiteral(R"(\(NEEDED\)\s+Shared library: \[([^\]]+)\])"));
    QStringList libraries;
    for (auto match = needed.globalMatch(QString::fromUtf8(dynamic->output)); match.hasNext();)
        libraries << match.next().captured(1);
    return libraries;
}

} // namespace

// The client opens libcrypto and libssl on first use; the other programs link them as before.
TEST(ProgramLinking, OnlyTheClientLeavesOpenSSLUnlinked)
{
    struct Case
    {
        const char* program;
        bool needsCrypto;
        bool needsSSL;
    };
    const Case cases[] = {
        { ZARVO_CLIENT_PROGRAM, false, false },
        { ZARVO_HELPER_PROGRAM, true, false },
        { ZARVO_TUNNEL_PROGRAM, true, true },
        { ZARVO_VAULT_HOST_PROGRAM, true, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(qPrintable(QFileInfo(QString::fromUtf8(c.program)).fileName()));
        const QStringList libraries = neededLibraries(QString::fromUtf8(c.program));
        ASSERT_FALSE(libraries.isEmpty());
        // Whole entries are compared, so a libcrypto with another soname version counts as not
        // linked.
        EXPECT_EQ(libraries.contains(QStringLiteral("libcrypto.so.3")), c.needsCrypto)
            << qPrintable(libraries.join(' '));
        EXPECT_EQ(libraries.contains(QStringLiteral("libssl.so.3")), c.needsSSL) << qPrintable(libraries.join(' '));
    }
}

// A libssl that Qt's TLS plugin loads into the client must bind to libcrypto, never to the client's forwarders.
TEST(ProgramLinking, TheClientExportsNoOpenSSLName)
{
    const auto symbols = zarvo::Shell::capture(QStringLiteral(NM_PROGRAM),
        { QStringLiteral("-D"), QStringLiteral("--defined-only"), QStringLiteral(ZARVO_CLIENT_PROGRAM) }, 60s);
    ASSERT_TRUE(symbols.has_value()) << qPrintable(symbols.error().description());
    ASSERT_TRUE(symbols->succeeded()) << symbols->errors.constData();
    const QStringList prefixes { "BIO_", "ERR_", "EVP_", "OSSL_", "OPENSSL_", "PEM_", "RAND_", "SSL_", "TLS_",
        "CRYPTO_" };
    for (const QString& line : QString::fromUtf8(symbols->output).split(u'\n', Qt::SkipEmptyParts)) {
        // nm puts the name last on its line, so the part after the last space of "0000 T SSL_new"
        // is "SSL_new". A version suffix would follow the name and does not disturb the prefix
        // check.
        const QString name = line.section(u' ', -1);
        for (const QString& prefix : prefixes)
            EXPECT_FALSE(name.startsWith(prefix)) << qPrintable(line);
    }
}
