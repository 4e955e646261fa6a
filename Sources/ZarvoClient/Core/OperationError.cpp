#include "ZarvoClient/Core/OperationError.h"

#include "ZarvoHelperProtocol/HelperError.h"

#include <array>

namespace zarvo {

namespace {

struct OperationRow
{
    OperationError::Code code;
    const char* word; // shown when there is no text
    const char* text;
};

constexpr std::array<OperationRow, 12> operationRows { {
    { OperationError::Code::notFound, "not_found", "That item no longer exists." },
    { OperationError::Code::notInstalled, "not_installed", "That component is not installed on this computer." },
    { OperationError::Code::trustFull, "trust_full", "The safe list is full. Remove an entry before adding another." },
    { OperationError::Code::badRequest, "bad_request", "That action is not valid here." },
    { OperationError::Code::addressNotFound, "address_not_found",
        "The agent's configuration has no manager address to update." },
    { OperationError::Code::rulesUnavailable, "rules_unavailable",
        "The protection rules are not available right now." },
    { OperationError::Code::downloadFailed, "download_failed", nullptr },
    { OperationError::Code::scanRunning, "scan_running", "Scan already running." },
    { OperationError::Code::quarantineListUnreadable, "quarantine_list_unreadable",
        "The quarantine list could not be read or set aside, so nothing was changed." },
    { OperationError::Code::quarantineListNotSaved, "quarantine_list_not_saved",
        "The quarantine list could not be saved, so nothing was changed." },
    { OperationError::Code::fileChangedSinceFlagged, "file_changed",
        "The file changed after it was flagged. Scan it again before trusting it." },
    { OperationError::Code::trustListNotSaved, "trust_list_not_saved", "The safe list could not be saved." },
} };

} // namespace

OperationError::OperationError(Refusal refusal)
    : m_code(Code::refused)
    , m_refusal(refusal)
{
}

OperationError::OperationError(Code code, QString detail)
    : m_code(code)
    , m_detail(std::move(detail))
{
}

OperationError OperationError::fromHelper(const HelperError& error)
{
    if (error.kind() != HelperError::Kind::refused)
        return { Code::failed, error.description() };
    if (const std::optional<Refusal> refusal = error.refusal())
        return *refusal;
    return { Code::failed, error.word() };
}

QString OperationError::description() const
{
    if (m_refusal) {
        const QString word = Refusals::word(*m_refusal);
        return Refusals::text(word).value_or(word);
    }
    for (const OperationRow& row : operationRows)
        if (row.code == m_code)
            return QString::fromUtf8(row.text ? row.text : row.word);
    return m_detail;
}

} // namespace zarvo
