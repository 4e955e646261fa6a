/*
 * Builds a side panel with three sections, for the model, the conversations and general
 * information, and passes clicks on to OssiaWidget. The constructor creates the widgets once;
 * refresh() then copies the widget's current data into m_shown and updates visibility, texts and
 * the model menu from it. The constructor subscribes to no changes, so the panel shows what the
 * last refresh() read. Both kinds of deletion go through a confirmation first.
 */
#include "ZarvoClient/UI/Features/Assistant/OssiaSidePanel.h"

#include "ZarvoClient/UI/Components/Confirmation.h"
#include "ZarvoClient/UI/Components/ModelRowsView.h"
#include "ZarvoClient/UI/Components/Symbol.h"
#include "ZarvoClient/UI/Components/Theme.h"
#include "ZarvoClient/UI/Components/ViewParts.h"
#include "ZarvoClient/UI/Features/Assistant/OssiaWidget.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace zarvo {

namespace {

// Gives the item a column layout holding its title. The callers add their own controls through
// item->layout(), so the layout has to exist when this returns.
QWidget* section(QWidget* parent, const QString& name, const QString& title)
{
    auto* item = new QWidget(parent);
    item->setObjectName(name);
    auto* column = new QVBoxLayout(item);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    column->addWidget(
        ViewParts::text(title, 11, Theme::textPrimary(), item, QStringLiteral("sectionTitle"), QFont::DemiBold));
    return item;
}

} // namespace

OssiaSidePanel::OssiaSidePanel(OssiaWidget& widget, QWidget* parent)
    : QWidget(parent)
    , m_widget(widget)
{
    setObjectName(QStringLiteral("ossiaPanel"));
    setFixedWidth(width);
    auto* outer = new QHBoxLayout(this);
    // The left margin of 1 keeps the content off the separator line that paintEvent draws there.
    outer->setContentsMargins(1, 0, 0, 0);
    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    // The content is fitted to the panel's width, so only vertical scrolling is offered.
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("ossiaPanelContent"));
    auto* sections = new QVBoxLayout(content);
    sections->setContentsMargins(14, 14, 14, 14);
    sections->setSpacing(16);
    sections->addWidget(modelSection(content));
    sections->addWidget(conversationSection(content));
    sections->addWidget(aboutSection(content));
    sections->addStretch();
    // The scroll area becomes the owner of the content, which was created without a parent.
    scroll->setWidget(content);
    outer->addWidget(scroll);
    // Has to come last: refresh() uses the labels, rows and buttons that the section methods
    // create.
    refresh();
}

void OssiaSidePanel::refresh()
{
    // A full copy of what the panel depends on. A value shown here but left out of this comparison
    // could change without the panel being updated.
    Shown now { m_widget.conversations(), m_widget.activeID(), m_widget.preferences(), m_widget.policy() };
    // m_shown holds nothing before the first call, so that call always goes on to fill the panel.
    if (m_shown == now)
        return;
    m_shown = std::move(now);
    // The model is filled before rowCount() is read below, so the visibility follows the new list
    // and not the previous one.
    m_conversations.setConversations(m_shown->conversations, m_shown->activeID);
    refreshModelSection();
    const bool listed = m_conversations.rowCount() > 0;
    // The rows and the delete button appear together, and the hint takes their place when the list
    // is empty.
    m_rows->setVisible(listed);
    m_nothingAsked->setVisible(!listed);
    m_removeAll->setVisible(listed);
    // A policy without a version leaves just the name on this line.
    m_version->setText(QStringLiteral("OSSIA ") + m_widget.policy().ossiaVersion.value_or(QString()));
}

