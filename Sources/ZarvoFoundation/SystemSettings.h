#pragma once

#include <QString>

#include <expected>

namespace zarvo {

// The machine's own settings, written by an administrator in the product's settings folder
// ("client.conf", beside the root services' files): one "key = value" a line, "#" starting a comment line.
// Unknown keys are left for later versions. Values are read as written, nothing is expanded.
struct SystemSettings
{
    // The key an enrolment presents when the user has set none. A secret: never logged or shown.
    QString preregistrationKey;
    // The update feed this machine uses instead of the maker's.
    QString updateFeed;
    // The endpoint agent vendor's OpenPGP keyring that agent packages must be signed by; none configured
    // means no agent package can be verified.
    QString agentKeyring;
    // The public key (PEM) whose detached signatures mark the product's own programs.
    QString codeSigningKey;

    static constexpr qint64 maxFileBytes = 64 * 1024;
    static constexpr const char* fileName = "client.conf";

    struct ReadError
    {
        enum class Code {
            unreadable,
            tooLarge,
            malformedLine,
        };
        Code code;
        int line = 0; // for malformedLine, counted from 1
        QString description() const;
    };

    // A missing file gives empty settings; anything else that cannot be read is an error.
    static std::expected<SystemSettings, ReadError> read(const QString& path);
    // The file this program reads: the settings folder of its install prefix, unless overridden.
    static QString path();
    // Tests point the program at a file of their own; an empty path restores the installed one.
    static void overridePath(const QString& path);
};

} // namespace zarvo
