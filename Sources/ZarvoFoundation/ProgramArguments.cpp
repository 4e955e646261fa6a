/*
 * Walks the command line once, left to right, and settles whether the program runs or stops.
 * answer() has readArgument() sort each argument into a kind and stops at the first that calls for
 * an exit, so later ones go unread. A refusal goes through refuse(), which prints the same usage()
 * text as --help. Values of options are only stepped over here, neither stored nor checked.
 */
#include "ZarvoFoundation/ProgramArguments.h"

#include <algorithm>
#include <cstdio>
#include <utility>

namespace zarvo {

namespace {

enum class ArgumentKind { help, version, value, flag, unknown, operand };

struct ArgumentReading
{
    ArgumentKind kind;
    bool valueAttached = false; // "--name=value"
};

ArgumentReading readArgument(const ProgramArguments& grammar, const QString& argument)
{
    if (argument == QLatin1String("--help") || argument == QLatin1String("-h"))
        return { ArgumentKind::help };
    if (argument == QLatin1String("--version"))
        return { ArgumentKind::version };
    const bool doubleDash = argument.startsWith(QLatin1String("--"));
    if (!argument.startsWith(QLatin1Char('-')) || argument == QLatin1String("-"))
        return { ArgumentKind::operand };
    // With singleDashOptions off, "-name" is refused without a look at the options; "-h" was
    // already taken above.
    if (!doubleDash && !grammar.singleDashOptions)
        return { ArgumentKind::unknown };
    const QString spelled = argument.mid(doubleDash ? 2 : 1);
    // Without "=", indexOf() gives -1 and left(-1) returns the whole string; "name=FILE" gives 4,
    // which leaves "name".
    const qsizetype equals = spelled.indexOf(QLatin1Char('='));
    const QString name = spelled.left(equals);
    for (const ProgramArguments::Option& option : grammar.options) {
        if (option.name != name)
            continue;
        // "--name=" counts as attached, with an empty value, so the next argument is not taken for
        // it.
        if (!option.value.isEmpty())
            return { ArgumentKind::value, equals >= 0 };
        // A flag takes no value, so "--flag=x" is refused as unknown.
        return { equals < 0 ? ArgumentKind::flag : ArgumentKind::unknown };
    }
    return { ArgumentKind::unknown };
}

int refuse(const ProgramArguments& grammar, const QString& problem)
{
    std::fprintf(stderr, "%s: %s\n%s", qPrintable(grammar.program), qPrintable(problem), qPrintable(grammar.usage()));
    return 2;
}

} // namespace

QString ProgramArguments::usage() const
{
    QString text = QStringLiteral("Usage: ") + program + QStringLiteral(" [OPTION]...");
    if (!operands.isEmpty())
        text += QLatin1Char(' ') + operands;
    text += QLatin1Char('\n') + summary + QStringLiteral("\n\nOptions:\n");
    std::vector<std::pair<QString, QString>> lines;
    for (const Option& option : options) {
        if (!option.help.isEmpty())
            lines.emplace_back(QStringLiteral("--") + option.name
                    + (option.value.isEmpty() ? QString() : QLatin1Char(' ') + option.value),
                option.help);
    }
    lines.emplace_back(QStringLiteral("--help"), QStringLiteral("show this help and exit"));
    lines.emplace_back(QStringLiteral("--version"), QStringLiteral("show the version and exit"));
    // The longest spelling sets the column of the help texts. With no other option listed that is
    // "--version", 9 characters, so "--help" is padded to 11.
    qsizetype width = 0;
    for (const auto& [spelled, help] : lines)
        width = std::max(width, spelled.size());
    for (const auto& [spelled, help] : lines)
        text += QStringLiteral("  ") + spelled.leftJustified(width + 2) + help + QLatin1Char('\n');
    return text;
}

std::optional<int> ProgramArguments::answer(int argc, char** argv) const
{
    for (int index = 1; index < argc; ++index) {
        const QString argument = QString::fromLocal8Bit(argv[index]);
        const ArgumentReading reading = readArgument(*this, argument);
        switch (reading.kind) {
        case ArgumentKind::help:
            std::fputs(qPrintable(usage()), stdout);
            return 0;
        case ArgumentKind::version:
            std::printf("%s %s\n", qPrintable(program), ZARVO_VERSION);
            return 0;
        case ArgumentKind::value:
            // Steps onto a detached value so that the loop does not classify it: in "--name
            // --help" the second word is the value of the first and prints no help.
            if (!reading.valueAttached && ++index >= argc)
                return refuse(*this, QStringLiteral("the option '%1' needs a value").arg(argument));
            break;
        case ArgumentKind::flag:
            break;
        case ArgumentKind::unknown:
            return refuse(*this, QStringLiteral("unknown option '%1'").arg(argument));
        case ArgumentKind::operand:
            if (operands.isEmpty())
                return refuse(*this, QStringLiteral("unexpected argument '%1'").arg(argument));
            break;
        }
    }
    return std::nullopt;
}

} // namespace zarvo
