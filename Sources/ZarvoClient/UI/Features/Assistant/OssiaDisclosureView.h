#pragma once

#include <QScrollArea>

namespace zarvo {

class OssiaWidget;

// What the user agrees to before the first question: the five points, "No thanks" and "I understand".
class OssiaDisclosureView final : public QScrollArea
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(OssiaDisclosureView)

public:
    explicit OssiaDisclosureView(OssiaWidget& widget, QWidget* parent = nullptr);
};

} // namespace zarvo
