#include "ZarvoClient/Security/Protection/ProcessRules.h"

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
    QSet<QString> exemptPrograms = {};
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

CommandLineRow row(const char* pattern, const char* severity, const char* label, QSet<QString> exempt = {})
{
    return { QRegularExpression(QString::fromUtf8(pattern)), QString::fromUtf8(severity), QString::fromUtf8(label),
        std::move(exempt) };
}

// In order: the first row that matches tells. A shell as the end of a pipe, as a word.
const QList<CommandLineRow>& suspiciousCommandLines()
{
    static const QList<CommandLineRow> rows {
        row(R"(\bcurl\b.*\|\s*(?:sh|bash|dash|zsh)(?:\s|$))", "medium", "network download"),
        row(R"(\|\s*(?:sh|bash|dash|zsh)(?:\s|$))", "high", "download piped straight into a shell"),
        row(R"(\bbase64\s+(?:-d|--decode)\b)", "medium", "base64 decode cradle"),
        row(R"(\baa-teardown\b|\bsystemctl\b.*\s(?:stop|disable|mask)\s(?:.*\s)?apparmor(?:\.service)?(?:\s|$)|)"
            R"(\bsetenforce\s+(?:0|permissive)\b)",
            "critical", "mandatory access control switched off"),
        row(R"(\bmokutil\b.*\s--disable-validation\b)", "critical", "Secure Boot validation switched off"),
        row(R"(\bsetfattr\b.*(?:\s-x\s*|--remove=)user\.xdg\.origin\.url\b)", "high", "download origin mark stripped"),
        row(R"(\bsecret-tool\s+search\b.*\s--all\b)", "critical", "login keyring dumped"),
        row(R"(/\.local/share/keyrings(?:/|\s|$))", "critical", "login keyring files read",
            { QStringLiteral("gnome-keyring-daemon") }),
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

// The line as a shell reads it: quotes and backslash escapes taken away, blanks between words one space. A
// script handed to "sh -c" shows in the arguments as written, and `'b'ase64 "--decode"` there runs what
// `base64 --decode` runs.
QString asShellReadsIt(const QString& line)
{
    QString read;
    read.reserve(line.size());
    QChar quote; // the quote that is open, if any
    bool blank = false;
    for (qsizetype at = 0; at < line.size(); ++at) {
        QChar character = line[at];
        const bool escapable = at + 1 < line.size()
            && (quote.isNull() || (quote == u'"' && QStringView(u"$`\"\\").contains(line[at + 1])));
        if (quote.isNull() && (character == u'\'' || character == u'"')) {
            quote = character;
            continue;
        }
        if (!quote.isNull() && character == quote) {
            quote = QChar();
            continue;
        }
        bool literal = !quote.isNull();
        if (character == u'\\' && quote != u'\'' && escapable) {
            character = line[++at];
            literal = true;
        } else if (quote.isNull() && (character == u' ' || character == u'\t')) {
            blank = true;
            continue;
        }
        if (blank && !read.isEmpty())
            read += u' ';
        blank = false;
        // A quoted or escaped "|" is text, not a pipe: kept as a character no rule takes for one.
        read += literal && character == u'|' ? QChar(QChar::ReplacementCharacter) : character;
    }
    return read;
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

std::optional<ProcessHit> checkCommandLine(const ProcessFact& fact, const QStringList& ownExecutables)
{
    // Only the kernel's word on the program exempts it; a name the process chose never does.
    const bool known = !fact.executable.isEmpty();
    for (const QString& own : ownExecutables)
        if (known && fact.executable.startsWith(own))
            return std::nullopt;
    const QString lowered = fact.commandLine.toLower();
    const QString read = asShellReadsIt(lowered);
    const QString program = ProcessTable::programName(fact);
    for (const CommandLineRow& row : suspiciousCommandLines()) {
        if (!row.pattern.match(lowered).hasMatch() && (read == lowered || !row.pattern.match(read).hasMatch()))
            continue;
        if (known && row.exemptPrograms.contains(program))
            continue;
        return ProcessHit { QStringLiteral("CMDLINE"), QStringLiteral("cmdline"), row.severity,
            row.label + QStringLiteral(" — ") + program };
    }
    return std::nullopt;
}

bool inSuspiciousFolder(const QString& executable, const QString& home)
{
    const QStringList prefixes { QStringLiteral("/tmp/"), QStringLiteral("/var/tmp/"), QStringLiteral("/dev/shm/"),
        home + QStringLiteral("/Downloads/"), home + QStringLiteral("/Public/"), home + QStringLiteral("/.cache/") };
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
