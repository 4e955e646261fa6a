#pragma once

#include <QWidget>

class QLabel;
class QMenu;
class QAbstractButton;
class QToolButton;

namespace zarvo {

class ConnectionViewModel;
class SymbolView;

// Whose VPN this is (the active account's company and e-mail), the gateway menu and, when the profile
// needs it, the button that opens the two-factor set-up sheet.
class ProfileHeader final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ProfileHeader)

public:
    explicit ProfileHeader(ConnectionViewModel& connection, QWidget* parent = nullptr);

private:
    void refresh();

    ConnectionViewModel& m_connection;
    QWidget* m_avatar;
    QLabel* m_company;
    QLabel* m_email;
    QAbstractButton* m_gateway;
    QLabel* m_gatewayName;
    SymbolView* m_chevron;
    QMenu* m_gatewayMenu;
    QToolButton* m_twoFactor;
};

} // namespace zarvo
