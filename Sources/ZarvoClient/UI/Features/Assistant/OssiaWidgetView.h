#pragma once

#include <QWidget>

class QLabel;
class QTimer;
class QToolButton;
class QVariantAnimation;

namespace zarvo {

class OssiaChatView;
class OssiaDisclosureView;
class OssiaSidePanel;
class OssiaWidget;

// The assistant widget's screens: "Loading…" until the widget has loaded, then the disclosure until it is
// accepted, then the chat with the menu button, the scrim and the side panel sliding in from the trailing
// edge. Loads the widget when first shown.
class OssiaWidgetView final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(OssiaWidgetView)

public:
    enum class Screen { loading, disclosure, chat };

    explicit OssiaWidgetView(OssiaWidget& widget, QWidget* parent = nullptr);

    Screen screen() const;
    OssiaSidePanel* panel() const { return m_panel; }
    QWidget* scrim() const { return m_scrim; }

    // The one 4 s timer every assistant widget advances its thinking words by.
    static QTimer& thinkingTick();

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* makeChatScreen();
    void refresh();
    void placeOverlay();
    void slidePanel(bool open);

    OssiaWidget& m_widget;
    QLabel* m_loading;
    OssiaDisclosureView* m_disclosure;
    QWidget* m_chatScreen;
    OssiaChatView* m_chat = nullptr;
    QToolButton* m_menuButton = nullptr;
    QWidget* m_scrim = nullptr;
    OssiaSidePanel* m_panel = nullptr;
    QVariantAnimation* m_slide = nullptr;
    bool m_panelShown = false;
};

} // namespace zarvo
