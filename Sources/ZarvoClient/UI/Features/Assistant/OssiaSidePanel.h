#pragma once

#include "ZarvoClient/Backend/Assistant/OssiaConversation.h"
#include "ZarvoClient/Backend/Management/OssiaPolicyRecord.h"
#include "ZarvoClient/UI/Features/Assistant/ConversationListModel.h"

#include <QWidget>

#include <optional>

class QVBoxLayout;

namespace zarvo {

class OssiaWidget;

// The 250-point panel over the chat's trailing edge: the model choice, the conversations with something
// asked in them (newest first) and the About section with the withdrawal.
class OssiaSidePanel final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(OssiaSidePanel)

public:
    static constexpr int width = 250;

    explicit OssiaSidePanel(OssiaWidget& widget, QWidget* parent = nullptr);

    // Rebuilds the sections when what they show has changed (not for every step of a typed-out answer, which
    // would close an open menu).
    void refresh();
    // The conversations the panel lists.
    const ConversationListModel& conversations() const { return m_conversations; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QWidget* modelSection();
    QWidget* conversationSection();
    QWidget* aboutSection();

    struct Shown
    {
        QList<OssiaConversation> conversations;
        QString activeID;
        OssiaPreferences preferences;
        OssiaPolicyRecord policy;
        bool operator==(const Shown&) const = default;
    };

    OssiaWidget& m_widget;
    ConversationListModel m_conversations;
    QVBoxLayout* m_sections;
    std::optional<Shown> m_shown;
};

} // namespace zarvo
