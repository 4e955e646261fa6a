#include "ZarvoClient/UI/Shell/DirectoryAuth.h"
#include "TestSupport.h"

#include <QApplication>
#include <QMenu>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

namespace zarvo {
namespace {

TEST(DirectoryAuth, anchorIsTheKeyWindow_elseAnOpenWindow_elseOneOfItsOwn)
{
    DirectoryAuth auth;
    {
        QWidget main;
        QWidget other;
        other.show();
        main.show();
        main.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&main, zarvo::test::waitCeilingMs));
        EXPECT_EQ(auth.presentationAnchor(), &main);
    }
    {
        // Shown but never activated: no key window, one open window (a popup menu does not count).
        QMenu popup;
        popup.popup(QPoint(0, 0));
        QWidget open;
        open.setAttribute(Qt::WA_ShowWithoutActivating);
        open.show();
        if (QApplication::activeWindow() == &open)
            GTEST_SKIP() << "this platform activates every shown window";
        EXPECT_EQ(auth.presentationAnchor(), &open);
    }
    // No window at all: a plain window of its own, the same one each time.
    QWidget* own = auth.presentationAnchor();
    ASSERT_NE(own, nullptr);
    EXPECT_TRUE(own->isWindow());
    EXPECT_FALSE(own->isVisible());
    EXPECT_EQ(auth.presentationAnchor(), own);
}

} // namespace
} // namespace zarvo
