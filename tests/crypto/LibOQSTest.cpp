#include "ZarvoClient/Crypto/LibOQS.h"
#include "TestSupport.h"
#include "ZarvoClient/Core/AppPaths.h"
#include "ZarvoClient/Core/Log.h"
#include "ZarvoFoundation/OQSLibrary.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

using namespace zarvo;

namespace {

const QString missingLibrary = QStringLiteral("/nonexistent/liboqs.so");
const QString noSymbols = QStringLiteral(FAKE_NO_SYMBOLS);
const QString withoutAlgorithms = QStringLiteral(FAKE_WITHOUT_ALGORITHMS);
const QString kyberNameOnly = QStringLiteral(FAKE_KYBER_NAME_ONLY);
const QString kemOnly = QStringLiteral(FAKE_KEM_ONLY);
const QString sigOnly = QStringLiteral(FAKE_SIG_ONLY);
const QString bundled = QStringLiteral(ZARVO_PQC_LIBRARY);

const QString missingLibraryText = missingLibrary + ": cannot open shared object file: No such file or directory";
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

TEST(LibOQS, candidatePaths_putAnExplicitLibraryFirstThenTheBundledOne_andASystemLiboqsOnlyWithoutIt)
{
    const QString root = QFileInfo(test::processRoot()).canonicalFilePath() + QStringLiteral("/candidates");
    const QString withBundled = root + QStringLiteral("/with");
    const QString without = root + QStringLiteral("/without");
    ASSERT_TRUE(QDir().mkpath(withBundled + QStringLiteral("/bin")));
    ASSERT_TRUE(QDir().mkpath(withBundled + QStringLiteral("/lib")));
    ASSERT_TRUE(QDir().mkpath(without + QStringLiteral("/bin")));
    ASSERT_TRUE(QFile::copy(bundled, withBundled + QStringLiteral("/lib/libzarvo-pqc.so")));
    const QString installed = OQSLibrary::installedLibrary();
    if (QFileInfo::exists(installed))
        GTEST_SKIP() << "the product's library is installed at " << installed.toStdString();
    const QStringList system { QStringLiteral("/usr/local/lib/liboqs.so"), QStringLiteral("/usr/local/lib/liboqs.so.5"),
        QStringLiteral("liboqs.so.5") };

    struct Case
    {
        const char* name;
        QString programDirectory;
        QString explicitLibrary;
        QStringList candidates;
    } cases[] = {
        { "bundled present", withBundled + "/bin", {}, { withBundled + "/lib/libzarvo-pqc.so", installed } },
        { "bundled present, explicit library first", withBundled + "/bin", "/opt/custom/liboqs.so",
            { "/opt/custom/liboqs.so", withBundled + "/lib/libzarvo-pqc.so", installed } },
        { "a bare name is not looked for along the search path", withBundled + "/bin", "liboqs.so",
            { withBundled + "/lib/libzarvo-pqc.so", installed } },
        { "bundled absent: a system liboqs after it", without + "/bin", {},
            QStringList { without + "/lib/libzarvo-pqc.so", installed } + system },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(OQSLibrary::candidates(c.programDirectory, c.explicitLibrary), c.candidates);
    }

    qputenv("ZARVO_LIBOQS", "/opt/custom/liboqs.so");
    EXPECT_EQ(LibOQS::candidatePaths().first(), "/opt/custom/liboqs.so");
    qunsetenv("ZARVO_LIBOQS");
    EXPECT_EQ(LibOQS::candidatePaths().first(), QDir::cleanPath(AppPaths::binDirectory() + "/../lib/libzarvo-pqc.so"));
}

TEST(LibOQS, aSystemLiboqsEarlierOnTheListNoLongerWins)
{
    // The bundled library sits in the program's library folder; a library that would have come first (here one
    // that knows the key encapsulation only as round-3 "Kyber768", as liboqs before 0.10 does) is not even tried.
    const QString root = QFileInfo(test::processRoot()).canonicalFilePath() + QStringLiteral("/system-first");
    ASSERT_TRUE(QDir().mkpath(root + QStringLiteral("/bin")));
    ASSERT_TRUE(QDir().mkpath(root + QStringLiteral("/lib")));
    ASSERT_TRUE(QFile::copy(bundled, root + QStringLiteral("/lib/libzarvo-pqc.so")));
    const QStringList candidates = OQSLibrary::candidates(root + QStringLiteral("/bin"), {});
    LibOQS library(candidates);
    ASSERT_TRUE(library.isLoaded()) << library.diagnostics().userFacingSummary().toStdString();
    EXPECT_EQ(library.diagnostics().loadedFrom, root + QStringLiteral("/lib/libzarvo-pqc.so"));
    EXPECT_TRUE(library.diagnostics().attempts.isEmpty());
    for (const QString& candidate : candidates)
        EXPECT_FALSE(candidate.contains(QStringLiteral("liboqs"))) << candidate.toStdString();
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
    EXPECT_EQ(attempts[0], (LibOQS::Attempt { missingLibrary, missingLibraryText }));
    EXPECT_EQ(attempts[1], (LibOQS::Attempt { noSymbols, missingSymbolsText }));
    EXPECT_EQ(attempts[2], (LibOQS::Attempt { withoutAlgorithms, missingAlgorithmsText }));
    EXPECT_EQ(library.diagnostics().userFacingSummary(), "liboqs loaded from " + bundled);
}

TEST(LibOQS, noUsableLibrary_reportsEveryAttemptAndRefusesOperations)
{
    LibOQS library({ missingLibrary, noSymbols, withoutAlgorithms });
    EXPECT_FALSE(library.isLoaded());
    const QString summary = library.diagnostics().userFacingSummary();
    EXPECT_EQ(summary,
        "The post-quantum library (liboqs) could not be used. Tried — " + missingLibrary + ": " + missingLibraryText
            + "; " + noSymbols + ": " + missingSymbolsText + "; " + withoutAlgorithms + ": " + missingAlgorithmsText);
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

TEST(OQSLibrary, eachCandidateTried_isRecordedWithWhatItOffers)
{
    using Attempt = OQSLibrary::Attempt;
    struct Case
    {
        const char* name;
        QString path;
        Attempt attempt;
        bool loadedForKem;
        bool loadedForBoth;
    } cases[] = {
        { "missing", missingLibrary, { missingLibrary, missingLibraryText, false, false, false, false }, false, false },
        { "no entry points", noSymbols, { noSymbols, {}, false, false, false, false }, false, false },
        { "signatures only", sigOnly, { sigOnly, {}, false, true, false, true }, false, false },
        { "key encapsulation only", kemOnly, { kemOnly, {}, true, false, true, false }, true, false },
        { "neither algorithm", withoutAlgorithms, { withoutAlgorithms, {}, true, true, false, false }, false, false },
        { "key encapsulation only as round-3 Kyber768", kyberNameOnly, { kyberNameOnly, {}, true, true, false, true },
            false, false },
        { "complete", bundled, { bundled, {}, true, true, true, true }, true, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const OQSLibrary::Need need : { OQSLibrary::Need::kem, OQSLibrary::Need::kemAndSig }) {
            const OQSLibrary library({ c.path }, need, OQSLibrary::Search::untilUsable);
            ASSERT_EQ(library.attempts().size(), 1);
            EXPECT_EQ(library.attempts()[0], c.attempt);
            EXPECT_EQ(library.isLoaded(), need == OQSLibrary::Need::kem ? c.loadedForKem : c.loadedForBoth);
            EXPECT_EQ(library.loadedFrom(), library.isLoaded() ? c.path : QString());
        }
    }
}

TEST(OQSLibrary, aSearchForTheFirstThatOpens_endsThereEvenIfItCannotServe)
{
    const QStringList candidates { missingLibrary, sigOnly, bundled };
    const OQSLibrary first(candidates, OQSLibrary::Need::kem, OQSLibrary::Search::firstThatOpens);
    EXPECT_FALSE(first.isLoaded());
    ASSERT_EQ(first.attempts().size(), 2);
    EXPECT_EQ(first.attempts().last().path, sigOnly);

    const OQSLibrary usable(candidates, OQSLibrary::Need::kem, OQSLibrary::Search::untilUsable);
    EXPECT_EQ(usable.loadedFrom(), bundled);
    EXPECT_EQ(usable.attempts().size(), 3);
}

TEST(CryptoError, operationFailed_describesFunctionAndStatus)
{
    EXPECT_EQ(CryptoError::operationFailed("OQS_KEM_decaps", -1).description(), "OQS_KEM_decaps failed (rc=-1)");
    EXPECT_EQ(CryptoError::unavailable("summary").description(), "summary");
}
