#include "ZarvoClient/Security/Protection/ProcessRules.h"

#include <QList>
#include <QSet>

namespace zarvo::ProcessRules {
namespace {

struct ChainRule
{
    QSet<QString> parents;
    QSet<QString> children;
    QString severity;
};

struct CommandLineRow
{
    QString pattern;
    QString severity;
    QString label;
};

// Debian's "sh" is dash, and /proc names the program a link leads to, so "dash" stands beside "sh".
const QList<ChainRule>& suspiciousChains()
{
    static const QList<ChainRule> rules {
        { { "Microsoft Word", "Microsoft Excel", "Microsoft PowerPoint", "Microsoft Outlook", "soffice.bin" },
            { "bash", "sh", "dash", "zsh", "osascript", "python3", "python", "curl", "perl", "ruby" },
            QStringLiteral("high") },
        { { "Preview", "Adobe Acrobat", "AdobeAcrobat", "evince" },
            { "bash", "sh", "dash", "zsh", "osascript", "curl", "python3" }, QStringLiteral("high") },
        { { "Safari", "Google Chrome", "firefox", "Microsoft Edge", "firefox-esr", "chromium" },
            { "osascript", "bash", "sh", "dash", "zsh", "python3", "curl" }, QStringLiteral("high") },
        { { "osascript" }, { "bash", "sh", "dash", "zsh", "curl", "python3", "perl", "ruby" }, QStringLiteral("high") },
        { { "unzip", "tar", "ditto", "curl", "wget" }, { "bash", "sh", "dash", "zsh", "osascript" },
            QStringLiteral("medium") },
        { { "installer", "Installer" }, { "bash", "sh", "dash", "osascript", "curl" }, QStringLiteral("medium") },
    };
    return rules;
}

const QList<CommandLineRow>& suspiciousCommandLines()
{
    static const QList<CommandLineRow> rows {
        { "curl", "medium", "network download" },
        { "| sh", "high", "download piped straight into a shell" },
        { "|sh", "high", "download piped straight into a shell" },
        { "| bash", "high", "download piped straight into a shell" },
        { "base64 -d", "medium", "base64 decode cradle" },
        { "base64 --decode", "medium", "base64 decode cradle" },
        { "do shell script", "high", "AppleScript shell execution" },
        { "spctl --master-disable", "critical", "Gatekeeper disabled" },
        { "csrutil disable", "critical", "System Integrity Protection disabled" },
        { "com.apple.quarantine", "high", "quarantine attribute stripped" },
        { "security dump-keychain", "critical", "keychain dump" },
        { "security find-generic-password", "high", "keychain credential read" },
        { "security find-internet-password", "high", "keychain credential read" },
        { "tmutil delete", "critical", "Time Machine backup deletion" },
        { "tmutil disable", "critical", "Time Machine disabled" },
        { "launchctl load", "medium", "launch item installed" },
        { "launchctl bootstrap", "medium", "launch item installed" },
        { "crontab -", "medium", "cron persistence" },
        { "history -c", "medium", "shell history cleared" },
        { "rm -rf /var/log", "critical", "log destruction" },
    };
    return rows;
}

} // namespace

std::optional<ProcessHit> checkChain(const QString& parentName, const QString& programName)
{
    if (parentName.isEmpty())
        return std::nullopt;
    for (const ChainRule& rule : suspiciousChains())
        if (rule.parents.contains(parentName) && rule.children.contains(programName))
            return ProcessHit { QStringLiteral("CHAIN"), QStringLiteral("chain"), rule.severity,
                parentName + QStringLiteral(" started ") + programName };
    return std::nullopt;
}

std::optional<ProcessHit> checkCommandLine(const ProcessFact& fact, const QStringList& ownExecutables)
{
    for (const QString& own : ownExecutables)
        if (fact.executable.startsWith(own))
            return std::nullopt;
    const QString lowered = fact.commandLine.toLower();
    const bool pipedIntoShell = lowered.contains(QStringLiteral("| sh")) || lowered.contains(QStringLiteral("|sh"))
        || lowered.contains(QStringLiteral("| bash"));
    for (const CommandLineRow& row : suspiciousCommandLines()) {
        if (!lowered.contains(row.pattern.toLower()))
            continue;
        if (row.pattern == QStringLiteral("curl") && !pipedIntoShell)
            continue;
        return ProcessHit { QStringLiteral("CMDLINE"), QStringLiteral("cmdline"), row.severity,
            row.label + QStringLiteral(" — ") + ProcessTable::programName(fact.executable) };
    }
    return std::nullopt;
}

bool inSuspiciousFolder(const QString& executable, const QString& home)
{
    const QStringList prefixes { QStringLiteral("/tmp/"), QStringLiteral("/private/tmp/"), QStringLiteral("/var/tmp/"),
        home + QStringLiteral("/Downloads/"), home + QStringLiteral("/Library/Caches/"),
        home + QStringLiteral("/Public/"), home + QStringLiteral("/.cache/"), QStringLiteral("/dev/shm/") };
    for (const QString& prefix : prefixes)
        if (executable.startsWith(prefix))
            return true;
    return false;
}

ProcessHit pathHit()
{
    return { QStringLiteral("PATH"), QStringLiteral("path"), QStringLiteral("medium"),
        QStringLiteral("Unsigned program running from a download or temporary folder") };
}

} // namespace zarvo::ProcessRules
