#include "ZarvoClient/Security/Protection/ProcessRules.h"

#include "ZarvoClient/Security/Protection/ShellWords.h"

#include <QList>
#include <QRegularExpression>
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
    QRegularExpression pattern; // over the lower-cased command line
    QString severity;
    QString label;
    bool keyringDaemonMay = false; // the keyring daemon's own work
};

// /proc names the program a link leads to: Debian's "sh" is dash, "python3" is python3.11, "ruby" ruby3.1. The
// child names are therefore compared without their version.
const QList<ChainRule>& suspiciousChains()
{
    static const QList<ChainRule> rules {
        // Office suite and mail readers opening a document that runs something.
        { { "soffice.bin", "thunderbird", "evolution" },
            { "bash", "sh", "dash", "zsh", "python", "curl", "wget", "perl", "ruby" }, QStringLiteral("high") },
        { { "evince", "okular", "atril" }, { "bash", "sh", "dash", "zsh", "curl", "wget", "python" },
            QStringLiteral("high") },
        { { "firefox-esr", "firefox", "chrome", "chromium", "msedge" },
            { "bash", "sh", "dash", "zsh", "python", "curl", "wget" }, QStringLiteral("high") },
        { { "unzip", "tar", "7z", "unrar", "file-roller", "curl", "wget" }, { "bash", "sh", "dash", "zsh" },
            QStringLiteral("medium") },
    };
    return rules;
}

// A shell as the end of a pipe, as a word: by any path, and through the programs that only start another.
QString shellAtPipeEnd()
{
    return QStringLiteral(R"(\|\s*(?:(?:\S*/)?(?:env|exec|command|nohup|sudo|busybox)\s+(?:-\S+\s+)*){0,4})"
                          R"((?:\S*/)?(?:sh|bash|dash|zsh)(?:\s|$))");
}

CommandLineRow row(const char* pattern, const char* severity, const char* label, bool keyringDaemonMay = false)
{
    return { QRegularExpression(QString::fromUtf8(pattern).replace(QStringLiteral("{shell}"), shellAtPipeEnd())),
        QString::fromUtf8(severity), QString::fromUtf8(label), keyringDaemonMay };
}

// In order: the first row that matches tells. The line is read as ShellWords reads it: words one space apart,
// operators words of their own.
const QList<CommandLineRow>& suspiciousCommandLines()
{
    static const QList<CommandLineRow> rows {
        row(R"(\bcurl\b.*{shell})", "medium", "network download"),
        row(R"({shell})", "high", "download piped straight into a shell"),
        // Any option getopt reads as decoding: -d in a cluster of flags (before -w, which takes the rest), or a
        // prefix of --decode, among a few other options or operands.
        row(R"(\bbase64(?:\s+[^\s|;&()<>]+){0,16}?\s+(?:-i*d[di]*(?:w\S*)?|--d(?:e(?:c(?:o(?:de?)?)?)?)?)(?:\s|$))",
            "medium", "base64 decode cradle"),
        row(R"(\baa-teardown\b|\bsystemctl\b.*\s(?:stop|disable|mask)\s(?:.*\s)?apparmor(?:\.service)?(?:\s|$)|)"
            R"(\bsetenforce\s+(?:0|permissive)\b)",
            "critical", "mandatory access control switched off"),
        row(R"(\bmokutil\b.*\s--disable-validation\b)", "critical", "Secure Boot validation switched off"),
        row(R"(\bsetfattr\b.*(?:\s-x\s*|--remove=)user\.xdg\.origin\.url\b)", "high", "download origin mark stripped"),
        row(R"(\bsecret-tool\s+search\b.*\s--all\b)", "critical", "login keyring dumped"),
        row(R"(/\.local/share/keyrings(?:/|\s|$))", "critical", "login keyring files read", true),
        row(R"(\bsecret-tool\s+(?:lookup|search)\b|\bkwallet-query\b.*\s(?:-r|--read-password)\b)", "high",
            "keyring secret read"),
        row(R"(/(?:key4\.db|logins\.json|login data)(?:\s|$))", "high", "browser password store read"),
        row(R"(\btimeshift\b.*\s--delete(?:-all)?\b|\bsnapper\b.*\s(?:delete|remove|rm)(?:\s|$)|)"
            R"(\bbtrfs\s+(?:subvolume|sub)\s+(?:delete|del)\b|\blvremove\b.*snap)",
            "critical", "backup snapshots deleted"),
        row(R"(\bsystemctl\b.*\s(?:stop|disable|mask)\s(?:.*\s)?(?:snapper-timeline|timeshift|deja-dup)\S*(?:\s|$)|)"
            R"(\bsnapper\b.*\sset-config\b.*timeline_create=no|)"
            R"(\bgsettings\s+set\s+org\.gnome\.dejadup\s+periodic\s+false\b|\brm\b.*\s/etc/cron\.d/timeshift)",
            "critical", "scheduled backups switched off"),
        row(R"(\bsystemctl\b.*\s(?:enable|link)(?:\s|$))", "medium", "service set to start automatically"),
        row(R"(\bcrontab\s+-(?:\s|$))", "medium", "cron persistence"),
        row(R"(\bhistory\s+-c\b|\b(?:rm|shred)\b.*\.(?:bash|zsh)_history\b)", "medium", "shell history cleared"),
        row(R"(\brm\s+-(?:rf|fr)\s+/var/log\b)", "critical", "log destruction"),
    };
    return rows;
}

