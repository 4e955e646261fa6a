#pragma once

#include <QJsonObject>
#include <QString>

namespace zarvo {

// A peer's "QKD_PROMPT" as the receiving side reads it.
struct IncomingRequest
{
    QString from;
    QString filename; // composed form (NFC)
    qint64 size = 0;
    bool wantsQKD = false;
    bool external = false;

    static IncomingRequest read(const QJsonObject& control);
};

// True the first time this sender (in key form) and file name are refused as QKD-keyed; remembers the newest
// 100 pairs in the settings.
bool rememberRefusedQKD(const QString& sender, const QString& filename);

} // namespace zarvo
