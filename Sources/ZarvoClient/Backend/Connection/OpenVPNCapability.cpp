/*
 * Compares the post-quantum TLS groups a profile asks for with those the service's openvpn can
 * set, and notifies the user when one is missing. The check gathers the wanted groups first, then
 * takes the report from the cache or from the service, whose answer is turned into a report and
 * logged. One mutex guards the cached report, and it is not held while the service is asked.
 */
#include "ZarvoClient/Backend/Connection/OpenVPNCapability.h"

#include "ZarvoClient/Backend/Connection/Profiles.h"
#include "ZarvoClient/Backend/Connection/TextLines.h"
#include "ZarvoClient/Backend/Connection/TunnelControl.h"
#include "ZarvoClient/Core/Log.h"
#include "ZarvoClient/Core/Notifier.h"

#include <algorithm>
#include <mutex>
#include <optional>

namespace zarvo::OpenVPNCapability {

namespace {

std::mutex& lock()
{
    static std::mutex instance;
    return instance;
}

std::optional<Report>& cached()
{
    static std::optional<Report> instance;
    return instance;
}

// "OpenVPN 2.6.3 x86_64-pc-linux-gnu [SSL (OpenSSL)] ..." -> "OpenVPN 2.6.3"; the texts name the program
// through it.
QString programVersion(const QString& firstLine)
{
    const QStringList words = firstLine.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    // A first line with fewer than two words, such as an empty one, gives the bare program name.
    return words.size() >= 2 ? words[0] + QLatin1Char(' ') + words[1] : QStringLiteral("OpenVPN");
}

QString serviceProgram()
{
    return QString::fromLatin1(openvpnProgram) + QStringLiteral(" (run by the tunnel service)");
}

} // namespace

Report probe(const QStringList& offered, const QString& openvpnVersion)
{
    QStringList groups;
    for (const QString& group : Profiles::postQuantumGroups()) {
        if (offered.contains(group))
            groups.append(group);
    }
    // The groups come out of a QSet, whose order is unspecified; sorting makes equal offers give
    // equal reports.
    std::ranges::sort(groups);
    const QString kind = offered.contains(QStringLiteral("X25519MLKEM768"))
        ? QStringLiteral("(OpenSSL, ML-KEM)")
        : QStringLiteral("(OpenSSL, classical only)");
    Report report { serviceProgram(), false, programVersion(openvpnVersion) + QLatin1Char(' ') + kind, groups, true };
    Log::client(QStringLiteral("OpenVPN capability: ") + report.summary());
    return report;
}

Report currentReport(TunnelControl& tunnel)
{
    {
        std::lock_guard guard(lock());
        if (cached())
            return *cached();
    }
    // Only the service knows which provider its openvpn loads.
    const auto offer = tunnel.openvpnOffer();
    // This report is not stored, so the next call asks the service again.
    if (!offer)
        return Report { serviceProgram(), false, QStringLiteral("OpenVPN"), {}, false };
    Report report = probe(offer->tlsGroups, offer->version);
    // Two threads that both found the cache empty may both ask; the later answer replaces the
    // earlier one.
    std::lock_guard guard(lock());
    cached() = report;
    return report;
}

// openvpn refuses a whole group list when it cannot set one of its groups instead of falling back, so the
// warning names the first post-quantum group of the list the tunnel lacks.
void warnIfProfileExceedsCapability(const Profiles::OVPNSummary& summary, TunnelControl& tunnel, Notifier& notifier)
{
    QStringList wanted;
    for (const QString& group : TextLines::trimBlanks(summary.tlsGroups).split(QLatin1Char(':'), Qt::SkipEmptyParts)) {
        if (Profiles::postQuantumGroups().contains(TextLines::trimBlanks(group)))
            wanted.append(TextLines::trimBlanks(group));
    }
    // Returning here spares profiles without post-quantum groups the blocking question to the
    // service.
    if (wanted.isEmpty())
        return;
    const Report report = currentReport(tunnel);
    // An unconfirmed report has an empty group list, which would make each wanted group look
    // missing.
    if (!report.probeSucceeded)
        return;
    const auto missing
        = std::ranges::find_if(wanted, [&](const QString& group) { return !report.postQuantumGroups.contains(group); });
    if (missing == wanted.end())
        return;
    notifier.notify(Severity::warning,
        QStringLiteral("This profile asks for ") + *missing
            + QStringLiteral(", which the OpenVPN in use does not provide, so the connection will fail. Ask your "
                             "administrator for a profile with a classical key exchange."),
        true);
}

} // namespace zarvo::OpenVPNCapability
