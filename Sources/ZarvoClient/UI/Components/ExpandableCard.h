#pragma once

#include <QWidget>

#include <optional>

class QLabel;
class QVBoxLayout;
class QVariantAnimation;

namespace zarvo {

class SymbolView;

// A titled card whose header folds its content away. Closed when created; a card made with
// initiallyExpanded opens (without animation) each time it is shown.
class ExpandableCard final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ExpandableCard)

public:
    ExpandableCard(const QString& title, const std::optional<QString>& subtitle = std::nullopt,
        const std::optional<QString>& systemImage = std::nullopt, bool initiallyExpanded = false,
        QWidget* parent = nullptr);

    // Replaces the line under the title (or adds one to a card made without).
    void setSubtitle(const QString& subtitle);
    QString subtitle() const;

    // Adds a child to the content column (10 points apart, leading edge).
    void addContent(QWidget* child);

    bool isExpanded() const { return m_expanded; }
    // Flips the folded state with the 0.18 s animation, as a header click does.
    void toggle();
    // The chevron's current angle in degrees: 90 when open, 0 when closed, between while animating.
    qreal chevronAngle() const;

    // The fold animation lasts this long; 0 folds at once.
    void setAnimationDuration(int milliseconds) { m_animationDuration = milliseconds; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void setExpanded(bool expanded, bool animated);
    void showProgress(qreal progress);
    // Scrolls the page holding the card so the card shows, from its top, as far as the view allows.
    void bringIntoView();

    bool m_initiallyExpanded;
    bool m_expanded = false;
    // Opened by the person, not at creation: its content is brought into view as it grows.
    bool m_opening = false;
    int m_animationDuration = 180;
    QWidget* m_header;
    QLabel* m_subtitle;
    SymbolView* m_chevron;
    QWidget* m_content;
    QVBoxLayout* m_contentLayout;
    QVariantAnimation* m_fold;
};

} // namespace zarvo
