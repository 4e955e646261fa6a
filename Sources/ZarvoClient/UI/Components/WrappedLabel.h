#pragma once

#include <QLabel>

#include <array>

namespace zarvo {

// A label of wrapped text that remembers its height at the last few widths. While a view is built and shown its
// layouts ask each label for its height at a width dozens of times (Qt keeps the answer to one of the two
// questions a box layout asks, and forgets it at every change nearby), and every answer lays the whole text out
// and shapes it again. An answer is reused only while everything it depends on is unchanged.
class WrappedLabel final : public QLabel
{
public:
    explicit WrappedLabel(QWidget* parent = nullptr);

    int heightForWidth(int width) const override;

private:
    struct Inputs
    {
        QString text;
        QFont font;
        QMargins margins;
        int frameWidth = 0;
        int margin = 0;
        int indent = 0;
        Qt::Alignment alignment;
        bool wordWrap = false;
        Qt::TextFormat format = Qt::AutoText;
        Qt::LayoutDirection direction = Qt::LeftToRight;
        int dpi = 0;
        bool operator==(const Inputs&) const = default;
    };
    struct Answer
    {
        int width = 0;
        int height = 0;
    };

    Inputs currentInputs() const;

    mutable Inputs m_inputs;
    mutable std::array<Answer, 4> m_answers {};
    mutable size_t m_answerCount = 0;
    mutable size_t m_nextAnswer = 0;
};

} // namespace zarvo
