#include "ZarvoClient/Backend/Update/UpdateVersion.h"

#include <QList>

namespace zarvo::UpdateVersion {

namespace {

qint64 pieceValue(const QString& piece)
{
    const QStringView digits
        = piece.startsWith(u'+') || piece.startsWith(u'-') ? QStringView(piece).mid(1) : QStringView(piece);
    if (digits.isEmpty())
        return 0;
    for (QChar c : digits) {
        if (c < u'0' || c > u'9')
            return 0;
    }
    bool ok = false;
    const qint64 value = QStringView(piece.startsWith(u'+') ? digits : QStringView(piece)).toLongLong(&ok, 10);
    return ok ? value : 0;
}

QList<qint64> numbers(const QString& version)
{
    QList<qint64> result;
    for (const QString& piece : version.split(u'.', Qt::SkipEmptyParts))
        result.append(pieceValue(piece));
    return result;
}

} // namespace

bool isNewer(const QString& candidate, const QString& current)
{
    const QList<qint64> left = numbers(candidate);
    const QList<qint64> right = numbers(current);
    for (qsizetype i = 0; i < std::max(left.size(), right.size()); ++i) {
        const qint64 a = left.value(i, 0);
        const qint64 b = right.value(i, 0);
        if (a != b)
            return a > b;
    }
    return false;
}

} // namespace zarvo::UpdateVersion
