#pragma once

#include <QAbstractButton>

#include <functional>

namespace zarvo {

// The small close cross of banners, notification rows and toasts. The whole square takes clicks.
class DismissButton final : public QAbstractButton
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(DismissButton)

public:
    // `help` is the tooltip; `action` runs once per click.
    DismissButton(const QString& help, std::function<void()> action, QWidget* parent = nullptr);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace zarvo
