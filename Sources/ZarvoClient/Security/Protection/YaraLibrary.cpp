#include "ZarvoClient/Security/Protection/YaraLibrary.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <yara/scan.h>
#include <yara/types.h>

namespace zarvo {

namespace {

const QString probeRule = QStringLiteral("zarvo_layout_probe");
const QString probeNamespace = QStringLiteral("zarvo_probe");

struct ProbeResult
{
    YaraLibrary::RuleName name;
    bool seen = false;
};

int probeCallback(YR_SCAN_CONTEXT*, int message, void* messageData, void* userData)
{
    if (message == YaraLibrary::ruleMatching && messageData && userData) {
        auto* result = static_cast<ProbeResult*>(userData);
        result->name = YaraLibrary::ruleName(messageData);
        result->seen = true;
    }
    return 0; // continue
}

} // namespace

YaraLibrary::~YaraLibrary() = default;

std::shared_ptr<YaraLibrary> YaraLibrary::open(const QString& path)
{
    auto opened = RuntimeLibrary::open(path, QStringLiteral("libyara9"));
    if (!opened)
        return nullptr;
    std::shared_ptr<YaraLibrary> library(new YaraLibrary);
    const bool bound
        = opened
              ->bind({ { "yr_initialize", library->m_initialize }, { "yr_compiler_create", library->m_compilerCreate },
                  { "yr_compiler_destroy", library->m_compilerDestroy },
                  { "yr_compiler_add_file", library->m_compilerAddFile },
                  { "yr_compiler_add_string", library->m_compilerAddString },
                  { "yr_compiler_get_rules", library->m_compilerGetRules },
                  { "yr_rules_destroy", library->m_rulesDestroy }, { "yr_scanner_create", library->m_scannerCreate },
                  { "yr_scanner_destroy", library->m_scannerDestroy },
                  { "yr_scanner_set_callback", library->m_scannerSetCallback },
                  { "yr_scanner_set_timeout", library->m_scannerSetTimeout },
                  { "yr_scanner_set_flags", library->m_scannerSetFlags },
                  { "yr_scanner_scan_file", library->m_scannerScanFile },
                  { "yr_scanner_scan_mem", library->m_scannerScanMemory } })
              .has_value();
    if (!bound)
        return nullptr;
    library->m_library.emplace(std::move(*opened));
    library->m_initialize();
    return library;
}

YaraLibrary::RuleName YaraLibrary::ruleName(const void* messageData)
{
    const auto* rule = static_cast<const YR_RULE*>(messageData);
    RuleName name;
    name.identifier = rule->identifier ? QString::fromUtf8(rule->identifier) : QStringLiteral("unknown");
    if (rule->ns && rule->ns->name)
        name.nameSpace = QString::fromUtf8(rule->ns->name);
    return name;
}

bool YaraLibrary::passesLayoutProbe() const
{
    // Rule and data in memory: nothing to write, so the probe costs no disk and leaves nothing behind.
    const QByteArray rule = "rule " + probeRule.toUtf8() + " { strings: $a = \"ZARVO_LAYOUT_PROBE\" condition: $a }";
    const CompileResult compiled = compile({ { probeNamespace, QStringLiteral("probe"), rule } });
    if (!compiled.rules)
        return false;
    const std::unique_ptr<Scanner> probe = scanner(compiled.rules);
    if (!probe)
        return false;
    ProbeResult result;
    probe->scanBytes(QByteArrayLiteral("ZARVO_LAYOUT_PROBE"), probeCallback, &result, 10);
    return result.seen && result.name.identifier == probeRule && result.name.nameSpace == probeNamespace;
}

YaraLibrary::CompileResult YaraLibrary::compile(const QList<Source>& sources) const
{
    YR_COMPILER* compiler = nullptr;
    if (m_compilerCreate(&compiler) != 0 || !compiler)
        return {};
    CompileResult result;
    for (const Source& source : sources) {
        const QByteArray nameSpace = source.nameSpace.toUtf8();
        if (!source.text.isEmpty()) {
            result.errors += m_compilerAddString(compiler, source.text.constData(), nameSpace.constData());
        } else {
            FILE* file = std::fopen(QFile::encodeName(source.path).constData(), "r");
            if (!file) {
                result.errors += 1;
                break;
            }
            const QByteArray fileName = QFile::encodeName(source.path);
            result.errors += m_compilerAddFile(compiler, file, nameSpace.constData(), fileName.constData());
            std::fclose(file);
        }
        if (result.errors != 0)
            break; // libyara forbids adding more after an error
    }
    YR_RULES* rules = nullptr;
    if (result.errors == 0 && m_compilerGetRules(compiler, &rules) == 0 && rules) {
        result.rules
            = Rules(rules, [library = shared_from_this()](YR_RULES* compiled) { library->m_rulesDestroy(compiled); });
    }
    m_compilerDestroy(compiler);
    return result;
}

std::unique_ptr<YaraLibrary::Scanner> YaraLibrary::scanner(const Rules& rules) const
{
    YR_SCANNER* made = nullptr;
    if (!rules || m_scannerCreate(rules.get(), &made) != 0 || !made)
        return nullptr;
    return std::make_unique<Scanner>(shared_from_this(), rules, made);
}

YaraLibrary::Scanner::Scanner(std::shared_ptr<const YaraLibrary> library, Rules rules, YR_SCANNER* scanner)
    : m_library(std::move(library))
    , m_rules(std::move(rules))
    , m_scanner(scanner)
{
}

YaraLibrary::Scanner::~Scanner()
{
    m_library->m_scannerDestroy(m_scanner);
}

void YaraLibrary::Scanner::scanFile(const QString& path, Callback callback, void* userData, int timeoutSeconds)
{
    m_library->m_scannerSetCallback(m_scanner, callback, userData);
    m_library->m_scannerSetTimeout(m_scanner, timeoutSeconds);
    const QByteArray nativePath = QFile::encodeName(path);
    std::size_t size = 0;
    if (readSmallFile(nativePath, size)) {
        // Bytes of our own cannot vanish under the scan as a mapped file's can, so libyara need not guard
        // each scan with signal handlers.
        m_library->m_scannerSetFlags(m_scanner, SCAN_FLAGS_REPORT_RULES_MATCHING | SCAN_FLAGS_NO_TRYCATCH);
        m_library->m_scannerScanMemory(m_scanner, m_buffer.get(), size);
        return;
    }
    // Anything else as libyara itself opens it: large files mapped, empty or special ones as it decides.
    m_library->m_scannerSetFlags(m_scanner, SCAN_FLAGS_REPORT_RULES_MATCHING);
    m_library->m_scannerScanFile(m_scanner, nativePath.constData());
}

void YaraLibrary::Scanner::scanBytes(const QByteArray& bytes, Callback callback, void* userData, int timeoutSeconds)
{
    m_library->m_scannerSetCallback(m_scanner, callback, userData);
    m_library->m_scannerSetTimeout(m_scanner, timeoutSeconds);
    m_library->m_scannerSetFlags(m_scanner, SCAN_FLAGS_REPORT_RULES_MATCHING | SCAN_FLAGS_NO_TRYCATCH);
    m_library->m_scannerScanMemory(
        m_scanner, reinterpret_cast<const unsigned char*>(bytes.constData()), static_cast<std::size_t>(bytes.size()));
}

bool YaraLibrary::Scanner::readSmallFile(const QByteArray& path, std::size_t& size)
{
    // Non-blocking, so that opening a named pipe does not wait for a writer.
    const int descriptor = ::open(path.constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (descriptor < 0)
        return false;
    struct stat status
    {
    };
    bool read = false;
    if (::fstat(descriptor, &status) == 0 && S_ISREG(status.st_mode) && status.st_size > 0
        && status.st_size <= bufferedFileBytes) {
        if (!m_buffer)
            m_buffer = std::make_unique_for_overwrite<unsigned char[]>(bufferedFileBytes);
        const auto wanted = static_cast<std::size_t>(status.st_size);
        size = 0;
        read = true;
        while (size < wanted) {
            const ssize_t count = ::read(descriptor, m_buffer.get() + size, wanted - size);
            if (count < 0 && errno == EINTR)
                continue;
            if (count < 0) {
                read = false;
                break;
            }
            if (count == 0)
                break; // shortened meanwhile: what is there
            size += static_cast<std::size_t>(count);
        }
    }
    ::close(descriptor);
    return read && size > 0;
}

} // namespace zarvo
