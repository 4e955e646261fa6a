#pragma once

#include <QString>

#include <optional>

namespace zarvo {

// Makes sure the helper's state folder is root's own and closed to everyone else (creating it when missing).
bool ensureStateFolder(const QString& stateFolder);

// A fresh 0700 folder in the state folder for one file the helper checks and uses: whatever the user does
// to the original afterwards, the helper works on its own copy. Removed with everything in it when it goes.
class StagingFolder final
{
public:
    static std::optional<StagingFolder> create(const QString& stateFolder, const QString& prefix);
    StagingFolder(StagingFolder&& other) noexcept;
    StagingFolder& operator=(StagingFolder&&) = delete;
    StagingFolder(const StagingFolder&) = delete;
    ~StagingFolder();

    QString path() const { return m_path; }
    QString file(const QString& name) const { return m_path + QLatin1Char('/') + name; }
    // Copies everything the descriptor reads into a new file of the folder.
    bool copyInto(int descriptor, const QString& name) const;

private:
    explicit StagingFolder(QString path)
        : m_path(std::move(path))
    {
    }

    QString m_path;
};

} // namespace zarvo