// "python3.11" → "python", "perl5.36.0" → "perl"; a name without a version stays.
QString withoutVersion(const QString& programName)
{
    qsizetype end = programName.size();
    while (end > 0 && (programName[end - 1].isDigit() || programName[end - 1] == u'.'))
        --end;
    return end == 0 ? programName : programName.left(end);
}

} // namespace

std::optional<ProcessHit> checkChain(const QString& parentName, const QString& programName)
{
    if (parentName.isEmpty())
        return std::nullopt;
    const QString child = withoutVersion(programName);
    for (const ChainRule& rule : suspiciousChains())
        if (rule.parents.contains(parentName) && rule.children.contains(child))
            return ProcessHit { QStringLiteral("CHAIN"), QStringLiteral("chain"), rule.severity,
                parentName + QStringLiteral(" started ") + programName };
    return std::nullopt;
}

KnownProgram knownProgram(const ProcessFact& fact, const std::function<bool(const Files::Node&)>& isOwnProgram,
    const std::optional<Files::Node>& keyringDaemon)
{
    if (!fact.program)
        return KnownProgram::other;
    const bool own = isOwnProgram(*fact.program);
    const bool daemon = !own && fact.program == keyringDaemon;
    if ((!own && !daemon) || !ProcessTable::sharesNamespaces(fact.pid, { "mnt", "user" }))
        return KnownProgram::other;
    return own ? KnownProgram::own : KnownProgram::keyringDaemon;
}

std::optional<ProcessHit> checkCommandLine(const ProcessFact& fact, KnownProgram program)
{
    if (program == KnownProgram::own)
        return std::nullopt;
    const QString name = ProcessTable::programName(fact);
    const bool shell = !fact.executable.isEmpty() && ShellWords::isShell(fact.executable);
    const QString read = ShellWords::ofArguments(fact.arguments, shell).toLower();
    for (const CommandLineRow& row : suspiciousCommandLines()) {
        if (!row.pattern.match(read).hasMatch())
            continue;
        if (row.keyringDaemonMay && program == KnownProgram::keyringDaemon)
            continue;
        return ProcessHit { QStringLiteral("CMDLINE"), QStringLiteral("cmdline"), row.severity,
            row.label + QStringLiteral(" — ") + name };
    }
    // What was not read may hold anything.
    if (fact.argumentsCut)
        return ProcessHit { QStringLiteral("CMDLINE"), QStringLiteral("cmdline"), QStringLiteral("medium"),
            QStringLiteral("command line too long to read whole — ") + name };
    return std::nullopt;
}

bool inSuspiciousFolder(const ProcessFact& fact, const QString& home)
{
    const QString& program = fact.executable.isEmpty() ? fact.chosenName : fact.executable;
    const QStringList prefixes { QStringLiteral("/tmp/"), QStringLiteral("/var/tmp/"), QStringLiteral("/dev/shm/"),
        home + QStringLiteral("/Downloads/"), home + QStringLiteral("/Public/"), home + QStringLiteral("/.cache/") };
    for (const QString& prefix : prefixes)
        if (program.startsWith(prefix))
            return true;
    return false;
}

ProcessHit pathHit()
{
    return { QStringLiteral("PATH"), QStringLiteral("path"), QStringLiteral("medium"),
        QStringLiteral("Unsigned program running from a download or temporary folder") };
}

} // namespace zarvo::ProcessRules
