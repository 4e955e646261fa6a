#pragma once

#include <QColor>
#include <QList>
#include <QPointer>
#include <QPushButton>
#include <QString>
#include <QWidget>

#include <optional>

class QPushButton;

namespace zarvo {

// The one frame of every transfer dialog: a dimmed backdrop over the whole parent and a 340-point card
// with a tinted badge, an upper-case kicker, the title, an optional file-name box, free content and the
// buttons at the bottom right. Knows nothing of transfers; its owner decides when it is shown.
class TransferModal final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TransferModal)

public:
    enum class Kind { incoming, pending, success, error };

    static QString symbol(Kind kind);
    static const QColor& tint(Kind kind);

    enum class ButtonStyle { bordered, prominent, destructive };
    // A small button of the modal's look.
    static QPushButton* button(const QString& text, const QString& objectName, ButtonStyle style);

    // Takes the content (may be null) and the actions, left to right.
    TransferModal(Kind kind, const QString& kicker, const QString& title, const std::optional<QString>& subject,
        QWidget* content, const QList<QPushButton*>& actions, QWidget* parent = nullptr);

    Kind kind() const { return m_kind; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    Kind m_kind;
    QPointer<QPushButton> m_backOut;
};

// A label over a selectable value, for the modal's content.
class TransferModalField final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TransferModalField)

public:
    TransferModalField(const QString& label, const QString& value, QWidget* parent = nullptr);
};

} // namespace zarvo
