#pragma once

#include <QAbstractButton>

namespace zarvo {

// The small close cross of banners, notification rows and toasts. The whole square takes clicks;
// clicked() fires once per click.
class DismissButton final : public QAbstractButton
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(DismissButton)

public:
    // `help` is the tooltip.
    explicit DismissButton(const QString& help, QWidget* parent = nullptr);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace zarvo
