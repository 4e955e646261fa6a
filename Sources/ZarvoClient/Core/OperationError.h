#pragma once

#include "ZarvoHelperProtocol/Refusal.h"

#include <QString>

#include <optional>

namespace zarvo {

class HelperError;

// Why an endpoint-protection action failed: a root service's refusal (its text from the one table in
// Refusal), one of the client's own results, or a failure already put in words.
class OperationError final
{
public:
    enum class Code {
        refused, // refusal() says which
        notFound,
        notInstalled,
        trustFull,
        badRequest,
        addressNotFound,
        rulesUnavailable,
        downloadFailed,
        scanRunning,
        quarantineListUnreadable,
        quarantineListNotSaved,
        fileChangedSinceFlagged,
        trustListNotSaved,
        failed, // detail() is the text
    };

    OperationError(Refusal refusal);
    OperationError(Code code, QString detail = {});
    // A failed helper call: the refusal it names; a refusal outside the table or any other failure keeps its
    // word or its description.
    static OperationError fromHelper(const HelperError& error);

    Code code() const { return m_code; }
    std::optional<Refusal> refusal() const { return m_refusal; }
    const QString& detail() const { return m_detail; }
    QString description() const;
    bool operator==(const OperationError&) const = default;

private:
    Code m_code;
    std::optional<Refusal> m_refusal;
    QString m_detail;
};

} // namespace zarvo
