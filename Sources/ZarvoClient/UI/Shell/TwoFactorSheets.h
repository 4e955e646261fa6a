#pragma once

#include "ZarvoClient/UI/Shell/MFAPrompt.h"
#include "ZarvoClient/UI/Shell/TOTPSetupSheet.h"

#include <QObject>
#include <QPointer>

class QWidget;

namespace zarvo {

class AppModel;

// Shows the one-time-code prompt while the model names a profile for it and the enrolment sheet while the
// model holds an enrolment image, each as a window-modal sheet over `host`'s window, and writes the user's
// answer back to the model. GUI thread only.
class TwoFactorSheets final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TwoFactorSheets)

public:
    // The model and the host must outlive this.
    TwoFactorSheets(AppModel& model, QWidget& host, QObject* parent = nullptr);
    ~TwoFactorSheets() override;

    MFAPrompt* prompt() const { return m_prompt; }
    TOTPSetupSheet* setupSheet() const { return m_setup; }

private:
    void followPrompt();
    void followSetupImage();

    AppModel& m_model;
    QWidget& m_host;
    QPointer<MFAPrompt> m_prompt;
    QPointer<TOTPSetupSheet> m_setup;
};

} // namespace zarvo
