#pragma once

#include "ZarvoClient/Core/TransferConsentPrompt.h"

#include <QString>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>

namespace zarvo {

// An incoming file waiting for the user's consent. Copies share one answer: only the first call of
// respond() or withdraw(), on any copy and from any thread, reaches the producer; later calls do nothing.
class TransferConsentRequest final
{
public:
    // folder: where to save the file; absent when declined.
    using Respond = std::function<void(bool accepted, const std::optional<QString>& folder)>;
    using Withdraw = std::function<void()>;

    TransferConsentRequest(
        QString sender, QString filename, qint64 size, bool external, Respond respond, Withdraw withdraw);

    const QUuid& id() const { return m_id; }
    const QString& sender() const { return m_sender; }
    const QString& filename() const { return m_filename; }
    qint64 size() const { return m_size; }
    bool external() const { return m_external; }
    // What the consent event carries to the views.
    // Reads the user's save folder: not on the GUI thread.
    TransferConsentPrompt prompt() const;

    void respond(bool accepted, const std::optional<QString>& folder) const;
    void withdraw() const;

private:
    struct Answer;

    QUuid m_id;
    QString m_sender;
    QString m_filename;
    qint64 m_size;
    bool m_external;
    std::shared_ptr<Answer> m_answer;
};

} // namespace zarvo
