#include "ZarvoClient/UI/Components/WrappedLabel.h"

#include <algorithm>

namespace zarvo {

WrappedLabel::WrappedLabel(QWidget* parent)
    : QLabel(parent)
{
    setWordWrap(true);
}

int WrappedLabel::heightForWidth(int width) const
{
    const Inputs inputs = currentInputs();
    if (inputs != m_inputs) {
        m_inputs = inputs;
        m_answerCount = 0;
    }
    const auto known = std::find_if(m_answers.begin(), m_answers.begin() + m_answerCount,
        [width](const Answer& answer) { return answer.width == width; });
    if (known != m_answers.begin() + m_answerCount)
        return known->height;
    const int height = QLabel::heightForWidth(width);
    m_answers[m_nextAnswer] = { width, height };
    m_nextAnswer = (m_nextAnswer + 1) % m_answers.size();
    m_answerCount = std::min(m_answerCount + 1, m_answers.size());
    return height;
}

WrappedLabel::Inputs WrappedLabel::currentInputs() const
{
    return { text(), font(), contentsMargins(), frameWidth(), margin(), indent(), alignment(), wordWrap(), textFormat(),
        layoutDirection(), logicalDpiY() };
}

} // namespace zarvo
