#include "ZarvoClient/Backend/Management/TwoFactorImage.h"

#include "ZarvoClient/Accounts/Accounts.h"
#include "ZarvoClient/Core/EventBus.h"
#include "ZarvoClient/Core/Log.h"
#include "ZarvoFoundation/Files.h"

#include <QFileInfo>

namespace zarvo::TwoFactorImage {

namespace {

// An enrolment image is a few kilobytes; a stored file beyond this is not the one to compare with.
constexpr qint64 storedImageLimit = 16 * 1024 * 1024;

bool isBase64Character(QChar c)
{
    return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') || c == u'+' || c == u'/';
}

} // namespace

std::optional<QByteArray> decodeStrict(const QString& text)
{
    // An empty text holds no image.
    if (text.isEmpty() || text.size() % 4 != 0)
        return std::nullopt;
    qsizetype padding = 0;
    while (padding < 2 && text.size() > padding && text[text.size() - 1 - padding] == u'=')
        ++padding;
    for (qsizetype i = 0; i < text.size() - padding; ++i) {
        if (!isBase64Character(text[i]))
            return std::nullopt;
    }
    return QByteArray::fromBase64(text.toLatin1());
}

bool store(const AccountRecord& account, const QByteArray& bytes)
{
    const QString path = Accounts::totpQRURL(account);
    if (path.isEmpty())
        return false;
    const auto stored = Files::readBytes(path, storedImageLimit);
    if (stored && *stored == bytes)
        return false;
    Files::makePrivateDirectory(QFileInfo(path).absolutePath());
    if (!Files::writeBytes(bytes, path, Files::ownerOnly))
        Log::error(QStringLiteral("Could not store the two-factor enrolment image"));
    return true;
}

void receive(const QString& base64)
{
    const std::optional<AccountRecord> account = Accounts::active();
    if (!account)
        return;
    const std::optional<QByteArray> bytes = decodeStrict(base64);
    if (!bytes || !store(*account, *bytes))
        return;
    Log::client(QStringLiteral("A new two-factor enrolment QR arrived."));
    EventBus::shared().publish(AppEvents::totpQR { base64 });
}

} // namespace zarvo::TwoFactorImage
