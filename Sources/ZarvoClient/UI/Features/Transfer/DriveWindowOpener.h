#pragma once

#include <QString>
#include <QUrl>

#include <functional>

namespace zarvo {

// Shows the company drive's web pages; main thread.
class DriveWindowOpener
{
public:
    // Why the drive could not be shown, in words with a next step; called on the main thread, perhaps later.
    using Failed = std::function<void(const QString& problem)>;

    virtual ~DriveWindowOpener() = default;

    virtual void open(const QUrl& address, Failed failed) = 0;
};

} // namespace zarvo
