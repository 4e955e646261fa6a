#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace zarvo {

struct AccountRecord;

// The account's two-factor enrolment image (PNG bytes as the server sent them), kept owner-only beside the
// account and deleted with it.
namespace TwoFactorImage {

// Standard Base64 only: the RFC 4648 alphabet, length a multiple of four, "=" only to fill the last group.
// White space and line breaks make the text invalid, and an empty text is no image.
std::optional<QByteArray> decodeStrict(const QString& text);

// Writes the bytes at the account's image path unless that file already holds them; true when written.
bool store(const AccountRecord& account, const QByteArray& bytes);

// A pushed image for the active account: stored when it changed, then logged and announced (totpQR).
void receive(const QString& base64);

} // namespace TwoFactorImage
} // namespace zarvo
