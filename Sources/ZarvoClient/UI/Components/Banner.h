#pragma once

#include <QWidget>

#include <optional>

class QLabel;

namespace zarvo {

// A message strip of one of four kinds, full width, with an optional action button and an optional
// close cross. The banner never hides itself: removing it is the caller's business. Its text is read out by
// screen readers whenever it is shown.
class Banner final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(Banner)

public:
    enum class Kind { info, success, warning, error };

    struct Options
    {
        // Shows the close cross.
        bool dismissable = false;
        // The action button shows only when it has both a label and an action.
        std::optional<QString> actionLabel {};
        bool hasAction = false;
    };

    Banner(Kind kind, const QString& text, const Options& options, QWidget* parent = nullptr);

    Kind kind() const { return m_kind; }
    // The text, for a form that moves the focus to what stopped it.
    QLabel* message() const { return m_message; }

    static const QColor& colour(Kind kind);
    static QString symbolName(Kind kind);

signals:
    // The close cross was clicked; the banner stays until its owner removes it.
    void dismissed();
    // The action button was clicked.
    void actionTriggered();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Kind m_kind;
    QLabel* m_message;
};

} // namespace zarvo
