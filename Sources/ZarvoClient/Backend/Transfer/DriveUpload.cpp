#include "ZarvoClient/Backend/Transfer/DriveUpload.h"

#include "ZarvoFoundation/OrderedJson.h"

#include <QStringDecoder>

#include <algorithm>
#include <cctype>
#include <vector>

namespace zarvo::DriveUpload {

namespace {

QString trimmedOfSpacesAndTabs(const QString& text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    const auto blank = [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); };
    while (begin < end && blank(text[begin]))
        ++begin;
    while (end > begin && blank(text[end - 1]))
        --end;
    return text.mid(begin, end - begin);
}

std::optional<QString> percentDecoded(const QString& text)
{
    const QByteArray utf8 = text.toUtf8();
    QByteArray bytes;
    for (qsizetype i = 0; i < utf8.size(); ++i) {
        if (utf8[i] != '%') {
            bytes.append(utf8[i]);
            continue;
        }
        if (i + 2 >= utf8.size() || !std::isxdigit(uchar(utf8[i + 1])) || !std::isxdigit(uchar(utf8[i + 2])))
            return std::nullopt;
        bytes.append(char(QByteArray(utf8.constData() + i + 1, 2).toInt(nullptr, 16)));
        i += 2;
    }
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString decoded = decoder(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return decoded;
}

OrderedJson element(const QString& name, const QString& address)
{
    return OrderedJson::object({ { name, OrderedJson::object({ { QStringLiteral("ip"), address } }) } });
}

} // namespace

QString driveForm(const QString& name)
{
    QString form = trimmedOfSpacesAndTabs(name);
    if (form.contains(QLatin1Char('%')) || form.contains(QLatin1Char('+'))) {
        form.replace(QLatin1Char('+'), QLatin1Char(' '));
        form = percentDecoded(form).value_or(form);
    }
    return form.normalized(QString::NormalizationForm_C);
}

DriveUploadFields fields(const QList<TransferPeer>& recipients, const QStringList& groups,
    const QList<TransferPeer>& driveUsers, const Uploader& uploader)
{
    std::vector<OrderedJson> users;
    QStringList listed;
    for (const TransferPeer& recipient : recipients) {
        const QString name = driveForm(recipient.displayName());
        listed.append(name);
        users.push_back(element(name, recipient.address));
    }
    const auto self = std::find_if(driveUsers.begin(), driveUsers.end(),
        [&](const TransferPeer& user) { return user.commonname == uploader.deviceID; });
    const QString selfName = driveForm(self != driveUsers.end() ? self->displayName() : uploader.username);
    const QString selfAddress
        = self != driveUsers.end() && !self->address.isEmpty() ? self->address : uploader.tunnelIP.value_or(QString());
    if (!listed.contains(selfName))
        users.push_back(element(selfName, selfAddress));

    std::vector<OrderedJson> groupItems;
    for (const QString& group : groups)
        groupItems.emplace_back(group);
    return {
        driveForm(uploader.username),
        uploader.tunnelIP.value_or(QString()),
        QString::fromUtf8(OrderedJson::array(std::move(users)).toJson()),
        QString::fromUtf8(OrderedJson::array(std::move(groupItems)).toJson()),
    };
}

} // namespace zarvo::DriveUpload
