#include "ZarvoClient/UI/Components/AppTheme.h"
#include "Render.h"
#include "TestSupport.h"
#include "ZarvoClient/UI/Components/Theme.h"
#include "ZarvoClient/UI/Components/ViewParts.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyleOptionButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

using namespace zarvo;

// The render support applies the theme to every program that renders views, as the client does at start-up.
TEST(AppTheme, everyKindOfControlPaintsDarkOnTheWindow)
{
    const struct
    {
        const char* name;
        std::function<QWidget*()> make;
    } cases[] = {
        { "push button", [] { return new QPushButton(QStringLiteral("Back")); } },
        { "checked push button",
            [] {
                auto* button = new QPushButton(QStringLiteral("1 h"));
                button->setCheckable(true);
                button->setChecked(true);
                return button;
            } },
        { "switch off", [] { return new QCheckBox(QStringLiteral("Open at login")); } },
        { "field",
            [] {
                auto* field = new QLineEdit;
                field->setPlaceholderText(QStringLiteral("E-mail"));
                return field;
            } },
        { "scroll bar",
            [] {
                auto* bar = new QScrollBar(Qt::Vertical);
                bar->setRange(0, 100);
                bar->resize(10, 200);
                return bar;
            } },
        { "menu",
            [] {
                auto* menu = new QMenu;
                menu->addAction(QStringLiteral("Rename"));
                menu->addAction(QStringLiteral("Remove"));
                return menu;
            } },
        { "message box",
            [] {
                auto* box = new QMessageBox(QMessageBox::Warning, QStringLiteral("Zarvo Client"),
                    QStringLiteral("Remove the account?"), QMessageBox::Cancel);
                box->addButton(QStringLiteral("Remove"), QMessageBox::DestructiveRole);
                return box;
            } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<QWidget> control(c.make());
        control->ensurePolished();
        control->adjustSize();
        test::render(*control, QStringLiteral("app-theme-%1").arg(QString::fromLatin1(c.name).replace(u' ', u'-')));
        EXPECT_EQ(test::lightControls(*control), QStringList());
    }
}

TEST(AppTheme, aControlWithALightLookOfItsOwnIsFound)
{
    QWidget page;
    auto* column = new QVBoxLayout(&page);
    auto* button = new QPushButton(QStringLiteral("Back"), &page);
    button->setObjectName(QStringLiteral("lightBack"));
    button->setStyleSheet(QStringLiteral("background: #f0f0f0; color: #202020; border: 1px solid #c0c0c0;"));
    column->addWidget(button);
    column->addWidget(new QCheckBox(QStringLiteral("Dark switch"), &page));
    page.adjustSize();
    EXPECT_EQ(test::lightControls(page), QStringList { QStringLiteral("lightBack") });
}

TEST(AppTheme, checkBoxesAreSwitchesLitWhenOn)
{
    QCheckBox box(QStringLiteral("Open at login"));
    box.adjustSize();
    QStyleOptionButton option;
    option.initFrom(&box);
    const QRect indicator = box.style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, &box);
    EXPECT_GT(indicator.width(), indicator.height() * 3 / 2) << "a track, not a square";

    const auto litPixels = [&] {
        const QImage image = box.grab().toImage().convertToFormat(QImage::Format_ARGB32);
        return test::countNear(image, indicator, Theme::accent(), 200, 30);
    };
    EXPECT_EQ(litPixels(), 0);
    box.setChecked(true);
    EXPECT_GT(litPixels(), indicator.width() * indicator.height() / 3);
}

TEST(AppTheme, scrollBarsShowOnlyWhenThereIsSomethingToScroll)
{
    const struct
    {
        const char* name;
        int contentHeight;
        bool barShown;
    } cases[] = {
        { "content fits", 100, false },
        { "content is taller", 900, true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QWidget window;
        window.resize(300, 300);
        auto* layout = new QVBoxLayout(&window);
        QScrollArea* scroll = ViewParts::verticalScroll(&window, QStringLiteral("scroll"));
        auto* content = new QWidget;
        content->setMinimumHeight(c.contentHeight);
        scroll->setWidget(content);
        layout->addWidget(scroll);
        window.show();
        ASSERT_TRUE(test::waitUntil([&] { return scroll->viewport()->isVisible(); }));
        QCoreApplication::processEvents();
        EXPECT_EQ(scroll->verticalScrollBar()->isVisible(), c.barShown);
        EXPECT_EQ(test::lightControls(window), QStringList());
    }
}

TEST(AppTheme, fieldsMenusAndHeadingsShareTheThemesFamily)
{
    const QString family = Theme::font(Theme::bodySize).family();
    EXPECT_EQ(QLineEdit().font().family(), family);
    EXPECT_EQ(QMenu().font().family(), family);
    EXPECT_EQ(Theme::pageTitleFont().family(), family);
    EXPECT_GE(QLineEdit().font().pointSizeF(), Theme::desktopPointSize());
}
