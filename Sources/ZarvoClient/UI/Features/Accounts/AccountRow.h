#pragma once

#include "ZarvoClient/Core/AccountRecord.h"
#include "ZarvoClient/UI/Features/Accounts/AccountListModel.h"

#include <QWidget>

class QToolButton;

namespace zarvo {

// One enrolled account: avatar, e-mail, company alias, the active mark and the menu with "Make active" and
// "Remove account…". A click outside the menu chooses the account.
class AccountRow final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(AccountRow)

public:
    explicit AccountRow(const AccountEntry& entry, QWidget* parent = nullptr);

    const AccountRecord& account() const { return m_account; }
    bool isActive() const { return m_active; }
    QToolButton* menuButton() const { return m_menuButton; }

signals:
    void chosen(const AccountRecord& account);
    void removalRequested(const AccountRecord& account);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    AccountRecord m_account;
    bool m_active;
    QToolButton* m_menuButton;
};

} // namespace zarvo
