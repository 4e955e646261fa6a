#pragma once

#include <QWidget>

#include <optional>

class QLabel;
class QPlainTextEdit;
class QScrollArea;
class QToolButton;
class QVBoxLayout;

namespace zarvo {

class OssiaMark;
class OssiaMarkdownText;
class OssiaWidget;

// The conversation column: the header with the mark, the thread of bubbles with the thinking row and the
// error banner, and the composer with its status line.
class OssiaChatView final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(OssiaChatView)

public:
    explicit OssiaChatView(OssiaWidget& widget, QWidget* parent = nullptr);

    void refresh();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct ThreadKey
    {
        QString conversationID;
        qsizetype messages = 0;
        bool thinking = false;
        int thinkingWord = 0;
        QString errorText;
        bool operator==(const ThreadKey&) const = default;
    };

    QWidget* makeHeader();
    QWidget* makeComposer();
    void rebuildThread();
    void refreshComposer();
    void fitComposer();
    // Brings the thread's end into view once the layout has placed the new rows.
    void scrollToEnd();

    OssiaWidget& m_widget;
    QWidget* m_header = nullptr;
    OssiaMark* m_headerMark = nullptr;
    QScrollArea* m_scroll = nullptr;
    QVBoxLayout* m_thread = nullptr;
    QPlainTextEdit* m_field = nullptr;
    QToolButton* m_sendButton = nullptr;
    QLabel* m_status = nullptr;
    std::optional<ThreadKey> m_shown;
    // The newest answer's text, updated in place while it is typed out.
    OssiaMarkdownText* m_lastAnswer = nullptr;
    bool m_scrollPending = false;
    bool m_followEnd = false;
};

} // namespace zarvo
