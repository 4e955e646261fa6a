#include "ZarvoClient/UI/Shell/DataRoot.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryFile>

namespace zarvo {

QString DataRootError::description() const
{
    QString text;
    switch (code) {
    case Code::cannotCreate:
        text = QCoreApplication::translate("DataRoot", "Zarvo Client cannot create its data folder %1.").arg(path);
        break;
    case Code::cannotWrite:
        text = QCoreApplication::translate("DataRoot", "Zarvo Client cannot write to its data folder %1.").arg(path);
        break;
    }
    if (detail && !detail->isEmpty())
        text += QStringLiteral(" (") + *detail + QStringLiteral(")");
    return text;
}

namespace DataRoot {

std::expected<void, DataRootError> check(const QString& root)
{
    if (!QFileInfo(root).isDir() && !QDir().mkpath(root))
        return std::unexpected(DataRootError { DataRootError::Code::cannotCreate, root, std::nullopt });
    QTemporaryFile probe(QDir(root).filePath(QStringLiteral(".write-check-XXXXXX")));
    if (!probe.open() || probe.write("ok", 2) != 2 || !probe.flush())
        return std::unexpected(DataRootError { DataRootError::Code::cannotWrite, root, probe.errorString() });
    return {};
}

} // namespace DataRoot
} // namespace zarvo
