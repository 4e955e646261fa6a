#include "ZarvoClient/UI/Components/WrappedLabel.h"

#include <QApplication>

#include <functional>

#include <gtest/gtest.h>

using namespace zarvo;

namespace {

const QString words
    = QStringLiteral("Your administrator gives you a company name and an enrollment token. This computer "
                     "generates its own keys, and the private half never leaves it.");
constexpr int widths[] = { 90, 160, 320 };

// The same settings on a remembering label and on Qt's own.
void prepare(QLabel& label)
{
    label.setWordWrap(true);
    label.setText(words);
    label.setIndent(30);
    label.setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
}

std::vector<int> heights(const QLabel& label)
{
    std::vector<int> answers;
    for (const int width : widths)
        answers.push_back(label.heightForWidth(width));
    return answers;
}

} // namespace

// Every setting a label's height depends on, changed after the heights were asked for: the remembering label
// answers as Qt's own does afterwards, never with a height from before the change.
TEST(WrappedLabel, answersAsAPlainLabelAfterEveryChangeThatMovesTheHeight)
{
    QFont larger = QApplication::font();
    larger.setPointSizeF(larger.pointSizeF() * 2);
    const struct
    {
        const char* change;
        std::function<void(QLabel&)> apply;
    } cases[] = {
        { "text", [](QLabel& label) { label.setText(words + QStringLiteral(" ") + words); } },
        { "font", [&](QLabel& label) { label.setFont(larger); } },
        { "contents margins", [](QLabel& label) { label.setContentsMargins(0, 25, 0, 25); } },
        { "frame",
            [](QLabel& label) {
                label.setFrameStyle(QFrame::Box | QFrame::Plain);
                label.setLineWidth(12);
            } },
        { "margin", [](QLabel& label) { label.setMargin(20); } },
        { "indent", [](QLabel& label) { label.setIndent(70); } },
        { "alignment", [](QLabel& label) { label.setAlignment(Qt::AlignLeft | Qt::AlignTop); } },
        { "word wrap", [](QLabel& label) { label.setWordWrap(false); } },
        { "text format",
            [](QLabel& label) {
                label.setTextFormat(Qt::RichText);
                label.setText(QStringLiteral("<h1>") + words + QStringLiteral("</h1>"));
            } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.change);
        WrappedLabel remembering;
        QLabel plain;
        prepare(remembering);
        prepare(plain);
        ASSERT_EQ(heights(remembering), heights(plain));
        const std::vector<int> before = heights(plain);
        c.apply(remembering);
        c.apply(plain);
        ASSERT_NE(heights(plain), before) << "a change that moves no height shows nothing";
        EXPECT_EQ(heights(remembering), heights(plain));
    }
}
