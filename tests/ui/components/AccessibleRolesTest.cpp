#include "Render.h"
#include "TestSupport.h"
#include "ZarvoClient/UI/Components/ModelRowsView.h"
#include "ZarvoClient/UI/Components/ViewParts.h"

#include <QAccessible>
#include <QApplication>
#include <QDialog>
#include <QPushButton>
#include <QStringListModel>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

using namespace zarvo;

namespace {

QAccessible::Role roleOf(QObject* object)
{
    return QAccessible::queryAccessibleInterface(object)->role();
}

} // namespace

// A desktop's windows are frames or dialogs; Qt would call a plain widget window a client area ("filler").
TEST(AccessibleRoles, plainWindowsAreFramesDialogsStayDialogs_aPagePlacedIsNoWindow)
{
    QWidget window;
    QDialog dialog;
    auto* page = new QWidget;
    EXPECT_EQ(roleOf(&window), QAccessible::Window);
    EXPECT_EQ(roleOf(&dialog), QAccessible::Dialog);
    // Asked before its place: a window while it has none, a part of the window once placed.
    EXPECT_EQ(roleOf(page), QAccessible::Window);
    page->setParent(&window);
    EXPECT_EQ(roleOf(page), QAccessible::Client);
    EXPECT_EQ(roleOf(ViewParts::divider(&window)), QAccessible::Separator);
}

// A page that hands its focus to a control is not itself focused: the control is.
TEST(AccessibleRoles, aPageHandingItsFocusOnIsNotTheFocusedObject)
{
    QWidget page;
    auto* button = new QPushButton(QStringLiteral("Power"), &page);
    page.setFocusProxy(button);
    page.show();
    page.activateWindow();
    ASSERT_TRUE(test::waitUntil([&] { return page.isActiveWindow(); }));
    button->setFocus();
    ASSERT_TRUE(page.hasFocus()) << "Qt says a widget with a focus proxy has the proxy's focus";
    EXPECT_FALSE(QAccessible::queryAccessibleInterface(&page)->state().focused);
    EXPECT_TRUE(QAccessible::queryAccessibleInterface(button)->state().focused);
}

// Rows of a model are a list to screen readers; Up and Down move between the rows' controls, which Tab also walks.
TEST(AccessibleRoles, modelRowsAreAListWhoseArrowsMoveBetweenRows)
{
    QStringListModel model({ QStringLiteral("First"), QStringLiteral("Second"), QStringLiteral("Third") });
    QWidget page;
    auto* column = new QVBoxLayout(&page);
    auto* rows = new ModelRowsView(model, [&model](int row, QWidget* parent) {
        auto* line = new QWidget(parent);
        auto* parts = new QHBoxLayout(line);
        auto* open = new QPushButton(model.stringList().at(row), line);
        open->setObjectName(QStringLiteral("open"));
        parts->addWidget(open);
        parts->addWidget(new QPushButton(QStringLiteral("Delete"), line));
        return line;
    });
    column->addWidget(rows);
    page.show();
    page.activateWindow();
    ASSERT_TRUE(test::waitUntil([&] { return page.isActiveWindow(); }));

    EXPECT_EQ(roleOf(rows), QAccessible::List);
    const QList<QPushButton*> opens = rows->findChildren<QPushButton*>(QStringLiteral("open"));
    ASSERT_EQ(opens.size(), 3);
    for (QPushButton* open : opens)
        EXPECT_EQ(roleOf(open->parentWidget()), QAccessible::ListItem);

    // From the second control of the first row, Down goes to the second row's first control.
    QWidget* deleteFirst = opens[0]->parentWidget()->findChildren<QPushButton*>().last();
    deleteFirst->setFocus();
    QTest::keyClick(deleteFirst, Qt::Key_Down);
    EXPECT_EQ(QApplication::focusWidget(), opens[1]);
    QTest::keyClick(opens[1], Qt::Key_Down);
    EXPECT_EQ(QApplication::focusWidget(), opens[2]);
    QTest::keyClick(opens[2], Qt::Key_Down);
    EXPECT_EQ(QApplication::focusWidget(), opens[2]) << "the last row keeps the focus";
    QTest::keyClick(opens[2], Qt::Key_Up);
    EXPECT_EQ(QApplication::focusWidget(), opens[1]);
}
