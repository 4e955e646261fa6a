#pragma once

#include <QString>

namespace zarvo {

// Why a vault operation failed. The description is the text a user (or the browser) sees.
struct VaultError
{
    enum class Code {
        kem, // the post-quantum library failed or is missing; the detail is its text
        keyFiles, // the key files are damaged and were left alone; the detail says how
        malformedPayload, // an envelope field does not decode or has the wrong length
        authentication, // AES-GCM refused the data: another key pair, another widget id or altered bytes
        notUtf8, // the opened bytes are no UTF-8 text
        fileSystem, // a folder, file or lock could not be made or written; the detail says which
        unreadableList, // the widget's entry file exists but does not decode, so it is not overwritten
        emptySecret, // an empty text would seal to a tag alone, which never opens
    };

    Code code = Code::fileSystem;
    QString detail;

    QString description() const;
    bool operator==(const VaultError&) const = default;
};

} // namespace zarvo
