#pragma once

#include <QString>

#include <mutex>
#include <optional>

namespace zarvo {

// The connection status of one profile as the user last saw it.
struct VPNStatusRecord
{
    QString user; // the profile's key
    QString email;
    QString companyid;
    QString licenseid;
    QString connection; // upper case; "ERROR..." or "INVALID" mark a failed state
    std::optional<QString> issueMessage;

    bool operator==(const VPNStatusRecord&) const = default;
};

class VPNStatusStore final
{
public:
    static VPNStatusStore& shared();
    VPNStatusStore() = default;
    VPNStatusStore(const VPNStatusStore&) = delete;
    VPNStatusStore& operator=(const VPNStatusStore&) = delete;

    std::optional<VPNStatusRecord> current() const;
    void setCurrent(const std::optional<VPNStatusRecord>& record);

    // Changes the stored record, never creates one. For the issue message: nullopt leaves it,
    // an inner nullopt clears it, a string replaces it. Returns the record as stored.
    std::optional<VPNStatusRecord> update(
        const std::optional<QString>& connection, const std::optional<std::optional<QString>>& issueMessage);

private:
    mutable std::mutex m_lock;
    std::optional<VPNStatusRecord> m_record;
};

} // namespace zarvo
