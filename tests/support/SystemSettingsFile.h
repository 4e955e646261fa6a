#pragma once

#include "ZarvoFoundation/Files.h"
#include "ZarvoFoundation/SystemSettings.h"

#include <QFile>
#include <QString>

namespace zarvo::test {

// While it lives, this process reads the machine's settings from `path` (written from `text` when given,
// removed at the end), as if an administrator had written it.
class SystemSettingsFile final
{
public:
    explicit SystemSettingsFile(QString path, const QByteArray& text = {})
        : m_path(std::move(path))
    {
        SystemSettings::overridePath(m_path);
        if (!text.isEmpty())
            write(text);
    }
    ~SystemSettingsFile()
    {
        SystemSettings::overridePath({});
        QFile::remove(m_path);
    }
    SystemSettingsFile(const SystemSettingsFile&) = delete;
    SystemSettingsFile& operator=(const SystemSettingsFile&) = delete;

    bool write(const QByteArray& text) const { return Files::writeBytes(text, m_path); }
    void remove() const { QFile::remove(m_path); }
    const QString& path() const { return m_path; }

private:
    QString m_path;
};

} // namespace zarvo::test
