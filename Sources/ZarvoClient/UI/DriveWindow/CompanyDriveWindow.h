#pragma once

#include "ZarvoClient/UI/Features/Transfer/DriveWindowOpener.h"

#include <QObject>
#include <QPointer>
#include <QSize>
#include <QUrl>

class QWidget;

namespace zarvo {

// The company drive in a window of the client's own, "Company Drive", 1100 x 760: one window at a time
// (a second open brings it forward and keeps its page), a web engine profile kept off the record (no
// history, cookies or cache on disk), navigation kept on the drive's origin (other addresses open in the
// browser), and downloads saved where the user picks. Where the web engine cannot run, the drive opens in
// the browser and the failure is reported. GUI thread.
class CompanyDriveWindow final : public QObject, public DriveWindowOpener
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CompanyDriveWindow)

public:
    static constexpr QSize windowSize { 1100, 760 };

    // `browser` opens what the window does not show.
    explicit CompanyDriveWindow(DriveWindowOpener& browser, QObject* parent = nullptr);
    ~CompanyDriveWindow() override;

    void open(const QUrl& address, Failed failed) override;

    // The open window, or none.
    QWidget* window() const;

    // Same scheme, host and port (the scheme's default when none is written).
    static bool sameOrigin(const QUrl& left, const QUrl& right);

private:
    // Opens the drive in the browser and says `opened`; when no browser opens it either, the person reads
    // `notOpened` and the browser's problem after it, so why the window did not open is never lost.
    void openInBrowserInstead(
        const QUrl& address, const Failed& failed, const QString& opened, const QString& notOpened);

    DriveWindowOpener& m_browser;
    QPointer<QWidget> m_window;
};

} // namespace zarvo