QWidget* OssiaSidePanel::modelSection(QWidget* parent)
{
    QWidget* item = section(parent, QStringLiteral("modelSection"), QStringLiteral("Model"));
    // Both this label and the menu button are created here; refreshModelSection() shows one and
    // hides the other.
    m_noModel = ViewParts::text(
        QStringLiteral("No model available."), 10, Theme::textSecondary(), item, QStringLiteral("noModel"));
    item->layout()->addWidget(m_noModel);
    m_modelMenu = new QToolButton(item);
    m_modelMenu->setObjectName(QStringLiteral("modelMenu"));
    m_modelMenu->setAutoRaise(true);
    m_modelMenu->setPopupMode(QToolButton::InstantPopup);
    m_modelMenu->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_modelMenu->setLayoutDirection(Qt::RightToLeft); // the chevron after the label
    m_modelMenu->setFont(Theme::font(10));
    m_modelMenu->setStyleSheet(QStringLiteral("#modelMenu { color: %1; border: none; }"
                                              "#modelMenu::menu-indicator { image: none; width: 0; }")
                                   .arg(Theme::textPrimary().name(QColor::HexArgb)));
    // Remembers the style's own icon size, which refreshModelSection() puts back when the chevron
    // goes away.
    m_plainIconSize = m_modelMenu->iconSize();
    item->layout()->addWidget(m_modelMenu);
    return item;
}

// No options shows the hint, one shows a disabled button with the label, and two or more add a
// chevron and a menu. Text and icon are set on each call, while the menu is replaced only when it
// has to be.
void OssiaSidePanel::refreshModelSection()
{
    const QList<OssiaModelChoice> options = m_widget.policy().modelOptions();
    m_noModel->setVisible(options.isEmpty());
    m_modelMenu->setVisible(!options.isEmpty());
    const QString selected = m_widget.selectedLabel();
    // The prompt stands in while nothing is selected, so the button is never blank.
    m_modelMenu->setText(selected.isEmpty() ? QStringLiteral("Select a model") : selected);
    const bool choosable = options.size() >= 2;
    m_modelMenu->setEnabled(choosable);
    const int side = int(Symbol::sideFor(8));
    m_modelMenu->setIconSize(choosable ? QSize(side, side) : m_plainIconSize);
    // The chevron is drawn at twice the side of the icon, which keeps it sharp on dense screens.
    m_modelMenu->setIcon(choosable
            ? QIcon(QPixmap::fromImage(Symbol::image(QStringLiteral("chevron.down"), Theme::textSecondary(), side * 2)))
            : QIcon());
    // Keeps the menu when the options are the same and its presence fits. The second test matters
    // when the lists are equal but a menu is still missing or left over.
    if (options == m_menuOptions && (m_modelMenu->menu() != nullptr) == choosable)
        return;
    m_menuOptions = options;
    if (QMenu* old = m_modelMenu->menu()) {
        // The button doesn't own its menu, so it is detached and then deleted separately.
        // deleteLater waits for the event loop, so a refresh reached from one of the menu's
        // actions doesn't destroy the menu during its own signal.
        m_modelMenu->setMenu(nullptr);
        old->deleteLater();
    }
    if (!choosable)
        return;
    auto* menu = new QMenu(m_modelMenu);
    for (const OssiaModelChoice& option : options) {
        QAction* action = menu->addAction(option.label);
        // The option is captured by value, because the list it comes from is gone by the time of
        // the click.
        connect(action, &QAction::triggered, &m_widget, [this, option] { m_widget.pickModel(option); });
    }
    m_modelMenu->setMenu(menu);
}

QWidget* OssiaSidePanel::conversationSection(QWidget* parent)
{
    QWidget* item = section(parent, QStringLiteral("conversationSection"), QStringLiteral("Conversations"));
    QLayout* column = item->layout();
    QPushButton* create = ViewParts::textButton(
        QStringLiteral("+ New conversation"), 10, Theme::accent(), item, QStringLiteral("newConversation"));
    connect(create, &QPushButton::clicked, &m_widget, &OssiaWidget::newConversation);
    column->addWidget(create);
    // The rows view gets conversationRow as the function that builds a row, along with the model
    // that refresh() fills.
    m_rows = new ModelRowsView(
        m_conversations, [this](int row, QWidget* rowParent) { return conversationRow(row, rowParent); }, item);
    // Rows get the same gap as the section's other controls.
    m_rows->column()->setSpacing(column->spacing());
    column->addWidget(m_rows);
    m_nothingAsked = ViewParts::text(
        QStringLiteral("Nothing asked yet."), 10, Theme::textSecondary(), item, QStringLiteral("nothingAsked"));
    column->addWidget(m_nothingAsked);
    m_removeAll = ViewParts::textButton(
        QStringLiteral("Delete all conversations"), 10, Theme::danger(), item, QStringLiteral("deleteAll"));
    connect(m_removeAll, &QPushButton::clicked, this, [this] {
        // removeAll() sits in the callback given to the confirmation, so the click alone deletes
        // nothing.
        Confirmation::ask(this, QStringLiteral("deleteAllConfirmation"), QStringLiteral("Delete all conversations?"),
            QStringLiteral("Every conversation kept on this computer is deleted. This cannot be undone."),
            QStringLiteral("Delete all"), [this] { m_widget.removeAll(); });
    });
    column->addWidget(m_removeAll);
    return item;
}

