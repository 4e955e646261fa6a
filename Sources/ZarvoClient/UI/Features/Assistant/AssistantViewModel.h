#pragma once

#include "ZarvoClient/Core/AppEvent.h"
#include "ZarvoClient/UI/Features/Assistant/AssistantServices.h"
#include "ZarvoClient/UI/Features/PropertyUpdate.h"
#include "ZarvoFoundation/SerialQueue.h"

#include <QObject>

namespace zarvo {

// The assistant as the views show it: whether the organisation's policy enables it, whether any policy
// came at all, a stamp moved by every policy so the assistant reloads the stored one, and whether its mark
// moves. Lives on the GUI thread; the desktop's setting is read on its own queue.
class AssistantViewModel final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(AssistantViewModel)

    Q_PROPERTY(bool ossiaEnabled READ ossiaEnabled NOTIFY ossiaEnabledChanged)
    Q_PROPERTY(bool ossiaEverGranted READ ossiaEverGranted NOTIFY ossiaEverGrantedChanged)
    Q_PROPERTY(qint64 ossiaPolicyStamp READ ossiaPolicyStamp NOTIFY ossiaPolicyStampChanged)
    Q_PROPERTY(bool reduceMotion READ reduceMotion NOTIFY reduceMotionChanged)

public:
    // `services` must outlive this. Reduced motion is ZARVO_REDUCE_MOTION's choice when it makes one;
    // otherwise the desktop is asked at the first policy or the first read, and the mark moves until it
    // answered.
    explicit AssistantViewModel(AssistantServices& services, QObject* parent = nullptr);
    ~AssistantViewModel() override;

    bool ossiaEnabled() const { return m_ossiaEnabled; }
    bool ossiaEverGranted() const { return m_ossiaEverGranted; }
    qint64 ossiaPolicyStamp() const { return m_ossiaPolicyStamp; }
    bool reduceMotion();

    // Applies the assistant's policy events; the others change nothing.
    void handle(const AppEvent& event);

signals:
    void ossiaEnabledChanged();
    void ossiaEverGrantedChanged();
    void ossiaPolicyStampChanged();
    void reduceMotionChanged();

private:
    template <typename T> void update(T& field, const T& value, void (AssistantViewModel::*changed)())
    {
        updateProperty(*this, field, value, changed);
    }

    void askDesktop();

    AssistantServices& m_services;
    bool m_ossiaEnabled = false;
    bool m_ossiaEverGranted = false;
    qint64 m_ossiaPolicyStamp = 0;
    bool m_reduceMotion = false;
    bool m_desktopAsked = false;
    // Last: its jobs finish before anything above goes.
    SerialQueue m_queue { "AssistantViewModel" };
};

} // namespace zarvo
