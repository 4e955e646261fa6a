#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace zarvo {

// The command line every program answers before it starts its work, without a display or a bus: --help prints
// the usage and exits 0, --version prints the version and exits 0, an option the program does not take (or an
// operand where it takes none) prints what is wrong and the usage on standard error and exits 2.
struct ProgramArguments
{
    QString program; // the name the usage shows
    QString summary; // one sentence: what the program is for
    QStringList valueOptions; // "--name value" or "--name=value"
    QStringList flagOptions; // "--name"
    QString operands; // the usage's words for the operands; empty when the program takes none
    bool singleDashOptions = false; // options may also be written "-name" (the windowing toolkit's own)

    // The exit status when the program must stop here, having printed its answer; nothing when it should run.
    std::optional<int> answer(int argc, char** argv) const;
    QString usage() const;
};

} // namespace zarvo
