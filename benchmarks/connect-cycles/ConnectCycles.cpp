// The client's connection path through many connect and disconnect cycles: the network page, shown, with its
// speed chart, on its view-models over the connection runtime, ZarvoTunnel and openvpn in one network-namespace
// pair, with the client's own intervals and notification log. Needs root and a display (offscreen will do).
//
// Each cycle connects as the power button does, waits until the page has the session's details, and
// disconnects as the button does until the page shows "disconnected". After every `step` cycles prints
// "<cycles> <private KiB> <written KiB> <heap in use KiB> <heap held KiB>": Private_Clean + Private_Dirty and
// Private_Dirty alone from /proc/self/smaps_rollup (clean library pages count as private only while no other
// process maps them), the bytes malloc has handed out and not had back, and what it holds from the system
// (mallinfo2). scripts/measure-connect-cycles runs it.
//
//   connect_cycles [cycles (200)] [step (10)]
#include "ApprovedTunnelService.h"
#include "BenchmarkTunnel.h"
#include "ConnectionModels.h"
#include "FixtureProcess.h"
#include "RuntimeConnectionServices.h"
#include "ZarvoClient/Backend/Connection/TunnelControl.h"
#include "ZarvoClient/Core/EventBus.h"
#include "ZarvoClient/Core/NotificationStore.h"
#include "ZarvoClient/Core/VPNStatusStore.h"
#include "ZarvoClient/UI/Components/AppTheme.h"
#include "ZarvoClient/UI/Features/Connection/Chart/SpeedView.h"
#include "ZarvoClient/UI/Features/Connection/NetworkPage.h"
#include "ZarvoClient/UI/Features/Connection/NetworkPageModel.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QTemporaryDir>
#include <QThread>
#include <QThreadPool>

#include <cstdio>
#include <malloc.h>
#include <unistd.h>

using namespace zarvo;
using namespace zarvo::test;

namespace {

const QString commonName = QStringLiteral("zarvo-cycles-client");
const QString password = QStringLiteral("cycles-52e0");

void waitFor(const std::function<bool()>& condition, const char* what)
{
    QDeadlineTimer deadline(std::chrono::seconds(60));
    while (!condition()) {
        if (deadline.hasExpired())
            fail(QStringLiteral("the page never showed %1").arg(QLatin1String(what)));
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(10);
    }
}

// The page's ties to the view-models as the shell makes them; its toast shows the newest notification.
class CyclePageModel final : public NetworkPageModel
{
public:
    explicit CyclePageModel(ConnectionModels& models)
        : m_models(models)
    {
        connect(&models.connection, &ConnectionViewModel::connectionStateChanged, this,
            &NetworkPageModel::toastNotificationChanged);
    }

    ConnectionViewModel& connection() override { return m_models.connection; }
    IdentityViewModel& identity() override { return m_models.identity; }
    ConnectionSessionViewModel& session() override { return m_models.session; }
    std::optional<NotificationRecord> toastNotification() const override { return m_latest; }
    void retireToast(qint64 id) override
    {
        if (m_latest && m_latest->id == id)
            m_latest.reset();
    }
    void openNotifications() override { }
    void openTunnelServiceSettings() override { }

    void apply(const AppEvents::notification& event)
    {
        m_latest = event.record;
        emit toastNotificationChanged();
    }

private:
    ConnectionModels& m_models;
    std::optional<NotificationRecord> m_latest;
};

// Private_Clean + Private_Dirty, and Private_Dirty alone.
std::pair<qint64, qint64> privateKiB()
{
    qint64 clean = 0;
    qint64 dirty = 0;
    for (const QByteArray& line : readFixtureFile(QStringLiteral("/proc/self/smaps_rollup")).split('\n')) {
        const qint64 kib = line.mid(line.indexOf(':') + 1).trimmed().split(' ').first().toLongLong();
        if (line.startsWith("Private_Clean:"))
            clean += kib;
        else if (line.startsWith("Private_Dirty:"))
            dirty += kib;
    }
    return { clean + dirty, dirty };
}

} // namespace

int main(int argc, char** argv)
{
    if (::geteuid() != 0)
        fail(QStringLiteral("needs root: network namespaces"));
    const int cycles = argc > 1 ? std::atoi(argv[1]) : 200;
    const int step = argc > 2 ? std::atoi(argv[2]) : 10;
    QTemporaryDir root(QDir::tempPath() + QStringLiteral("/zarvo-cycles-XXXXXX"));
    useDataUnder(root.path());
    // As the client's main sets them.
    mallopt(M_ARENA_MAX, 1);
    QApplication application(argc, argv);
    AppTheme::apply();
    QThreadPool::globalInstance()->setMaxThreadCount(1);
    BenchmarkTunnel tunnel(root.path(), commonName, password);
    const ProfileRecord& profile = tunnel.profile;

    NETunnelManager manager { TunnelProviderManager(tunnel.service->socketPath()) };
    SystemExtensionInstaller installer(std::make_unique<ApprovedTunnelService>(), false);
    ServiceTunnelControl control(installer, manager);
    VPNStatusStore statuses;
    VPNRuntime runtime(control, ConnectionHooks {}, statuses, NotificationStore::shared());
    deliverTunnelPushes(manager, runtime);
    RuntimeConnectionServices services(manager, runtime);
    ConnectionModels model(services, ConnectionTimings {});
    model.session.setSessionTimeShown(true);
    CyclePageModel pageModel(model);
    const auto subscription = EventBus::shared().subscribe([&](const AppEvent& event) {
        std::visit([&](const auto& happened) { model.apply(happened); }, event);
        if (const auto* notice = std::get_if<AppEvents::notification>(&event))
            pageModel.apply(*notice);
    });
    auto* speed = new SpeedView;
    QObject::connect(&model.session, &ConnectionSessionViewModel::trafficSamplesChanged, speed, &SpeedView::setSamples);
    QObject::connect(&model.connection, &ConnectionViewModel::connectionStateChanged, speed,
        [speed](ConnectionState state) { speed->setConnected(state == ConnectionState::connected); });
    NetworkPage page(pageModel, speed);
    page.resize(500, 540);
    page.show();

    for (int cycle = 1; cycle <= cycles; ++cycle) {
        model.connection.connect(profile, password);
        waitFor(
            [&] {
                return model.connection.connectionState() == ConnectionState::connected
                    && valueOf(model.session.connectionData(), QStringLiteral("Local IP"))
                    == QStringLiteral("198.19.0.2");
            },
            "the session's details");
        model.connection.disconnect();
        waitFor(
            [&] {
                return model.connection.connectionState() == ConnectionState::disconnected
                    && !model.connection.isDisconnecting() && !model.session.session().isConnected();
            },
            "disconnected");
        if (cycle % step == 0) {
            const auto [whole, written] = privateKiB();
            const struct mallinfo2 heap = mallinfo2();
            std::printf("%d %lld %lld %zu %zu\n", cycle, whole, written, (heap.uordblks + heap.hblkhd) / 1024,
                (heap.arena + heap.hblkhd) / 1024);
            std::fflush(stdout);
        }
    }
    return 0;
}
