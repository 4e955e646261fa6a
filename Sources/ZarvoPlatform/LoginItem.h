#pragma once

#include "ZarvoPlatform/LoginItemError.h"

#include <QString>

#include <expected>

namespace zarvo {

enum class LoginItemStatus { NotRegistered, Enabled, RequiresApproval, NotFound };

// Opens the application when the user logs in.
class LoginItem
{
public:
    virtual ~LoginItem() = default;
    // Asks the system every time; nothing is cached here.
    virtual LoginItemStatus status() const = 0;
    virtual std::expected<void, LoginItemError> registerApplication() = 0;
    virtual std::expected<void, LoginItemError> unregisterApplication() = 0;
};

// XDG autostart: an entry "zarvo-client.desktop" in $XDG_CONFIG_HOME/autostart (default ~/.config).
class XdgAutostartLoginItem final : public LoginItem
{
public:
    explicit XdgAutostartLoginItem(QString executablePath);

    LoginItemStatus status() const override;
    std::expected<void, LoginItemError> registerApplication() override;
    std::expected<void, LoginItemError> unregisterApplication() override;

    static QString entryPath();

private:
    QString m_executablePath;
};

} // namespace zarvo
