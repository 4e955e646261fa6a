#include "ZarvoClient/UI/Features/Assistant/OssiaChatView.h"

#include "ZarvoClient/UI/Components/Banner.h"
#include "ZarvoClient/UI/Components/Symbol.h"
#include "ZarvoClient/UI/Components/Theme.h"
#include "ZarvoClient/UI/Components/ViewParts.h"
#include "ZarvoClient/UI/Features/Assistant/OssiaConversationRules.h"
#include "ZarvoClient/UI/Features/Assistant/OssiaMark.h"
#include "ZarvoClient/UI/Features/Assistant/OssiaMarkdownText.h"
#include "ZarvoClient/UI/Features/Assistant/OssiaPictures.h"
#include "ZarvoClient/UI/Features/Assistant/OssiaWidget.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextBlock>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace zarvo {

namespace {

constexpr int bubbleInset = 9;
constexpr int bubbleGap = 40;
constexpr int maximumLines = 5;

QWidget* bubbleFrame(QWidget* content, const QColor& background, QWidget* parent)
{
    QWidget* frame = ViewParts::surface(parent, QStringLiteral("bubble"), 9, background);
    auto* layout = new QVBoxLayout(frame);
    layout->setContentsMargins(bubbleInset, bubbleInset, bubbleInset, bubbleInset);
    content->setParent(frame);
    layout->addWidget(content);
    return frame;
}

QColor userBubbleColour()
{
    QColor colour = Theme::accent();
    colour.setAlphaF(0.14);
    return colour;
}

} // namespace

OssiaChatView::OssiaChatView(OssiaWidget& widget, QWidget* parent)
    : QWidget(parent)
    , m_widget(widget)
{
    setObjectName(QStringLiteral("ossiaChat"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    m_header = makeHeader();
    column->addWidget(m_header);

    m_scroll = new QScrollArea(this);
    m_scroll->setObjectName(QStringLiteral("thread"));
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("threadContent"));
    m_thread = new QVBoxLayout(content);
    m_thread->setContentsMargins(12, 12, 12, 12);
    m_thread->setSpacing(9);
    m_thinking = ViewParts::text(QString(), 10, Theme::textSecondary(), content, QStringLiteral("thinking"));
    m_thinking->hide();
    m_thread->addWidget(m_thinking);
    m_thread->addStretch();
    m_scroll->setWidget(content);
    column->addWidget(m_scroll, 1);

    column->addWidget(ViewParts::divider(this));
    column->addWidget(makeComposer());

    connect(&m_widget, &OssiaWidget::scrollToMessage, this, [this] { m_scrollPending = true; });
    connect(&m_widget, &OssiaWidget::scrollToThinking, this, [this] { m_scrollPending = true; });
    // The new rows arrive with the next layout pass: the end is followed until the user scrolls.
    QScrollBar* bar = m_scroll->verticalScrollBar();
    connect(bar, &QScrollBar::rangeChanged, this, [this, bar](int, int maximum) {
        if (m_followEnd)
            bar->setValue(maximum);
    });
    connect(bar, &QScrollBar::actionTriggered, this, [this] { m_followEnd = false; });
    refresh();
}

QWidget* OssiaChatView::makeHeader()
{
    auto* header = new QWidget(this);
    header->setObjectName(QStringLiteral("ossiaHeader"));
    auto* column = new QVBoxLayout(header);
    column->setContentsMargins(0, 18, 0, 8);
    column->setSpacing(6);
    m_headerMark = new OssiaMark(m_widget.ossiaState(), 64, OssiaPictures::shared(), m_widget.reduceMotion(), header);
    column->addWidget(m_headerMark, 0, Qt::AlignHCenter);
    column->addWidget(ViewParts::text(QStringLiteral("OSSIA"), 12, Theme::textPrimary(), header,
                          QStringLiteral("title"), QFont::DemiBold),
        0, Qt::AlignHCenter);
    return header;
}

QWidget* OssiaChatView::makeComposer()
{
    QWidget* block = ViewParts::surface(this, QStringLiteral("composer"), 0);
    auto* column = new QVBoxLayout(block);
    column->setContentsMargins(10, 10, 10, 10);
    column->setSpacing(5);

    auto* row = new QHBoxLayout;
    row->setSpacing(7);
    m_field = new QPlainTextEdit(block);
    m_field->setObjectName(QStringLiteral("draft"));
    m_field->setFont(Theme::font(11));
    m_field->setTabChangesFocus(true);
    m_field->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff); // five lines show; more scroll with the caret
    m_field->installEventFilter(this);
    connect(m_field, &QPlainTextEdit::textChanged, this, [this] {
        fitComposer();
        m_widget.setDraft(m_field->toPlainText());
    });
    row->addWidget(m_field, 1);

    m_sendButton = ViewParts::symbolButton(
        QStringLiteral("arrow.up.circle.fill"), Theme::accent(), 17, block, QStringLiteral("send"), QString());
    connect(m_sendButton, &QToolButton::clicked, &m_widget, &OssiaWidget::send);
    row->addWidget(m_sendButton);
    column->addLayout(row);

    m_status = ViewParts::paragraph(QString(), 9, Theme::textTertiary(), block, QStringLiteral("status"));
    column->addWidget(m_status);
    fitComposer();
    return block;
}

