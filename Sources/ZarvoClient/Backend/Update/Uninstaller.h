#pragma once

#include "ZarvoClient/Core/Uninstall.h"

#include <QString>
#include <QStringList>

#include <chrono>
#include <expected>
#include <functional>
#include <memory>
#include <optional>

namespace zarvo {

class UninstallServices;

// Takes the client off this computer from inside the running application.
namespace Uninstaller {

using Scope = UninstallScope;
QString logText(Scope scope);

using Outcome = UninstallOutcome;

// The folders directly under the data root, and the files of "cnf", that "keep accounts" keeps.
inline const QStringList accountDirectories { "auth", "config", "vosk", "profile_data", "qr", "widgets" };
inline const QStringList accountFiles { "cnf/available_accounts.conf", "cnf/company_aliases.json" };

// The data root and whether the product may delete it as a whole: it is the default root or holds the marker
// that bootstrap leaves in a root it made. In any other root (ZARVO_VPN_DATA pointing at a home folder, say)
// only the product's own folders are touched.
struct DataRoot
{
    QString path;
    bool ownedByProduct = false;

    static DataRoot current();
};

// Runs the whole sequence on the calling thread, which must not be the GUI thread; the steps that belong to
// the GUI thread are run there and waited for. Never stops half-way.
Outcome runTearDown(Scope scope, UninstallServices& services);
// Starts runTearDown on a worker and hands the outcome to `done` on the GUI thread.
void tearDown(Scope scope, std::shared_ptr<UninstallServices> services, std::function<void(Outcome)> done);

// What stayed of the data; the description is the problem the person reads.
struct DataRemovalError
{
    enum class Code {
        rootLeft, // part of the whole data root stayed
        entriesLeft, // the named entries under the root stayed
    };

    Code code = Code::rootLeft;
    QString root;
    QStringList entries;

    QString description() const;
    bool operator==(const DataRemovalError&) const = default;
};

// Deletes the data of the scope.
std::expected<void, DataRemovalError> removeDataTree(Scope scope, const DataRoot& root = DataRoot::current());
// Deletes the folder holding a product-owned data root when nothing but ".DS_Store" files is left in it.
void removeEmptyParentFolder(const DataRoot& root = DataRoot::current());

// "$XDG_STATE_HOME/Tessarivane/Zarvo Uninstall.log" ($HOME/.local/state when unset).
QString survivingLogFile();
// Appends one entry; an existing log is only ever appended to, and one that cannot be opened is left alone.
void writeSurvivingLog(Scope scope, const QStringList& problems, const QString& path = survivingLogFile());

} // namespace Uninstaller
} // namespace zarvo
