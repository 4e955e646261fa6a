#include "ZarvoClient/Backend/Assistant/OssiaPolicy.h"

#include "ZarvoClient/Backend/Management/ManagementFrames.h"
#include "ZarvoClient/Backend/Management/ServerSocket.h"
#include "ZarvoClient/Core/AppEvent.h"
#include "ZarvoClient/Core/AppPaths.h"
#include "ZarvoClient/Core/EventBus.h"
#include "ZarvoClient/Core/Log.h"
#include "ZarvoFoundation/Clock.h"
#include "ZarvoFoundation/Files.h"
#include "ZarvoFoundation/InstalledInstance.h"

#include <QJsonArray>
#include <QTimer>

#include <algorithm>

namespace zarvo {

namespace {

constexpr qint64 policySizeLimit = 1024 * 1024;
constexpr double refreshLead = 120;
constexpr double shortestRefresh = 30;
// A token may live for months, far beyond what one timer can wait, and the timer's clock stops while the
// computer sleeps: the refresh looks at the wall clock at least this often, so it is never more than this late.
constexpr std::chrono::milliseconds longestWait = std::chrono::minutes(1);

std::optional<QString> policyFile(const QString& company, const QString& email)
{
    const std::optional<QString> directory = AppPaths::accountKeyDirectory(company, email);
    if (!directory)
        return std::nullopt;
    return *directory + QStringLiteral("/ossia_policy.json");
}

std::optional<QString> optionalText(const QJsonObject& frame, const char* key)
{
    const QJsonValue value = frame.value(QLatin1String(key));
    return value.isString() ? std::optional(value.toString()) : std::nullopt;
}

QStringList capabilityList(const QJsonValue& value)
{
    QStringList capabilities;
    for (const QJsonValue& item : value.toArray()) {
        if (!item.isString())
            return {};
        capabilities.append(item.toString());
    }
    return capabilities;
}

QString labelOr(const QJsonObject& object, const QString& id)
{
    const QJsonValue label = object.value(QStringLiteral("label"));
    return label.isString() ? label.toString() : id;
}

QString usableId(const QJsonValue& value)
{
    return value.toObject().value(QStringLiteral("id")).toString();
}

} // namespace

// What a fired timer needs; the timer holds it weakly, so a timer that outlives the policy does nothing.
struct OssiaPolicy::Refresh
{
    ServerSocket& socket;
};

OssiaPolicy::OssiaPolicy(ServerSocket& socket)
    : m_socket(socket)
    , m_refresh(std::make_shared<Refresh>(Refresh { socket }))
    , m_longestWaitMs(longestWait.count())
{
}

OssiaPolicy::~OssiaPolicy()
{
    std::lock_guard guard(m_lock);
    cancelRefresh();
}

OssiaPolicy& OssiaPolicy::shared()
{
    return InstalledInstance<OssiaPolicy>::get();
}

void OssiaPolicy::apply(const QJsonObject& frame, const QString& company, const QString& email)
{
    if (company.isEmpty() || email.isEmpty()) {
        Log::client(QStringLiteral("No active identity — ignoring a OSSIA policy push."));
        return;
    }
    const OssiaPolicyRecord record = recordFromFrame(frame, m_socket.apiBase());
    // The file holds the bearer token, so it is the owner's alone from the first byte.
    if (const std::optional<QString> file = policyFile(company, email))
        Files::writeBytes(record.toJson(), *file, Files::ownerOnly);
    else
        Log::client(QStringLiteral("OSSIA policy not stored — the account's company or e-mail cannot name a folder."));
    {
        std::lock_guard guard(m_lock);
        if (record.enabled)
            scheduleRefresh(record.expiresAt);
        else
            cancelRefresh();
    }
    Log::client(
        QStringLiteral("OSSIA -> UI: enabled=") + (record.enabled ? QStringLiteral("true") : QStringLiteral("false")));
    EventBus::shared().publish(AppEvents::ossiaPolicy {
        record.enabled, record.server.value_or(QString()), record.enabled ? record.token : std::nullopt });
}

OssiaPolicyRecord OssiaPolicy::storedRecord() const
{
    const ServerSocket::Account account = m_socket.connectedAccount();
    return readRecord(account.companyName, account.email);
}

OssiaPolicyRecord OssiaPolicy::readRecord(const QString& company, const QString& email)
{
    if (company.isEmpty() || email.isEmpty())
        return OssiaPolicyRecord::disabled();
    const std::optional<QString> file = policyFile(company, email);
    if (!file)
        return OssiaPolicyRecord::disabled();
    const std::expected<QByteArray, Files::ReadError> bytes = Files::readBytes(*file, policySizeLimit);
    if (!bytes)
        return OssiaPolicyRecord::disabled();
    return OssiaPolicyRecord::fromJson(*bytes).value_or(OssiaPolicyRecord::disabled());
}

OssiaPolicyRecord OssiaPolicy::recordFromFrame(const QJsonObject& frame, const QString& server)
{
    OssiaPolicyRecord record;
    record.enabled = frame.value(QStringLiteral("enabled")).toBool(false);
    record.capabilities = capabilityList(frame.value(QStringLiteral("capabilities")));
    record.token = optionalText(frame, "token");
    if (const QJsonValue expiresAt = frame.value(QStringLiteral("expires_at")); expiresAt.isDouble())
        record.expiresAt = expiresAt.toDouble();
    record.server = server;
    record.connections = parseConnections(frame.value(QStringLiteral("connections")));
    record.defaultConnectionID = optionalText(frame, "default_connection_id");
    record.defaultModelID = optionalText(frame, "default_model_id");
    record.ossiaVersion = optionalText(frame, "ossia_version");
    return record;
}

std::optional<QList<OssiaConnection>> OssiaPolicy::parseConnections(const QJsonValue& value)
{
    if (!value.isArray())
        return std::nullopt;
    const QJsonArray elements = value.toArray();
    for (const QJsonValue& element : elements) {
        if (!element.isObject())
            return std::nullopt;
    }
    QList<OssiaConnection> connections;
    for (const QJsonValue& element : elements) {
        const QString id = usableId(element);
        if (id.isEmpty())
            continue;
        const QJsonObject object = element.toObject();
        OssiaConnection connection { id, labelOr(object, id), {} };
        const QJsonValue models = object.value(QStringLiteral("models"));
        const QJsonArray modelList = models.toArray();
        const bool allObjects
            = std::all_of(modelList.begin(), modelList.end(), [](const QJsonValue& model) { return model.isObject(); });
        if (models.isArray() && allObjects) {
            for (const QJsonValue& model : modelList) {
                const QString modelId = usableId(model);
                if (!modelId.isEmpty())
                    connection.models.append({ modelId, labelOr(model.toObject(), modelId) });
            }
        }
        connections.append(connection);
    }
    return connections;
}

std::optional<double> OssiaPolicy::refreshDelay(std::optional<double> expiresAt, double now)
{
    if (!expiresAt)
        return std::nullopt;
    return std::max(*expiresAt - now - refreshLead, shortestRefresh);
}

void OssiaPolicy::setLongestWaitForTesting(std::chrono::milliseconds wait)
{
    m_longestWaitMs = wait.count();
}

void OssiaPolicy::scheduleRefresh(std::optional<double> expiresAt)
{
    cancelRefresh();
    const qint64 now = Clock::nowMs();
    const std::optional<double> delay = refreshDelay(expiresAt, double(now) / 1000.0);
    if (!delay)
        return;
    // However far off the expiry, the due time stays one the clock can reach (some 285,000 years on).
    const qint64 due = qint64(std::min(double(now) + *delay * 1000.0, 9.0e15));
    auto* timer = new QTimer;
    timer->setSingleShot(true);
    auto armed = std::make_shared<std::atomic<bool>>(true);
    const qint64 longest = m_longestWaitMs.load();
    // Waits at most `longest` at a time until the wall clock reaches the due time.
    const auto waitOrSend = [timer, armed, due, longest, refresh = std::weak_ptr<Refresh>(m_refresh)] {
        if (!armed->load())
            return;
        if (const qint64 left = due - Clock::nowMs(); left > 0) {
            timer->start(std::chrono::milliseconds(std::min(left, longest)));
            return;
        }
        if (!armed->exchange(false))
            return;
        const std::shared_ptr<Refresh> alive = refresh.lock();
        if (alive && !alive->socket.send(ManagementFrames::assistantPolicyRequest()))
            Log::client(QStringLiteral("Could not request a OSSIA policy refresh — not connected."));
    };
    QObject::connect(timer, &QTimer::timeout, timer, waitOrSend);
    timer->start(std::chrono::milliseconds(std::min(due - now, longest)));
    m_refreshTimer = timer;
    m_refreshArmed = armed;
}

void OssiaPolicy::cancelRefresh()
{
    if (!m_refreshTimer)
        return;
    m_refreshArmed->store(false);
    QTimer* timer = std::exchange(m_refreshTimer, nullptr);
    m_refreshArmed.reset();
    // A timer is stopped on its own thread; deleting it there stops it.
    QMetaObject::invokeMethod(
        timer, [timer] { delete timer; }, Qt::QueuedConnection);
}

} // namespace zarvo
