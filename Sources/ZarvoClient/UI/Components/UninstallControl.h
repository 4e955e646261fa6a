#pragma once

#include "ZarvoClient/Core/Uninstall.h"

#include <QMessageBox>
#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <optional>

class QLabel;
class QPushButton;

namespace zarvo {

// The one place where the user starts an uninstall: a button, a confirmation offering the two scopes, "Removing…"
// while it runs, and the problems when it did not finish. After a clean run the application quits, so there is no
// success state.
class UninstallControl final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(UninstallControl)

public:
    enum class Placement { settings, banner };

    UninstallControl(Placement placement, UninstallActions actions, QWidget* parent = nullptr);

    Placement placement() const { return m_placement; }
    bool isRemoving() const { return m_isRemoving; }
    const QStringList& problems() const { return m_problems; }
    // The confirmation while it is shown.
    QMessageBox* confirmation() const { return m_confirmation; }

    static QString confirmationMessage();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void confirm();
    void run(UninstallScope scope);
    void setRemoving(bool removing);
    void setProblems(const QStringList& problems);

    const Placement m_placement;
    const UninstallActions m_actions;
    bool m_isRemoving = false;
    QStringList m_problems;
    QPushButton* m_button;
    QLabel* m_problemText;
    QPointer<QMessageBox> m_confirmation;
};

} // namespace zarvo