// Reads what it needs from the model while building the row. The handlers keep copies of the id
// and title, not the index, because an index could point at another conversation after the list
// changes.
QWidget* OssiaSidePanel::conversationRow(int index, QWidget* parent)
{
    const QModelIndex conversation = m_conversations.index(index);
    auto* row = new QWidget(parent);
    row->setObjectName(QStringLiteral("conversationRow"));
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(5);
    // The active conversation stands out by accent colour and heavier type.
    const bool isActive = conversation.data(ConversationListModel::activeRole).toBool();
    QPushButton* title = ViewParts::textButton(conversation.data(Qt::DisplayRole).toString(), 10,
        isActive ? Theme::accent() : Theme::textPrimary(), row, QStringLiteral("conversationTitle"),
        isActive ? QFont::DemiBold : QFont::Normal);
    // Ignored lets a long title shrink below its natural width. Otherwise it could push the delete
    // button out of the fixed-width panel.
    title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    const QString id = conversation.data(ConversationListModel::idRole).toString();
    connect(title, &QPushButton::clicked, &m_widget, [this, id] { m_widget.pick(id); });
    line->addWidget(title, 1);
    line->addSpacing(4);
    auto* remove = ViewParts::symbolButton(QStringLiteral("xmark"), Theme::textTertiary(), 8, row,
        QStringLiteral("deleteConversation"), QStringLiteral("Delete this conversation"));
    // The title is read again as a string for the question; in this handler the name hides the
    // button pointer above.
    connect(remove, &QToolButton::clicked, this, [this, id, title = conversation.data(Qt::DisplayRole).toString()] {
        Confirmation::ask(this, QStringLiteral("deleteConversationConfirmation"),
            QStringLiteral("Delete the conversation “%1”?").arg(title), QStringLiteral("This cannot be undone."),
            QStringLiteral("Delete"), [this, id] { m_widget.remove(id); });
    });
    line->addWidget(remove);
    return row;
}

QWidget* OssiaSidePanel::aboutSection(QWidget* parent)
{
    QWidget* item = section(parent, QStringLiteral("aboutSection"), QStringLiteral("About"));
    QLayout* column = item->layout();
    // Starts empty and gets its text from refresh().
    m_version = ViewParts::text(QString(), 10, Theme::textSecondary(), item, QStringLiteral("version"));
    column->addWidget(m_version);
    column->addWidget(ViewParts::paragraph(
        QStringLiteral("Provided and managed by your organisation. Your chat is stored only on this computer."), 10,
        Theme::textSecondary(), item, QStringLiteral("aboutText")));
    QPushButton* withdraw = ViewParts::textButton(
        QStringLiteral("Withdraw my agreement"), 10, Theme::danger(), item, QStringLiteral("withdraw"));
    // Connected straight to the widget, without a confirmation in this panel.
    connect(withdraw, &QPushButton::clicked, &m_widget, &OssiaWidget::withdraw);
    column->addWidget(withdraw);
    return item;
}

// The layers go from back to front: background, surface tint, then the one-pixel line at the left
// edge. Drawn earlier, the line would be tinted over.
void OssiaSidePanel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // Opaque enough to read over the thread: the theme's background with the surface tint laid over it.
    QColor base = Theme::background();
    // 94 percent opaque, so a trace of what lies behind the panel still shows.
    base.setAlphaF(0.94);
    painter.fillRect(rect(), base);
    painter.fillRect(rect(), Theme::surface());
    painter.fillRect(QRect(0, 0, 1, height()), Theme::separator());
}

} // namespace zarvo
