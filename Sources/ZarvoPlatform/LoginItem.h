#pragma once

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
    // Both return the system's reason as text on failure.
    virtual std::expected<void, QString> registerApplication() = 0;
    virtual std::expected<void, QString> unregisterApplication() = 0;
};

// XDG autostart: an entry "zarvo-client.desktop" in $XDG_CONFIG_HOME/autostart (default ~/.config).
class XdgAutostartLoginItem final : public LoginItem
{
public:
    explicit XdgAutostartLoginItem(QString executablePath);

    LoginItemStatus status() const override;
    std::expected<void, QString> registerApplication() override;
    std::expected<void, QString> unregisterApplication() override;

    static QString entryPath();

private:
    QString m_executablePath;
};

} // namespace zarvo
