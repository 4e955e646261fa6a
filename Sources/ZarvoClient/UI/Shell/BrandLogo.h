#pragma once

#include <QColor>
#include <QWidget>

namespace zarvo {

// The product wordmark: the emblem and the lettering, fitted into the widget at 102 : 21. Takes no clicks,
// so a drag area under it moves the window.
class BrandLogo final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(BrandLogo)

public:
    static const QColor& markColor();

    explicit BrandLogo(QWidget* parent = nullptr);

    QSize sizeHint() const override;
};

} // namespace zarvo
