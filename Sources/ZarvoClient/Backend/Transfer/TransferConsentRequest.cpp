#include "ZarvoClient/Backend/Transfer/TransferConsentRequest.h"

#include "ZarvoClient/Core/Preferences.h"

#include <atomic>

namespace zarvo {

struct TransferConsentRequest::Answer
{
    std::atomic<bool> given { false };
    Respond respond;
    Withdraw withdraw;
};

TransferConsentRequest::TransferConsentRequest(
    QString sender, QString filename, qint64 size, bool external, Respond respond, Withdraw withdraw)
    : m_id(QUuid::createUuid())
    , m_sender(std::move(sender))
    , m_filename(std::move(filename))
    , m_size(size)
    , m_external(external)
    , m_answer(std::make_shared<Answer>())
{
    m_answer->respond = std::move(respond);
    m_answer->withdraw = std::move(withdraw);
}

void TransferConsentRequest::respond(bool accepted, const std::optional<QString>& folder) const
{
    if (m_answer->given.exchange(true))
        return;
    if (m_answer->respond)
        m_answer->respond(accepted, accepted ? folder : std::nullopt);
}

void TransferConsentRequest::withdraw() const
{
    if (m_answer->given.exchange(true))
        return;
    if (m_answer->withdraw)
        m_answer->withdraw();
}

TransferConsentPrompt TransferConsentRequest::prompt() const
{
    return { m_id, m_sender, m_filename, m_size, m_external, Preferences::transferSaveFolder() };
}

} // namespace zarvo
