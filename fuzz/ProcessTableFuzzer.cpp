#include "FuzzSupport.h"
#include "ZarvoFoundation/ProcessTable.h"

#include <QByteArrayView>

#include <cctype>

namespace {

using namespace zarvo::ProcessTable;
using zarvo::fuzz::require;

// The words of the text after the name's last ")", as the kernel writes its fields.
QList<QByteArray> fieldsAfterName(const QByteArray& stat)
{
    QList<QByteArray> fields;
    const qsizetype nameEnd = stat.lastIndexOf(')');
    QByteArray word;
    for (const char byte : QByteArrayView(stat).sliced(nameEnd + 1)) {
        if (std::isspace(static_cast<unsigned char>(byte))) {
            if (!word.isEmpty())
                fields.append(std::exchange(word, {}));
        } else {
            word.append(byte);
        }
    }
    if (!word.isEmpty())
        fields.append(word);
    return fields;
}

bool isDecimal(const QByteArray& word)
{
    return !word.isEmpty() && std::all_of(word.begin(), word.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Any stat text: the parent (field 4) and start time (field 22) are the text's own, or nothing is taken.
void statAsWritten(const QByteArray& stat)
{
    const std::optional<Entry> parsed = parseStat(4242, stat);
    if (!stat.contains(')')) {
        require(!parsed, "a stat line without a name's end is refused");
        return;
    }
    const QList<QByteArray> fields = fieldsAfterName(stat);
    if (!parsed) {
        // Refused only when a field is missing or no number.
        const bool parentNumber = fields.size() > 1 && isDecimal(fields[1]) && fields[1].size() < 10;
        const bool startNumber = fields.size() > 19 && isDecimal(fields[19]) && fields[19].size() < 20;
        require(!(parentNumber && startNumber), "a stat line with both numbers is read");
        return;
    }
    require(parsed->pid == 4242, "the pid is the one asked for");
    require(fields.size() > 19, "a read stat line has its start time");
    bool ok = false;
    require(fields[1].toInt(&ok) == parsed->parent && ok, "the parent is field 4 as written");
    require(fields[19].toULongLong(&ok) == parsed->startTime && ok, "the start time is field 22 as written");
}

// The name is the process's own choice: whatever it holds, the kernel's numbers after it are read.
void nameCannotShiftFields(const QByteArray& name, quint32 parent, quint64 start)
{
    const QByteArray stat = "4242 (" + name + ") S " + QByteArray::number(parent % 0x7fffffff)
        + " 4242 4242 0 -1 4194560 100 0 0 0 1 2 0 0 20 0 1 0 " + QByteArray::number(start)
        + " 1000 100 18446744073709551615 1 1 0 0 0 0 0 0 0 0 0 0 0 0 0\n";
    const std::optional<Entry> parsed = parseStat(4242, stat);
    require(parsed && parsed->parent == pid_t(parent % 0x7fffffff) && parsed->startTime == start,
        "a process's name cannot change its parent or start time");
}

// The first "Uid:" line's first word, when it is a number that fits, or nothing.
void uidAsWritten(const QByteArray& status)
{
    const std::optional<uid_t> uid = parseRealUid(status);
    for (const QByteArray& line : status.split('\n')) {
        if (!line.startsWith("Uid:"))
            continue;
        const QByteArray first = line.mid(4).simplified().split(' ').constFirst();
        bool fits = false;
        const uint written = first.toUInt(&fits);
        if (isDecimal(first) && fits)
            require(uid && *uid == written, "the real uid is the Uid line's first number");
        else if (!fits)
            require(!uid, "a Uid line without a number is refused");
        return;
    }
    require(!uid, "a status without a Uid line is refused");
}

// The arguments are the file's NUL-separated words: nothing added, dropped or merged.
void argumentsAsWritten(const QByteArray& cmdline)
{
    const QStringList arguments = parseCommandLine(cmdline);
    QByteArray body = cmdline;
    if (body.endsWith('\0'))
        body.chop(1);
    require(arguments.size() == (body.isEmpty() ? 0 : body.count('\0') + 1), "each NUL ends one argument");
    qsizetype characters = 0;
    for (const QString& argument : arguments)
        characters += argument.size();
    require(characters <= body.size(), "the arguments are no longer than the file");
    if (QString::fromUtf8(body).toUtf8() == body)
        require(arguments.join(QChar(0)).toUtf8() == body, "UTF-8 arguments read back as written");
}

} // namespace

// A process's /proc files as any user may shape them: the first two bytes split the rest into stat, cmdline and
// status text.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 2)
        return 0;
    const QByteArray rest = zarvo::fuzz::bytes(data + 2, size - 2);
    const qsizetype statEnd = std::min<qsizetype>(data[0] * 4, rest.size());
    const qsizetype cmdlineEnd = std::min<qsizetype>(statEnd + data[1] * 4, rest.size());
    const QByteArray stat = rest.left(statEnd);
    const QByteArray cmdline = rest.mid(statEnd, cmdlineEnd - statEnd);
    const QByteArray status = rest.mid(cmdlineEnd);

    statAsWritten(stat);
    statAsWritten(rest);
    nameCannotShiftFields(cmdline, quint32(size * 7919), quint64(data[0]) << 40 | quint64(size));
    uidAsWritten(status);
    argumentsAsWritten(cmdline);
    return 0;
}
