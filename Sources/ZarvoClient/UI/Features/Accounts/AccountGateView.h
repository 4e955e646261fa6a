#pragma once

#include "ZarvoClient/Core/AccountRecord.h"
#include "ZarvoClient/UI/Features/Accounts/AccountError.h"
#include "ZarvoClient/UI/Features/Accounts/AccountListModel.h"

#include <QWidget>

class QLabel;
class QPushButton;
class QStackedWidget;
class QVBoxLayout;

namespace zarvo {

class AccountRow;
class AccountsViewModel;
class EnrollmentForm;

// The page through which the user reaches the application: a header with "Enter", the enrolled accounts (or the
// enrolment form when there are none or the user asked for it) and the uninstall control at the foot. Every
// change of account goes through the view-model.
class AccountGateView final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(AccountGateView)

public:
    // Made by the shell and handed in, as this page sits below it; any may be missing.
    struct Parts
    {
        QWidget* brandLogo = nullptr;
        // Drags the window through the header; the header's content sits on it.
        QWidget* dragArea = nullptr;
        QWidget* uninstallControl = nullptr;
    };

    AccountGateView(AccountsViewModel& accounts, Parts parts, QWidget* parent = nullptr);

    bool isRegistering() const { return m_isRegistering; }
    bool showsList() const;
    EnrollmentForm* form() const { return m_form; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    QWidget* makeHeader(Parts& parts);
    // The account list's content, made when the list shows and dropped while another screen covers the gate.
    void fillList();
    void releaseList();
    // m_list takes the place of `old` in the body.
    void replaceList(QWidget* old);
    // Another screen shows in the window instead of the gate.
    bool isCovered() const { return window()->isVisible() && !isVisible(); }
    // Hidden on purpose, as a gate that was dropped and waits to be deleted: it shows nothing until shown again.
    bool isPutAway() const { return isHidden() && testAttribute(Qt::WA_WState_ExplicitShowHide); }
    void keepFootLast();
    void setRegistering(bool registering);
    void confirmRemoval(const AccountRecord& account);
    void refreshHeader();
    void refreshBody();
    void refreshStatus();
    // Where the keyboard starts on what the page shows.
    void placeFocus();
    AccountRow* makeRow(const AccountEntry& entry);
    // Rows wait, the others dimmed, while an account switch runs.
    void showSwitching(AccountRow& row) const;
    void refreshRowStates();

    AccountsViewModel& m_accounts;
    bool m_isRegistering = false;
    bool m_enterUsable = false;
    QPushButton* m_enter = nullptr;
    QStackedWidget* m_body = nullptr;
    QWidget* m_list = nullptr;
    QWidget* m_uninstall = nullptr;
    QWidget* m_status = nullptr;
    QLabel* m_statusText = nullptr;
    QVBoxLayout* m_errorSlot = nullptr;
    std::optional<AccountError> m_shownError;
    QVBoxLayout* m_rows = nullptr;
    QWidget* m_formScroll = nullptr;
    EnrollmentForm* m_form = nullptr;
};

} // namespace zarvo