bool OssiaChatView::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_field && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        const bool submit
            = (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && !(key->modifiers() & Qt::ShiftModifier);
        if (submit) {
            m_widget.send();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void OssiaChatView::fitComposer()
{
    const int lines = std::clamp(m_field->document()->lineCount(), 1, maximumLines);
    const int lineHeight = QFontMetrics(m_field->font()).lineSpacing();
    const QMargins margins = m_field->contentsMargins();
    m_field->setFixedHeight(
        lines * lineHeight + int(m_field->document()->documentMargin() * 2) + margins.top() + margins.bottom());
}

void OssiaChatView::refresh()
{
    const QList<OssiaMessage> messages = m_widget.messages();
    m_header->setVisible(!messages.isEmpty() || m_widget.busy());
    m_headerMark->setState(m_widget.ossiaState());

    refreshThread();
    refreshComposer();
    if (m_scrollPending) {
        m_scrollPending = false;
        m_followEnd = true;
        scrollToEnd();
    }
}

void OssiaChatView::refreshThread()
{
    const QList<OssiaMessage> messages = m_widget.messages();
    if (m_rowsConversation != m_widget.activeID()) {
        m_rowsConversation = m_widget.activeID();
        while (!m_rows.isEmpty())
            ViewParts::dropLater(m_rows.takeLast().widget);
    }
    while (m_rows.size() > messages.size())
        ViewParts::dropLater(m_rows.takeLast().widget);
    refreshEmptyState(messages.isEmpty() && !m_widget.busy());
    // The rows sit after the empty state's place.
    const int first = m_emptyState ? 1 : 0;
    for (qsizetype i = 0; i < messages.size(); ++i) {
        const OssiaMessage& message = messages.at(i);
        const bool isUser = message.role == QLatin1String("user");
        const QString text = isUser ? message.content : m_widget.visibleText(message);
        if (i < m_rows.size() && m_rows[i].isUser == isUser) {
            MessageRow& row = m_rows[i];
            if (row.text != text) {
                row.text = text;
                isUser ? row.userText->setText(text) : row.answer->setSource(text);
            }
            continue;
        }
        if (i < m_rows.size())
            ViewParts::dropLater(m_rows.takeAt(i).widget);
        m_rows.insert(i, messageRow(isUser, text));
        m_thread->insertWidget(first + int(i), m_rows[i].widget);
    }
    const bool thinking = m_widget.busy() && !m_widget.revealed();
    m_thinking->setText(thinking ? OssiaConversationRules::thinkingWords().value(m_widget.thinkingWord()) : QString());
    m_thinking->setVisible(thinking);
    refreshError(m_widget.errorText());
}

OssiaChatView::MessageRow OssiaChatView::messageRow(bool isUser, const QString& text)
{
    QWidget* content = m_thread->parentWidget();
    MessageRow made { new QWidget(content), isUser, text };
    made.widget->setObjectName(isUser ? QStringLiteral("userRow") : QStringLiteral("answerRow"));
    auto* line = new QHBoxLayout(made.widget);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(7);
    line->setAlignment(Qt::AlignTop);
    if (isUser) {
        made.userText = ViewParts::paragraph(text, 11, Theme::textPrimary(), nullptr, QStringLiteral("userText"));
        made.userText->setTextInteractionFlags(Qt::TextSelectableByMouse);
        line->addSpacing(bubbleGap);
        line->addStretch();
        line->addWidget(bubbleFrame(made.userText, userBubbleColour(), made.widget));
    } else {
        made.answer = new OssiaMarkdownText(text, 11);
        made.answer->setObjectName(QStringLiteral("answerText"));
        line->addWidget(bubbleFrame(made.answer, Theme::surface(), made.widget), 1);
        line->addSpacing(bubbleGap);
    }
    return made;
}

void OssiaChatView::refreshEmptyState(bool empty)
{
    if (!empty) {
        ViewParts::dropLater(std::exchange(m_emptyState, nullptr));
        return;
    }
    if (m_emptyState)
        return;
    // Made only while shown, so its mark moves only then.
    m_emptyState = new QWidget(m_thread->parentWidget());
    m_emptyState->setObjectName(QStringLiteral("emptyState"));
    auto* column = new QVBoxLayout(m_emptyState);
    column->setContentsMargins(0, 28, 0, 28);
    column->setSpacing(10);
    column->addWidget(new OssiaMark(OssiaState::idle, 104, m_emptyState), 0, Qt::AlignHCenter);
    QLabel* hint = ViewParts::paragraph(
        QStringLiteral("Ask about this computer — how much disk space is left, what is using memory, or what "
                       "your last protection scan found."),
        11, Theme::textSecondary(), m_emptyState, QStringLiteral("emptyText"));
    hint->setAlignment(Qt::AlignHCenter);
    column->addWidget(hint);
    m_thread->insertWidget(0, m_emptyState);
}

void OssiaChatView::refreshError(const QString& text)
{
    if (text == m_errorText)
        return;
    m_errorText = text;
    ViewParts::dropLater(std::exchange(m_error, nullptr));
    if (text.isEmpty())
        return;
    m_error = new Banner(Banner::Kind::error, text, {}, m_thread->parentWidget());
    // After the thinking row, before the closing stretch.
    m_thread->insertWidget(m_thread->count() - 1, m_error);
}

void OssiaChatView::refreshComposer()
{
    const std::optional<QString> blocked = m_widget.blockedReason();
    m_field->setPlaceholderText(m_widget.policy().modelOptions().isEmpty()
            ? QStringLiteral("No models available right now")
            : QStringLiteral("Ask OSSIA anything…"));
    m_field->setEnabled(!m_widget.busy() && !blocked);
    if (m_field->toPlainText() != m_widget.draft())
        m_field->setPlainText(m_widget.draft());
    m_sendButton->setEnabled(m_widget.sendEnabled());
    m_status->setText(blocked.value_or(m_widget.selectedLabel()));
    QPalette palette = m_status->palette();
    palette.setColor(QPalette::WindowText, blocked ? Theme::warning() : Theme::textTertiary());
    m_status->setPalette(palette);
}

void OssiaChatView::scrollToEnd()
{
    QScrollBar* bar = m_scroll->verticalScrollBar();
    bar->setValue(bar->maximum());
}

} // namespace zarvo
