#include "ZarvoClient/UI/Components/Format.h"

#include "ZarvoFoundation/Clock.h"

#include <QRegularExpression>

#include <array>
#include <cmath>
#include <limits>

namespace zarvo::Format {

namespace {

constexpr std::array units { "B", "KB", "MB", "GB", "TB" };

std::optional<QDateTime> parseStamp(const QString& text)
{
    // Local time in the system's zone; the format has no names, so the locale plays no part.
    const QDateTime parsed = QDateTime::fromString(text, QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    return parsed.isValid() ? std::optional(parsed) : std::nullopt;
}

std::optional<QDateTime> parseInternetDateTime(const QString& text)
{
    // Internet date-time: a full date and time with a zone designator; fractional seconds optional.
    static const QRegularExpression shape(
        QStringLiteral(R"(^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}(\.\d+)?(Z|[+-]\d{2}:\d{2})$)"),
        QRegularExpression::CaseInsensitiveOption);
    if (!shape.match(text).hasMatch())
        return std::nullopt;
    const QDateTime parsed = QDateTime::fromString(text.toUpper(), Qt::ISODateWithMs);
    return parsed.isValid() ? std::optional(parsed) : std::nullopt;
}

} // namespace

QString bytes(qint64 count)
{
    if (count < 0)
        count = 0;
    if (count <= 1023)
        return QStringLiteral("%1 B").arg(count);
    double value = double(count) / 1024.0;
    std::size_t unit = 1;
    while (value >= 1024.0 && unit < units.size() - 1) {
        value /= 1024.0;
        ++unit;
    }
    // QString::asprintf ignores the locale, so the separator is always a full stop.
    return QString::asprintf("%.1f %s", value, units[unit]);
}

QString rate(double bytesPerSecond)
{
    // Not-a-number counts as nothing and anything beyond the 64-bit range as its largest value,
    // so the conversion below is always defined.
    const double whole = bytesPerSecond > 0 ? std::trunc(bytesPerSecond) : 0.0;
    const qint64 count = whole >= 9.2e18 ? std::numeric_limits<qint64>::max() : static_cast<qint64>(whole);
    return bytes(count) + QStringLiteral("/s");
}

QString ago(const QDateTime& date, const QDateTime& reference)
{
    const double exact = double(date.msecsTo(reference)) / 1000.0;
    const qint64 s = static_cast<qint64>(std::round(exact));
    if (s < 45)
        return QStringLiteral("just now");
    if (s < 90)
        return QStringLiteral("1 min ago");
    if (s < 3600)
        return QStringLiteral("%1 min ago").arg(s / 60);
    if (s < 7200)
        return QStringLiteral("1 hour ago");
    if (s < 86400)
        return QStringLiteral("%1 hours ago").arg(s / 3600);
    if (s < 172800)
        return QStringLiteral("yesterday");
    return QStringLiteral("%1 days ago").arg(s / 86400);
}

QString relative(const QString& stamp)
{
    const std::optional<QDateTime> date = parseStamp(stamp);
    return date ? ago(*date, Clock::now()) : stamp;
}

QString relativeISO(const QString& text)
{
    const std::optional<QDateTime> date = parseInternetDateTime(text);
    return date ? ago(*date, Clock::now()) : relative(text);
}

QString moment(const QString& text)
{
    std::optional<QDateTime> date = parseInternetDateTime(text);
    if (!date)
        date = parseStamp(text);
    // A format of its own, read in the C locale, so the names never depend on the desktop's language.
    return date ? date->toLocalTime().toString(QStringLiteral("d MMM HH:mm:ss")) : text;
}

} // namespace zarvo::Format
