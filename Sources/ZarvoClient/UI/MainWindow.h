#pragma once

#include <QWidget>

namespace zarvo {

// The one fixed-size window of the client.
class MainWindow final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(MainWindow)

public:
    static constexpr int width = 500;
    static constexpr int height = 600;

    explicit MainWindow(QWidget* parent = nullptr);
};

} // namespace zarvo
