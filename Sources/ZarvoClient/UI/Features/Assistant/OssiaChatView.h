#pragma once

#include <QWidget>

#include <QList>
#include <QString>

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
    // A message's row as shown: kept while its message stays, its text updated in place.
    struct MessageRow
    {
        QWidget* widget = nullptr;
        bool isUser = false;
        QString text;
        QLabel* userText = nullptr;
        OssiaMarkdownText* answer = nullptr;
    };

    QWidget* makeHeader();
    QWidget* makeComposer();
    // Brings the thread up to date: rows come and go with their messages, the rest changes in place.
    void refreshThread();
    MessageRow messageRow(bool isUser, const QString& text);
    void refreshEmptyState(bool empty);
    void refreshError(const QString& text);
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
    QWidget* m_emptyState = nullptr;
    QString m_rowsConversation;
    QList<MessageRow> m_rows;
    QLabel* m_thinking = nullptr;
    QWidget* m_error = nullptr;
    QString m_errorText;
    bool m_scrollPending = false;
    bool m_followEnd = false;
};

} // namespace zarvo
