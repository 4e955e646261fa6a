#include "ZarvoClient/Backend/Update/UpdateFeed.h"

#include "ZarvoClient/Core/AppPaths.h"
#include "ZarvoClient/Core/Log.h"
#include "ZarvoFoundation/Files.h"
#include "ZarvoFoundation/SystemSettings.h"

#include <QDir>

namespace zarvo::UpdateFeed {

namespace {

constexpr qint64 overrideFileLimit = 4096;

#if defined(__aarch64__)
constexpr const char* processorName = "arm64";
#else
constexpr const char* processorName = "x86_64";
#endif

// A run-time override in a release build must stay on this machine: it is for testing, never for
// pointing a fleet at another server.
bool admitsRunTimeOverride(const QString& address, const OverrideSources& sources, const QString& source)
{
    if (sources.developmentBuild || isLoopback(address))
        return true;
    Log::error(source + QStringLiteral(" points at ") + address
        + QStringLiteral(", which is not this machine; ignored in a release build"));
    return false;
}

} // namespace

QString builtInAddress()
{
    return QStringLiteral("https://api.tessarivane.com/zvapi/zarvoclient/checkupdate/macos/")
        + QLatin1String(processorName);
}

bool isLoopback(const QString& address)
{
    const QUrl url(address, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty())
        return false;
    const QString host = url.host().toLower();
    return host == u"127.0.0.1" || host == u"localhost" || host == u"::1" || host == u"[::1]";
}

bool isDevelopmentBuild()
{
#ifdef ZARVO_RELEASE_BUILD
    return false;
#else
    return true;
#endif
}

std::optional<QString> feedOverride(const OverrideSources& sources)
{
    if (!sources.environment.isEmpty()) {
        if (admitsRunTimeOverride(sources.environment, sources, QLatin1String(overrideVariable)))
            return sources.environment;
    }
    const QString machine = sources.machine.trimmed();
    if (!machine.isEmpty()) {
        Log::client(QStringLiteral("Update feed is ") + machine + QStringLiteral(", set by this computer's settings"));
        return machine;
    }
    const QString buildTime = sources.buildTime.trimmed();
    if (!buildTime.isEmpty()) {
        Log::client(QStringLiteral("Update feed is ") + buildTime + QStringLiteral(", baked in at build time"));
        return buildTime;
    }
    if (sources.overrideFile.isEmpty())
        return std::nullopt;
    const auto bytes = Files::readBytes(sources.overrideFile, overrideFileLimit);
    if (!bytes)
        return std::nullopt;
    const QString text = QString::fromUtf8(*bytes).trimmed();
    if (text.isEmpty() || !admitsRunTimeOverride(text, sources, QStringLiteral("cnf/update_feed.conf")))
        return std::nullopt;
    Log::client(QStringLiteral("Update feed redirected by cnf/update_feed.conf to ") + text);
    return text;
}

OverrideSources currentSources()
{
    return OverrideSources {
        qEnvironmentVariable(overrideVariable),
        QStringLiteral(ZARVO_UPDATE_FEED_ADDRESS),
        QDir(AppPaths::cnf()).filePath(QLatin1String(overrideFileName)),
        isDevelopmentBuild(),
        SystemSettings::read(SystemSettings::path()).value_or(SystemSettings {}).updateFeed,
    };
}

QString address()
{
    return feedOverride(currentSources()).value_or(builtInAddress());
}

bool isPermittedScheme(const QUrl& url, bool plainTransportAllowed)
{
    const QString scheme = url.scheme().toLower();
    return scheme == u"https" || (plainTransportAllowed && scheme == u"http");
}

} // namespace zarvo::UpdateFeed
