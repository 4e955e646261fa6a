#include "FuzzSupport.h"
#include "ZarvoClient/Backend/Device/ProcFacts.h"

#include <cctype>
#include <cmath>

namespace {

using namespace zarvo::ProcFacts;
using zarvo::fuzz::require;

// The name as an os-release file writes it: double quotes, and a backslash before each character the shell
// would read otherwise.
QByteArray quotedName(const QString& name)
{
    QString escaped;
    for (const QChar character : name) {
        if (character == u'\\' || character == u'"' || character == u'$' || character == u'`')
            escaped += u'\\';
        escaped += character;
    }
    return "PRETTY_NAME=\"" + escaped.toUtf8() + "\"\n";
}

// The number stands in the text on its own (leading zeros aside), not as the end or start of a longer one (as a
// wrapped amount's would).
bool holdsNumber(const QByteArray& text, const QByteArray& number)
{
    for (qsizetype at = text.indexOf(number); at >= 0; at = text.indexOf(number, at + 1)) {
        const qsizetype end = at + number.size();
        qsizetype start = at;
        while (start > 0 && text[start - 1] == '0')
            --start;
        const bool digitBefore = start > 0 && std::isdigit(static_cast<unsigned char>(text[start - 1]));
        const bool digitAfter = end < text.size() && std::isdigit(static_cast<unsigned char>(text[end]));
        if (!digitBefore && !digitAfter)
            return true;
    }
    return false;
}

} // namespace

// What ps prints and the kernel's text files hold, each read as the device statistics read it; the first byte
// is the processor count ps's figures are spread over.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    const int processors = int(data[0]) - 8;
    const QByteArray text = zarvo::fuzz::bytes(data + 1, size - 1);

    const double usage = cpuUsageFromPs(QString::fromUtf8(text), processors);
    require(std::isfinite(usage) && usage >= 0 && usage <= 100, "the processor usage is a share between 0 and 100");
    require(std::abs(usage * 10 - std::round(usage * 10)) < 1e-6, "the processor usage has one decimal");

    if (const auto memory = memoryFromMeminfo(text)) {
        // Read back from the numbers in kibibytes the text holds: no amount wraps.
        for (const quint64 bytes : { memory->total, memory->available })
            require(bytes % 1024 == 0 && holdsNumber(text, QByteArray::number(bytes / 1024)),
                "a memory amount is the text's kibibytes");
        const QByteArray written = "MemTotal: " + QByteArray::number(memory->total / 1024)
            + " kB\nMemAvailable: " + QByteArray::number(memory->available / 1024) + " kB\n";
        const auto again = memoryFromMeminfo(written);
        require(again && again->total == memory->total && again->available == memory->available,
            "memory amounts read back as written");
    }

    const int cores = physicalCoresFromCpuinfo(text);
    require(cores >= 0 && cores <= text.count("core id"), "each core comes from a core id line");

    const QString model = modelNameFromCpuinfo(text);
    require(
        !model.contains(u'\n') && !model.startsWith(u' ') && !model.endsWith(u' '), "a model name is one trimmed line");

    const QString name = prettyNameFromOsRelease(text);
    require(!name.contains(u'\n'), "a system name is one line");
    require(prettyNameFromOsRelease(quotedName(name)) == name, "a system name reads back as quoted");
    return 0;
}
