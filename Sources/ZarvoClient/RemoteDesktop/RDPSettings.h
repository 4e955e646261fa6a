#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace zarvo {

// The remote-desktop settings of "rdp.conf" in the configuration folder. The client only reads the file.
struct RDPSettings
{
    bool allowIncoming = false;
    bool requireConfirmation = true;
    QString brokerURL;

    // Three keys and an address; a longer file is not read.
    static constexpr qint64 maxFileBytes = 64 * 1024;

    bool operator==(const RDPSettings&) const = default;

    // Absent unless the text is a JSON object holding all three keys with the right types.
    static std::optional<RDPSettings> decode(const QByteArray& json);
    // The file's settings; absent when it is missing, longer than maxFileBytes or does not decode.
    static std::optional<RDPSettings> load();
    // The file's settings, or the defaults above.
    static RDPSettings loadOrDefaults();
    static QString filePath();
};

} // namespace zarvo
