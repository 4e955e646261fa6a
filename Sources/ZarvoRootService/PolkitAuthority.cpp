#include "ZarvoRootService/PolkitAuthority.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QMap>
#include <QVariantMap>

#include <unistd.h>

namespace zarvo {

namespace {

// The unix-process subject of polkit's CheckAuthorization, (sa{sv}).
struct PolkitSubject
{
    QString kind;
    QVariantMap details;
};

QDBusArgument& operator<<(QDBusArgument& argument, const PolkitSubject& subject)
{
    argument.beginStructure();
    argument << subject.kind << subject.details;
    argument.endStructure();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, PolkitSubject& subject)
{
    argument.beginStructure();
    argument >> subject.kind >> subject.details;
    argument.endStructure();
    return argument;
}

// CheckAuthorizationFlags: the desktop's authentication agent may ask for a password.
constexpr uint allowUserInteraction = 1;
// Long enough for a person to type an administrator's password.
constexpr int polkitTimeLimitMs = 5 * 60 * 1000;

QDBusMessage authorityCall(const QString& method)
{
    return QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.PolicyKit1"),
        QStringLiteral("/org/freedesktop/PolicyKit1/Authority"), QStringLiteral("org.freedesktop.PolicyKit1.Authority"),
        method);
}

bool isAuthorised(const QDBusMessage& reply)
{
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() != 1)
        return false;
    const auto result = reply.arguments().constFirst().value<QDBusArgument>();
    if (result.currentSignature() != QLatin1String("(bba{ss})"))
        return false;
    bool authorised = false;
    bool challenge = false;
    QMap<QString, QString> details;
    result.beginStructure();
    result >> authorised >> challenge >> details;
    result.endStructure();
    return authorised;
}

} // namespace

} // namespace zarvo

Q_DECLARE_METATYPE(zarvo::PolkitSubject)

namespace zarvo {

PolkitAuthority::PolkitAuthority()
    : m_context(std::make_unique<QObject>())
{
    qDBusRegisterMetaType<PolkitSubject>();
    qDBusRegisterMetaType<QMap<QString, QString>>();
}

// Questions still waiting are cancelled: nobody is left to act on their answers.
PolkitAuthority::~PolkitAuthority()
{
    for (const Pending& pending : std::as_const(m_pending))
        cancel(pending.cancellationId);
}

AuthorityQuestions::Question PolkitAuthority::ask(const QString& action, const PeerIdentity& caller, Answer answer)
{
    const Question question = ++m_lastQuestion;
    QDBusConnection bus = QDBusConnection::systemBus();
    if (!bus.isConnected()) {
        QMetaObject::invokeMethod(
            m_context.get(), [answer = std::move(answer)] { answer(false); }, Qt::QueuedConnection);
        return question;
    }
    const PolkitSubject subject { QStringLiteral("unix-process"),
        { { QStringLiteral("pid"), QVariant::fromValue(static_cast<quint32>(caller.pid)) },
            { QStringLiteral("start-time"), QVariant::fromValue(static_cast<quint64>(caller.startTime)) },
            { QStringLiteral("uid"), QVariant::fromValue(static_cast<qint32>(caller.uid)) } } };
    // Unique among this service's questions and across its restarts.
    const QString cancellationId = QStringLiteral("zarvo-%1-%2").arg(::getpid()).arg(question);
    QDBusMessage message = authorityCall(QStringLiteral("CheckAuthorization"));
    message << QVariant::fromValue(subject) << action << QVariant::fromValue(QMap<QString, QString>())
            << allowUserInteraction << cancellationId;
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(message, polkitTimeLimitMs), m_context.get());
    m_pending.insert(question, { watcher, cancellationId, std::move(answer) });
    QObject::connect(
        watcher, &QDBusPendingCallWatcher::finished, m_context.get(), [this, question] { answered(question); });
    return question;
}

void PolkitAuthority::answered(Question question)
{
    const auto found = m_pending.find(question);
    if (found == m_pending.end())
        return;
    const Pending pending = std::move(*found);
    m_pending.erase(found);
    pending.watcher->deleteLater();
    const QDBusMessage reply = pending.watcher->reply();
    // Unanswered in time: polkit may still be asking someone, for nobody.
    if (reply.type() == QDBusMessage::ErrorMessage)
        cancel(pending.cancellationId);
    pending.answer(isAuthorised(reply));
}

void PolkitAuthority::withdraw(Question question)
{
    const auto found = m_pending.find(question);
    if (found == m_pending.end())
        return;
    cancel(found->cancellationId);
    delete found->watcher;
    m_pending.erase(found);
}

void PolkitAuthority::cancel(const QString& cancellationId)
{
    QDBusMessage message = authorityCall(QStringLiteral("CancelCheckAuthorization"));
    message << cancellationId;
    // Its answer tells nothing anyone needs.
    (void)QDBusConnection::systemBus().send(message);
}

} // namespace zarvo
