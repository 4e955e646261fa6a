#pragma once

#include <QWidget>

#include <optional>

namespace zarvo {

// A message strip of one of four kinds, full width, with an optional action button and an optional
// close cross. The banner never hides itself: removing it is the caller's business.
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
};

} // namespace zarvo
