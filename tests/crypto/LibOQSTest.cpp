#include "ZarvoClient/Crypto/LibOQS.h"
#include "ZarvoClient/Core/AppPaths.h"
#include "ZarvoClient/Core/Log.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

using namespace zarvo;

namespace {

const QString missingLibrary = QStringLiteral("/nonexistent/liboqs.so");
const QString noSymbols = QStringLiteral(FAKE_NO_SYMBOLS);
const QString withoutAlgorithms = QStringLiteral(FAKE_WITHOUT_ALGORITHMS);
const QString kyberNameOnly = QStringLiteral(FAKE_KYBER_NAME_ONLY);
const QString bundled = QStringLiteral(ZARVO_PQC_LIBRARY);

const QString missingSymbolsText = QStringLiteral("loaded but is missing OQS_KEM_* / OQS_SIG_* symbols");
const QString missingAlgorithmsText
    = QStringLiteral("loaded but does not provide ML-DSA-65 / ML-KEM-768 (liboqs older than 0.10?)");

QString errorLog()
{
    Log::waitForPendingWrites();
    QFile file(AppPaths::errorLogFile());
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.read(1 << 20)) : QString();
}

} // namespace

TEST(LibOQS, candidatePaths_putTheEnvironmentFirstAndTheBundledLibraryLast)
{
    struct Case
    {
        const char* name;
        std::optional<QByteArray> environment;
        int expectedCount;
    } cases[] = {
        { "unset", std::nullopt, 7 },
        { "empty", QByteArray(), 7 },
        { "set", QByteArray("/opt/custom/liboqs.so"), 8 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.environment)
            qputenv("ZARVO_LIBOQS", *c.environment);
        else
            qunsetenv("ZARVO_LIBOQS");
        const QStringList candidates = LibOQS::candidatePaths();
        ASSERT_EQ(candidates.size(), c.expectedCount);
        if (c.expectedCount == 8) {
            EXPECT_EQ(candidates.first(), "/opt/custom/liboqs.so");
        }
        EXPECT_EQ(candidates[c.expectedCount - 7], AppPaths::binDirectory() + "/liboqs.so");
        // The installed place of the bundled library, then the build tree's.
        EXPECT_EQ(candidates[c.expectedCount - 2],
            QDir::cleanPath(AppPaths::binDirectory() + "/../lib/zarvo-client/libzarvo-pqc.so"));
        EXPECT_EQ(candidates.last(), QDir::cleanPath(AppPaths::binDirectory() + "/../lib/libzarvo-pqc.so"));
    }
}

TEST(LibOQS, shared_loadsTheBundledLibraryOfTheBuildTree)
{
    qunsetenv("ZARVO_LIBOQS");
    LibOQS& library = LibOQS::shared();
    ASSERT_TRUE(library.isLoaded()) << library.diagnostics().userFacingSummary().toStdString();
    EXPECT_EQ(QFileInfo(library.diagnostics().loadedFrom).canonicalFilePath(), QFileInfo(bundled).canonicalFilePath());
    EXPECT_EQ(&library, &LibOQS::shared());
    EXPECT_TRUE(errorLog().isEmpty());
}

TEST(LibOQS, unusableCandidates_areRecordedInOrderUntilOneLoads)
{
    LibOQS library({ missingLibrary, noSymbols, withoutAlgorithms, bundled });
    ASSERT_TRUE(library.isLoaded());
    const auto& attempts = library.diagnostics().attempts;
    ASSERT_EQ(attempts.size(), 3);
    EXPECT_EQ(attempts[0].path, missingLibrary);
    EXPECT_TRUE(attempts[0].error.contains("cannot open shared object file")) << attempts[0].error.toStdString();
    EXPECT_EQ(attempts[1], (LibOQS::Attempt { noSymbols, missingSymbolsText }));
    EXPECT_EQ(attempts[2], (LibOQS::Attempt { withoutAlgorithms, missingAlgorithmsText }));
    EXPECT_EQ(library.diagnostics().userFacingSummary(), "liboqs loaded from " + bundled);
}

TEST(LibOQS, noUsableLibrary_reportsEveryAttemptAndRefusesOperations)
{
    LibOQS library({ missingLibrary, noSymbols, withoutAlgorithms });
    EXPECT_FALSE(library.isLoaded());
    const QString summary = library.diagnostics().userFacingSummary();
    const QString loaderError = library.diagnostics().attempts.value(0).error;
    EXPECT_EQ(summary,
        "The post-quantum library (liboqs) could not be used. Tried — " + missingLibrary + ": " + loaderError + "; "
            + noSymbols + ": " + missingSymbolsText + "; " + withoutAlgorithms + ": " + missingAlgorithmsText);
    EXPECT_TRUE(errorLog().contains(" - liboqs could not be loaded. " + summary + "\n"));

    const auto keys = library.sigGenerateKeypair();
    ASSERT_FALSE(keys.has_value());
    EXPECT_EQ(keys.error().code(), CryptoError::Code::Unavailable);
    EXPECT_EQ(keys.error().description(), summary);
    EXPECT_FALSE(library.kemGenerateKeypair().has_value());
    EXPECT_FALSE(library.sign("m", QByteArray(4032, '\0')).has_value());
    EXPECT_FALSE(library.kemEncapsulate(QByteArray(1184, '\0')).has_value());
    EXPECT_FALSE(library.kemDecapsulate(QByteArray(1088, '\0'), QByteArray(2400, '\0')).has_value());
    EXPECT_FALSE(library.verify("m", QByteArray(3309, '\0'), QByteArray(1952, '\0')));
}

