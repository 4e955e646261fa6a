#pragma once

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace zarvo {

// The command line every program answers before it starts its work, without a display or a bus: --help prints
// the usage and exits 0, --version prints the version and exits 0, an option the program does not take (or an
// operand where it takes none) prints what is wrong and the usage on standard error and exits 2.
struct ProgramArguments
{
    struct Option
    {
        QString name;
        QString value; // the usage's word for the value, as in "--name FILE" or "--name=FILE"; empty for a flag
        QString help; // one line; empty for the windowing toolkit's own options, taken but not listed
    };

    QString program; // the name the usage shows
    QString summary; // one sentence: what the program is for
    std::vector<Option> options;
    QString operands; // the usage's words for the operands; empty when the program takes none
    bool singleDashOptions = false; // options may also be written "-name" (the windowing toolkit's own)

    // The exit status when the program must stop here, having printed its answer; nothing when it should run.
    std::optional<int> answer(int argc, char** argv) const;
    QString usage() const;
};

} // namespace zarvo
