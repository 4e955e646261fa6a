#include "ZarvoFoundation/ProcFiles.h"

#include <gtest/gtest.h>

namespace zarvo {
namespace {

// Each name reaches its own file: what its readers look for is in it.
TEST(ProcFiles, eachFileIsTheKernelsOwn)
{
    struct Case
    {
        const char* name;
        ProcFiles::File file;
        QByteArray holds;
    };
    const Case cases[] = {
        { "meminfo", ProcFiles::File::meminfo, "MemAvailable:" },
        { "stat", ProcFiles::File::stat, "\nbtime " },
        { "cpuinfo", ProcFiles::File::cpuinfo, "processor" },
        { "uptime", ProcFiles::File::uptime, "." },
        { "mounts", ProcFiles::File::mounts, " / " },
        { "routes", ProcFiles::File::routes, "Iface\tDestination\tGateway" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(ProcFiles::read(c.file).contains(c.holds));
    }
}

} // namespace
} // namespace zarvo
