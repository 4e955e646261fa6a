#pragma once

#include <QWidget>

#include <functional>
#include <optional>

namespace zarvo {

// A message strip of one of four kinds, full width, with an optional action button (shown only when both
// its label and its action are given) and an optional close cross (shown when onDismiss is given).
// The banner never hides itself: removing it is the caller's business.
class Banner final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(Banner)

public:
    enum class Kind { info, success, warning, error };

    Banner(Kind kind, const QString& text, std::function<void()> onDismiss = {},
        const std::optional<QString>& actionLabel = std::nullopt, std::function<void()> action = {},
        QWidget* parent = nullptr);

    Kind kind() const { return m_kind; }

    static const QColor& colour(Kind kind);
    static QString symbolName(Kind kind);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Kind m_kind;
};

} // namespace zarvo
