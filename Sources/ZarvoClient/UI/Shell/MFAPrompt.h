#pragma once

#include "ZarvoClient/UI/Shell/SheetFrame.h"

class QLineEdit;
class QPushButton;

namespace zarvo {

// Asks for the authenticator app's six-digit code before a profile that needs it is connected. It connects
// nothing itself: the code goes out through `submitted`, and the caller closes the prompt.
class MFAPrompt final : public SheetFrame
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(MFAPrompt)

public:
    // `showsSetupLink`: the active account's enrolment image is stored, so it can be shown again.
    MFAPrompt(const QString& profileDisplayName, bool showsSetupLink, QWidget* parent = nullptr);

    QString code() const;
    QLineEdit* codeField() const { return m_field; }
    QPushButton* connectButton() const { return m_connect; }
    QPushButton* cancelButton() const { return m_cancel; }
    QPushButton* setupLink() const { return m_setup; }

signals:
    void submitted(const QString& code);
    void cancelled();
    void setupRequested();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void submitIfValid();

    QLineEdit* m_field;
    QPushButton* m_setup = nullptr;
    QPushButton* m_cancel;
    QPushButton* m_connect;
};

} // namespace zarvo
