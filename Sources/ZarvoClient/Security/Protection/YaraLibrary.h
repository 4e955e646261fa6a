#pragma once

#include "ZarvoFoundation/RuntimeLibrary.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <cstddef>
#include <cstdio>
#include <memory>
#include <optional>

struct YR_COMPILER;
struct YR_RULES;
struct YR_SCANNER;
struct YR_SCAN_CONTEXT;

namespace zarvo {

// libyara opened at run time (never linked) with the entry points the engine uses. A library is
// accepted only when a probe scan reports the rule identifier and namespace where <yara/types.h> of this
// build puts them.
class YaraLibrary final : public std::enable_shared_from_this<YaraLibrary>
{
public:
    using Callback = int (*)(YR_SCAN_CONTEXT* context, int message, void* messageData, void* userData);

    // The matching rule of a rule-matching message, read through the build's record layout.
    struct RuleName
    {
        QString identifier; // "unknown" when the record carries none
        QString nameSpace; // empty when the record carries none
    };

    // Rule sets stay alive while any scan holds them, and keep the library open.
    using Rules = std::shared_ptr<YR_RULES>;

    ~YaraLibrary();
    YaraLibrary(const YaraLibrary&) = delete;
    YaraLibrary& operator=(const YaraLibrary&) = delete;

    // Opens the candidate with RTLD_NOW | RTLD_LOCAL; none when it cannot be opened or lacks an entry point.
    static std::shared_ptr<YaraLibrary> open(const QString& path);

    // True when a scan of a probe file names the probe rule and its namespace at the expected places.
    bool passesLayoutProbe() const;

    // Compiles the files, each under its own namespace (the category id). On failure the error count.
    struct Source
    {
        QString nameSpace;
        QString path; // names the rules in messages; read unless `text` holds them
        QByteArray text = {};
    };
    struct CompileResult
    {
        Rules rules; // null on failure
        int errors = 0;
    };
    CompileResult compile(const QList<Source>& sources) const;

    // One scanner over one rule set, kept for many files on one thread: libyara's per-scan set-up (its match
    // tables, the scan context) is paid once. It holds its rules and the library.
    class Scanner final
    {
    public:
        // Files up to this size are read into the scanner's buffer rather than mapped: unmapping a file costs
        // every processor running this program a flush of its address cache, more than copying a small file.
        static constexpr qint64 bufferedFileBytes = 1 << 20;

        Scanner(std::shared_ptr<const YaraLibrary> library, Rules rules, YR_SCANNER* scanner);
        ~Scanner();
        Scanner(const Scanner&) = delete;
        Scanner& operator=(const Scanner&) = delete;

        const Rules& rules() const { return m_rules; }
        // Calls back for each matching rule; the scan's own result is not reported.
        void scanFile(const QString& path, Callback callback, void* userData, int timeoutSeconds);
        void scanBytes(const QByteArray& bytes, Callback callback, void* userData, int timeoutSeconds);

    private:
        // The file's bytes in m_buffer; false when it is not a regular file of 1 to bufferedFileBytes bytes.
        bool readSmallFile(const QByteArray& path, std::size_t& size);

        std::shared_ptr<const YaraLibrary> m_library;
        Rules m_rules;
        YR_SCANNER* m_scanner;
        std::unique_ptr<unsigned char[]> m_buffer; // bufferedFileBytes once a file needed it
    };
    // None when libyara cannot make one.
    std::unique_ptr<Scanner> scanner(const Rules& rules) const;

    static constexpr int ruleMatching = 1;
    static RuleName ruleName(const void* messageData);

private:
    YaraLibrary() = default;

    std::optional<RuntimeLibrary> m_library;
    int (*m_initialize)() = nullptr;
    int (*m_compilerCreate)(YR_COMPILER**) = nullptr;
    void (*m_compilerDestroy)(YR_COMPILER*) = nullptr;
    int (*m_compilerAddFile)(YR_COMPILER*, FILE*, const char*, const char*) = nullptr;
    int (*m_compilerAddString)(YR_COMPILER*, const char*, const char*) = nullptr;
    int (*m_compilerGetRules)(YR_COMPILER*, YR_RULES**) = nullptr;
    int (*m_rulesDestroy)(YR_RULES*) = nullptr;
    int (*m_scannerCreate)(YR_RULES*, YR_SCANNER**) = nullptr;
    void (*m_scannerDestroy)(YR_SCANNER*) = nullptr;
    void (*m_scannerSetCallback)(YR_SCANNER*, Callback, void*) = nullptr;
    void (*m_scannerSetTimeout)(YR_SCANNER*, int) = nullptr;
    void (*m_scannerSetFlags)(YR_SCANNER*, int) = nullptr;
    int (*m_scannerScanFile)(YR_SCANNER*, const char*) = nullptr;
    int (*m_scannerScanMemory)(YR_SCANNER*, const unsigned char*, std::size_t) = nullptr;
};

} // namespace zarvo
