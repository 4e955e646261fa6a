#include "ZarvoHelperProtocol/ManagerAddress.h"

#include <QHostAddress>
#include <QList>

#include <algorithm>

namespace zarvo {

namespace {

bool isAlphanumeric(QChar c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9');
}

bool isLabel(QStringView label)
{
    if (label.isEmpty() || label.size() > 63)
        return false;
    for (const QChar c : label)
        if (!isAlphanumeric(c) && c != u'-')
            return false;
    return isAlphanumeric(label.front()) && isAlphanumeric(label.back());
}

bool isNumber(QStringView text)
{
    return !text.isEmpty() && std::ranges::all_of(text, [](QChar c) { return c >= u'0' && c <= u'9'; });
}

// Decimal digits without a leading zero (which some resolvers read as octal), at most 255.
bool isOctet(QStringView text)
{
    if (!isNumber(text) || text.size() > 3 || (text.size() > 1 && text.front() == u'0'))
        return false;
    return text.toInt() <= 255;
}

} // namespace

bool isValidManagerAddress(const QString& address)
{
    const QString text = address.trimmed();
    if (text.isEmpty() || text.size() > 253)
        return false;
    if (text.contains(u':')) {
        // An IPv6 literal, bare: no zone and no brackets.
        QHostAddress literal;
        return !text.contains(u'%') && literal.setAddress(text) && literal.protocol() == QHostAddress::IPv6Protocol;
    }
    QStringView host(text);
    if (host.endsWith(u'.'))
        host.chop(1);
    const QList<QStringView> labels = host.split(u'.');
    // A name whose last label is a number is read as an IPv4 address, so it must be a whole one.
    if (isNumber(labels.back()))
        return labels.size() == 4 && std::ranges::all_of(labels, isOctet);
    return std::ranges::all_of(labels, isLabel);
}

} // namespace zarvo
