#pragma once

#include <QWidget>

class QVBoxLayout;

namespace zarvo {

// The frame of the two-factor sheets: a column of fixed width on the surface colour. Escape asks to close
// it through escapePressed(); the sheet decides what closing means.
class SheetFrame : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SheetFrame)

public:
    SheetFrame(int width, int margin, int spacing, QWidget* parent = nullptr);

signals:
    void escapePressed();

protected:
    QVBoxLayout* column() const { return m_column; }
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    QVBoxLayout* m_column;
};

} // namespace zarvo
