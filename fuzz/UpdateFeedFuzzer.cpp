#include "FuzzSupport.h"
#include "ZarvoClient/Backend/Update/UpdateFeed.h"
#include "ZarvoClient/Core/Log.h"

#include <QFile>

// The update feed's override file, which the user may write: a release build follows it only to this
// machine, whatever it holds.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const QString path = zarvo::fuzz::processRoot() + QStringLiteral("/update_feed.conf");
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)
        || file.write(reinterpret_cast<const char*>(data), qint64(size)) != qint64(size))
        std::abort();
    file.close();
    zarvo::UpdateFeed::OverrideSources sources;
    sources.overrideFile = path;
    sources.developmentBuild = false;
    if (const auto address = zarvo::UpdateFeed::feedOverride(sources))
        zarvo::fuzz::require(zarvo::UpdateFeed::isLoopback(*address), "a release build follows a file only here");
    // The lines it logged are written before the next input: the leak check then finds no line still on its way
    // to the file, and the run's allocations are freed within it.
    zarvo::Log::waitForPendingWrites();
    return 0;
}
