#include "ZarvoClient/Security/Protection/SIEMFeed.h"

#include "ZarvoFoundation/Clock.h"
#include "ZarvoFoundation/Files.h"
#include "ZarvoFoundation/OrderedJson.h"

#include <QFile>
#include <QFileInfo>

namespace zarvo {

SIEMFeed::SIEMFeed(QString path)
    : m_path(std::move(path))
{
}

void SIEMFeed::write(const QString& engine, const QString& severity, const QString& description,
    std::optional<qint64> pid, const QString& detail)
{
    OrderedJson line = OrderedJson::object({
        { QStringLiteral("timestamp"), Clock::nowUTCText() },
        { QStringLiteral("source"), "zd-k-edr-macos" },
        { QStringLiteral("event"), "ALERT" },
        { QStringLiteral("engine"), engine.toUpper() },
        { QStringLiteral("severity"), severity.toUpper() },
        { QStringLiteral("desc"), description },
        { QStringLiteral("detail"), detail },
        { QStringLiteral("blocking_active"), false },
    });
    if (pid)
        line.insert(QStringLiteral("pid"), *pid);
    const QString text = QString::fromUtf8(line.toJson({ .escapeSlashes = true }));
    std::lock_guard guard(m_lock);
    Files::appendLine(text, m_path);
    rotateIfNeeded();
}

void SIEMFeed::rotateIfNeeded()
{
    const QFileInfo info(m_path);
    if (!info.exists() || info.size() <= rotationBytes)
        return;
    const QString rotated = m_path + QStringLiteral(".1");
    QFile::remove(rotated);
    QFile::rename(m_path, rotated);
}

} // namespace zarvo
