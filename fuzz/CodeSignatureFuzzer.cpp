#include "FuzzSupport.h"
#include "ZarvoRootService/CodeSignature.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstdlib>

namespace {

using zarvo::SignatureError;
using zarvo::fuzz::require;

// The key the seeds were signed with; the program they sign holds "fuzzed program\n".
const char* const signingKey = "-----BEGIN PRIVATE KEY-----\n"
                               "MC4CAQAwBQYDK2VwBCIEIKozaUgdMd7CYuxcawXjpkqb954h2bIUWENtv69zxNTk\n"
                               "-----END PRIVATE KEY-----\n";

struct Trust
{
    zarvo::SignatureVerifier verifier;
    QString program;
    QString signature;
};

const Trust& trust()
{
    static const Trust made = [] {
        const auto key = zarvo::SigningKey::fromPrivatePem(signingKey);
        const auto verifier = key ? zarvo::SignatureVerifier::fromPublicPem(key->publicPem())
                                  : std::unexpected(SignatureError { SignatureError::Code::keyInvalid });
        const QString program = zarvo::fuzz::processRoot() + QStringLiteral("/program");
        QFile file(program);
        if (!verifier || !file.open(QIODevice::WriteOnly) || file.write("fuzzed program\n") != 15)
            std::abort();
        return Trust { *verifier, program, program + QStringLiteral(".sig") };
    }();
    return made;
}

std::expected<zarvo::SignedIdentity, SignatureError> verify(const QByteArray& signatureFile)
{
    QFile file(trust().signature);
    require(file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(signatureFile) == signatureFile.size(),
        "a signature file is written");
    file.close();
    return trust().verifier.verify(trust().program, trust().signature);
}

QByteArray changed(QJsonObject object, const QString& key, const QJsonValue& value)
{
    if (value.isUndefined())
        object.remove(key);
    else
        object.insert(key, value);
    return QJsonDocument(object).toJson();
}

} // namespace

// A signature file beside a program, as the root service reads it when it admits the program: anyone may write
// one, so only what the trusted key signed may pass.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray text = zarvo::fuzz::bytes(data, size);
    const auto identity = verify(text);
    const QJsonDocument document = QJsonDocument::fromJson(text);
    if (!identity) {
        const SignatureError::Code code = identity.error().code;
        require(code == SignatureError::Code::signatureUnreadable || code == SignatureError::Code::wrongSigner
                || code == SignatureError::Code::badSignature || code == SignatureError::Code::contentChanged,
            "a signature is refused for what it holds");
        require(document.isObject() || code == SignatureError::Code::signatureUnreadable,
            "what is not a JSON object is unreadable");
        return 0;
    }
    // Only what the seeds' key signed for this program can pass.
    const QJsonObject object = document.object();
    require(document.isObject() && identity->identifier == QLatin1String("com.example.fuzzed")
            && identity->keyId == trust().verifier.keyId(),
        "a signature passes only as signed");
    require(object.value(QLatin1String("sha256"))
            == QLatin1String("b1918d199ac3fc94a47aac892f63ef6b480fe25d59f0feba513a883ff5389fad"),
        "a signature passes only for the program's bytes");
    const bool versioned = object.value(QLatin1String("format")) == QLatin1String("zarvo-detached-signature-2");
    require(identity->version == (versioned ? QStringLiteral("7.1") : QString()), "a version is told only as signed");

    const auto again = verify(QJsonDocument(object).toJson(QJsonDocument::Compact));
    require(again && again->identifier == identity->identifier && again->keyId == identity->keyId
            && again->version == identity->version,
        "a signature written out again passes the same");
    using Code = SignatureError::Code;
    const auto refused = [](const QByteArray& altered, Code code) {
        const auto result = verify(altered);
        return !result && result.error().code == code;
    };
    require(refused(changed(object, "identifier", identity->identifier + "x"), Code::badSignature),
        "the signature covers the identifier");
    require(refused(changed(object, "identifier", "com.example.fuzzed\n"), Code::signatureUnreadable),
        "an identifier of two lines is refused");
    require(!verify(changed(object, "format", versioned ? "zarvo-detached-signature-1" : "zarvo-detached-signature-2")),
        "the signature covers its format");
    if (versioned) {
        require(refused(changed(object, "version", "7.2"), Code::badSignature), "the signature covers the version");
        require(refused(changed(object, "version", QJsonValue::Undefined), Code::signatureUnreadable),
            "a versioned signature names its version");
    }
    require(refused(changed(object, "key_id", "ffffffffffffffffffffffffffffffff"), Code::wrongSigner),
        "another key's signature is refused");
    return 0;
}