TEST(LibOQS, noCandidateAtAll_asksForReinstallation)
{
    LibOQS library({});
    EXPECT_EQ(library.diagnostics().userFacingSummary(),
        "The post-quantum library (liboqs) was not found. Reinstall Zarvo Client.");
}

TEST(LibOQS, signatures_roundTripAndFailWhenAltered)
{
    LibOQS library({ bundled });
    const auto keys = library.sigGenerateKeypair();
    ASSERT_TRUE(keys.has_value());
    EXPECT_EQ(keys->publicKey.size(), 1952);
    EXPECT_EQ(keys->secretKey.size(), 4032);
    const QByteArray message("handshake");
    const auto signature = library.sign(message, keys->secretKey);
    ASSERT_TRUE(signature.has_value());
    EXPECT_EQ(signature->size(), 3309);
    EXPECT_TRUE(library.verify(message, *signature, keys->publicKey));

    QByteArray altered = *signature;
    altered[100] = static_cast<char>(altered[100] ^ 0x01);
    EXPECT_FALSE(library.verify(message, altered, keys->publicKey));
    EXPECT_FALSE(library.verify("handshakf", *signature, keys->publicKey));
    EXPECT_FALSE(library.verify(message, *signature, keys->publicKey.left(1951)));
}

TEST(LibOQS, encapsulation_roundTripsAndRejectsAlteredCiphertexts)
{
    LibOQS library({ bundled });
    const auto keys = library.kemGenerateKeypair();
    ASSERT_TRUE(keys.has_value());
    EXPECT_EQ(keys->publicKey.size(), 1184);
    EXPECT_EQ(keys->secretKey.size(), 2400);
    const auto encapsulation = library.kemEncapsulate(keys->publicKey);
    ASSERT_TRUE(encapsulation.has_value());
    EXPECT_EQ(encapsulation->ciphertext.size(), 1088);
    EXPECT_EQ(library.kemDecapsulate(encapsulation->ciphertext, keys->secretKey), encapsulation->sharedSecret);

    QByteArray altered = encapsulation->ciphertext;
    altered[0] = static_cast<char>(altered[0] ^ 0x01);
    const auto rejected = library.kemDecapsulate(altered, keys->secretKey);
    ASSERT_TRUE(rejected.has_value());
    EXPECT_NE(*rejected, encapsulation->sharedSecret);
}

TEST(LibOQS, libraryStatusFailure_becomesOperationFailed)
{
    LibOQS library({ bundled });
    const auto keys = library.kemGenerateKeypair();
    ASSERT_TRUE(keys.has_value());
    QByteArray damaged = keys->secretKey;
    damaged[2400 - 64] = static_cast<char>(damaged[2400 - 64] ^ 0x01); // the stored hash of the public key
    const auto result = library.kemDecapsulate(QByteArray(1088, '\0'), damaged);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().code(), CryptoError::Code::OperationFailed);
    EXPECT_EQ(result.error().description(), "OQS_KEM_decaps failed (rc=-1)");
}

TEST(LibOQS, inputsOfTheWrongLength_areRefusedBeforeTheLibrary)
{
    LibOQS library({ bundled });
    const auto codeOf = [](const auto& result) { return result ? std::nullopt : std::optional(result.error().code()); };
    struct Case
    {
        const char* name;
        std::optional<CryptoError::Code> code;
    } cases[] = {
        { "short signing key", codeOf(library.sign("m", QByteArray(4031, '\0'))) },
        { "empty public key", codeOf(library.kemEncapsulate(QByteArray())) },
        { "long ciphertext", codeOf(library.kemDecapsulate(QByteArray(1089, '\0'), QByteArray(2400, '\0'))) },
        { "short secret key", codeOf(library.kemDecapsulate(QByteArray(1088, '\0'), QByteArray(10, '\0'))) },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.code, CryptoError::Code::MalformedPayload);
    }
}

TEST(LibOQS, libraryKnowingOnlyKyber768_isAcceptedForEncapsulation)
{
    qputenv("ZARVO_LIBOQS", kyberNameOnly.toLocal8Bit());
    LibOQS& library = LibOQS::shared();
    ASSERT_EQ(library.diagnostics().loadedFrom, kyberNameOnly);
    const auto keys = library.kemGenerateKeypair();
    ASSERT_TRUE(keys.has_value());
    const auto encapsulation = library.kemEncapsulate(keys->publicKey);
    ASSERT_TRUE(encapsulation.has_value());
    EXPECT_EQ(library.kemDecapsulate(encapsulation->ciphertext, keys->secretKey), encapsulation->sharedSecret);
}

TEST(CryptoError, operationFailed_describesFunctionAndStatus)
{
    EXPECT_EQ(CryptoError::operationFailed("OQS_KEM_decaps", -1).description(), "OQS_KEM_decaps failed (rc=-1)");
    EXPECT_EQ(CryptoError::unavailable("summary").description(), "summary");
}
