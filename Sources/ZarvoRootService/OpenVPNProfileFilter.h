#pragma once

#include <QByteArray>
#include <QString>

#include <expected>

namespace zarvo {

// Why a profile was refused; the option and its line go into the error so the user sees which.
struct ProfileRefusal final
{
    enum class Code {
        tooLarge,
        optionNotAllowed,
        filePathNotAllowed,
        scriptSecurityTooHigh,
        blockNotAllowed,
        unterminatedBlock,
        textAfterBlockEnd,
        lineTooLong,
        nulCharacter,
        unclosedQuote,
        badBackslash,
        tooManyWords,
        nonAsciiCharacter,
    };

    Code code;
    QString option;
    int line = 0;

    QString description() const;
    bool operator==(const ProfileRefusal&) const = default;
};

// The tunnel service runs openvpn as root, so a profile (text the user controls) may only carry
// options from an allow-list: no scripts, plugins, management, log or status files, no working
// directory or chroot changes, no nested configs, and files only as inline blocks. A profile with any
// other option is refused as a whole; nothing is dropped silently. Lines are split into words exactly as
// openvpn splits them (OpenVPNConfigLine), and a line it might read otherwise is refused.
namespace OpenVPNProfileFilter {

inline constexpr qsizetype maxProfileBytes = 1024 * 1024;
// openvpn reads a line into 255 bytes with its line break and takes the rest of a longer line for a line
// of its own, which could carry an option this filter saw as part of something else.
inline constexpr qsizetype maxLineBytes = 254;

// How an option may stand in a profile: not at all, as it is, only as an inline block (or, for auth-user-pass,
// without a file), or with a level of at most 1 (script-security).
enum class Allowance { none, plain, inlineOnly, scriptLevel };
Allowance allowance(const QByteArray& option);

// The accepted options and inline blocks, comments and blank lines left out; or the first refusal.
std::expected<QByteArray, ProfileRefusal> filter(const QByteArray& profile);

} // namespace OpenVPNProfileFilter

} // namespace zarvo
