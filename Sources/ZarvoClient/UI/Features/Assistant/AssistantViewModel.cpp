#include "ZarvoClient/UI/Features/Assistant/AssistantViewModel.h"

#include "ZarvoClient/UI/Features/Assistant/OssiaMarkPose.h"
#include "ZarvoFoundation/MainThread.h"

#include <QPointer>

namespace zarvo {

AssistantViewModel::AssistantViewModel(AssistantServices& services, QObject* parent)
    : QObject(parent)
    , m_services(services)
{
    std::optional<QString> environment;
    if (qEnvironmentVariableIsSet("ZARVO_REDUCE_MOTION"))
        environment = qEnvironmentVariable("ZARVO_REDUCE_MOTION");
    if (const auto choice = ossiaReduceMotionChoice(environment)) {
        m_reduceMotion = *choice;
        m_desktopAsked = true;
    }
}

bool AssistantViewModel::reduceMotion()
{
    // Asked when first wanted rather than at start-up: the answer costs a tool's run.
    askDesktop();
    return m_reduceMotion;
}

void AssistantViewModel::askDesktop()
{
    if (m_desktopAsked)
        return;
    m_desktopAsked = true;
    // The desktop's answer comes from a tool, which must not hold the GUI thread.
    m_queue.async([&services = m_services, self = QPointer(this)] {
        const std::optional<bool> animations = services.desktopAnimations();
        runOnMainThread([self, animations] {
            if (self)
                self->update(self->m_reduceMotion, ossiaReduceMotion(std::nullopt, animations),
                    &AssistantViewModel::reduceMotionChanged);
        });
    });
}

AssistantViewModel::~AssistantViewModel() = default;

void AssistantViewModel::handle(const AppEvent& event)
{
    const auto* policy = std::get_if<AppEvents::ossiaPolicy>(&event);
    if (!policy)
        return;
    // The assistant's window can open from now on.
    askDesktop();
    update(m_ossiaEnabled, policy->enabled, &AssistantViewModel::ossiaEnabledChanged);
    update(m_ossiaPolicyStamp,
        static_cast<qint64>(static_cast<quint64>(m_ossiaPolicyStamp) + 1), // wraps at the limit
        &AssistantViewModel::ossiaPolicyStampChanged);
    update(m_ossiaEverGranted, true, &AssistantViewModel::ossiaEverGrantedChanged);
}

} // namespace zarvo
