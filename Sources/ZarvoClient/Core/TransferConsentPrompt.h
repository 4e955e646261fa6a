#pragma once

#include <QString>
#include <QUuid>

namespace zarvo {

// What the user is asked about an incoming file; the transfer subsystem takes the answer by id.
struct TransferConsentPrompt
{
    QUuid id;
    QString sender;
    QString filename;
    qint64 size = 0;
    bool external = false;
    // Where the file goes unless the person picks another folder: the user's save folder as the request read it.
    QString saveFolder;

    bool operator==(const TransferConsentPrompt&) const = default;
};

} // namespace zarvo
