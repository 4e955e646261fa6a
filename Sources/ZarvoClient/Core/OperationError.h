#pragma once

#include <QString>

namespace zarvo {

// A failure reported as a short snake_case token (helper refusals, endpoint-protection results).
class OperationError final
{
public:
    OperationError(QString token)
        : m_token(std::move(token))
    {
    }
    OperationError(const char* token)
        : m_token(QString::fromUtf8(token))
    {
    }

    const QString& token() const { return m_token; }
    QString description() const { return message(m_token); }
    bool operator==(const OperationError&) const = default;

    // The user text of a known token (exact match, case included); any other token is its own text.
    static QString message(const QString& token);

private:
    QString m_token;
};

} // namespace zarvo
