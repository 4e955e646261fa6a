/*
 * Covers the one-time code rules and the two widgets around them: the prompt that collects a code
 * and the sheet that shows the enrolment image. Text goes through OneTimeCode::filter() first and
 * is judged by isValid() afterwards, and the prompt is expected to behave by the same rules while
 * typing. The rendering tests show the real widgets and examine layout and single pixels.
 */
#include "Render.h"
#include "TestSupport.h"
#include "ZarvoClient/UI/Shell/MFAPrompt.h"
#include "ZarvoClient/UI/Shell/OneTimeCode.h"
#include "ZarvoClient/UI/Shell/TOTPSetupSheet.h"

#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

using namespace zarvo;

// The filter drops whatever is not a decimal digit, turns digits of other scripts into ASCII and
// stops at six, so "1234567" becomes "123456". Characters such as a half or a superscript two have
// a numeric value but are no decimal digits, and are dropped.
TEST(OneTimeCode, filterAndValidity_keepSixDigitsOfAnyScriptAsAscii)
{
    const struct
    {
        const char* name;
        QString typed;
        QString kept;
        bool valid;
    } cases[] = {
        { "six digits", "123456", "123456", true },
        { "five digits", "12345", "12345", false },
        { "letter between digits", "12a3", "123", false },
        { "pasted seven digits", "1234567", "123456", true },
        { "pasted with a space between the halves", "123 456", "123456", true },
        { "spaces and dashes around", " 12-34 56 ", "123456", true },
        { "Arabic-Indic digits", QString::fromUtf8("\u0661\u0662\u0663\u0664\u0665\u0666"), "123456", true },
        { "full-width digits", QString::fromUtf8("\uFF11\uFF12\uFF13\uFF14\uFF15\uFF16"), "123456", true },
        { "mathematical bold digits", QString::fromUtf8("\U0001D7CF\U0001D7D0"), "12", false },
        { "numbers that are no digits", QString::fromUtf8("\u00BD\u00B2\u2167"), "", false },
        { "empty", "", "", false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString kept = OneTimeCode::filter(c.typed);
        EXPECT_EQ(kept, c.kept);
        EXPECT_EQ(OneTimeCode::isValid(kept), c.valid);
    }
    // isValid() does not convert by itself: six Arabic-Indic digits fail here although they pass
    // once filtered.
    EXPECT_FALSE(OneTimeCode::isValid(QString::fromUtf8("\u0661\u0662\u0663\u0664\u0665\u0666")));
}

TEST(MFAPrompt, typing_keepsDigitsAndEnablesConnectAtSix)
{
    MFAPrompt prompt(QStringLiteral("Office"), false);
    prompt.show();
    // Key by key here and as a whole text below, because both ways into the field have to be
    // filtered.
    QTest::keyClicks(prompt.codeField(), QStringLiteral("12a3"));
    EXPECT_EQ(prompt.code(), "123");
    EXPECT_FALSE(prompt.connectButton()->isEnabled());
    prompt.codeField()->setText(QStringLiteral("1234567"));
    EXPECT_EQ(prompt.code(), "123456");
    EXPECT_TRUE(prompt.connectButton()->isEnabled());
}

// Return with five digits must neither submit nor cancel, and Escape must cancel even when a
// complete code is in the field.
TEST(MFAPrompt, submitAndCancel_returnSubmitsOnlyASixDigitCodeEscapeCancels)
{
    const struct
    {
        const char* name;
        QString typed;
        int key;
        QStringList submitted;
        int cancelled;
    } cases[] = {
        { "six digits and Return", "654321", Qt::Key_Return, { "654321" }, 0 },
        { "five digits and Return", "65432", Qt::Key_Return, {}, 0 },
        { "Escape", "654321", Qt::Key_Escape, {}, 1 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MFAPrompt prompt(QStringLiteral("Office"), false);
        prompt.show();
        QSignalSpy submitted(&prompt, &MFAPrompt::submitted);
        QSignalSpy cancelled(&prompt, &MFAPrompt::cancelled);
        prompt.codeField()->setText(c.typed);
        QTest::keyClick(prompt.codeField(), Qt::Key(c.key));
        QStringList codes;
        // A spy is a list of argument lists, one for each emission, and the code is the first
        // argument.
        for (const auto& arguments : submitted)
            codes << arguments.at(0).toString();
        EXPECT_EQ(codes, c.submitted);
        EXPECT_EQ(cancelled.count(), c.cancelled);
    }
}

TEST(MFAPrompt, render_setupLinkOnlyWhenTheEnrolmentImageIsStoredAndMirroredRightToLeft)
{
    const struct
    {
        const char* name;
        bool link;
        Qt::LayoutDirection direction;
    } cases[] = {
        { "with-link", true, Qt::LeftToRight },
        { "without-link", false, Qt::LeftToRight },
        { "rtl", true, Qt::RightToLeft },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MFAPrompt prompt(QStringLiteral("Office"), c.link);
        // Set before showing, so that the first layout is already mirrored.
        prompt.setLayoutDirection(c.direction);
        prompt.show();
        // Focus is only meaningful once the window is on screen, so the check below has to wait
        // for it.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&prompt, zarvo::test::waitCeilingMs));
        EXPECT_TRUE(prompt.codeField()->hasFocus());
        QSignalSpy setup(&prompt, &MFAPrompt::setupRequested);
        const QImage image = test::render(prompt, QStringLiteral("mfa-prompt-%1").arg(QLatin1String(c.name)));
        EXPECT_EQ(image.width(), 320);
        // Without a stored image the link does not exist at all, rather than being hidden or
        // disabled.
        EXPECT_EQ(prompt.setupLink() != nullptr, c.link);
        if (prompt.setupLink()) {
            QTest::mouseClick(prompt.setupLink(), Qt::LeftButton);
            EXPECT_EQ(setup.count(), 1);
        }
        // From left to right Cancel comes before Connect; mirrored, Connect has the smaller x.
        const bool connectFirst = prompt.connectButton()->x() < prompt.cancelButton()->x();
        EXPECT_EQ(connectFirst, c.direction == Qt::RightToLeft);
    }
}

namespace {

// A QR-like pattern of square modules, `modules` wide and high per `side`.
QImage modules(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    // Each pixel is one module. Two of the five remainders are black, so in the first row x = 0
    // and 3 are black and 1, 2 and 4 are white, which makes about 40 percent black overall.
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, ((x * 7 + y * 13) % 5 < 2) ? qRgb(0, 0, 0) : qRgb(255, 255, 255));
    return image;
}

} // namespace

TEST(TOTPSetupSheet, render_smallQrEnlargedWithHardEdgesOnAWhitePlate)
{
    const struct
    {
        const char* name;
        QSize size;
        // The size after fitting into 190 by 190 with the proportions kept: 82 by 41 becomes 190
        // by 95.
        QSize shown;
    } cases[] = {
        { "square", QSize(41, 41), QSize(190, 190) },
        { "wide", QSize(82, 41), QSize(190, 95) },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TOTPSetupSheet sheet(modules(c.size.width(), c.size.height()));
        sheet.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&sheet, zarvo::test::waitCeilingMs));
        const QImage image = test::render(sheet, QStringLiteral("totp-sheet-%1").arg(QLatin1String(c.name)));
        // Takes whatever child lies at the centre as the plate, so the plate has to stay in the
        // middle of the sheet.
        const QWidget* plate = sheet.childAt(sheet.width() / 2, image.height() / 2);
        ASSERT_NE(plate, nullptr);
        const QRect plateArea(plate->mapTo(&sheet, QPoint(0, 0)), plate->size());
        // 190 for the image plus a margin of 12 on both sides.
        EXPECT_EQ(plateArea.size(), QSize(214, 214));
        // The fitted image is centred inside the margin. For the wide case the top offset is 12 +
        // (190 - 95) / 2, which is 59 in whole numbers.
        const QRect qr(plateArea.x() + 12 + (190 - c.shown.width()) / 2,
            plateArea.y() + 12 + (190 - c.shown.height()) / 2, c.shown.width(), c.shown.height());
        // One pixel is left off on each side, because 47.5 has to be rounded and the edge may fall
        // on either side of it.
        const QRect inner = qr.adjusted(1, 1, -1, -1);
        const int black = test::countNear(image, inner, Qt::black, 200, 10);
        const int white = test::countNear(image, inner, Qt::white, 200, 10);
        // Nearest-neighbour: every pixel is a module's black or white, none a blend.
        EXPECT_EQ(black + white, inner.width() * inner.height());
        // Well below the 40 percent of the pattern, yet enough to fail for a blank or nearly white
        // image.
        EXPECT_GT(black, inner.width() * inner.height() / 4);
        // The plate stays white outside the fitted image.
        EXPECT_TRUE(test::near(test::pixel(image, plateArea.x() + 107, plateArea.y() + 6), Qt::white, 4));
        // Only the wide image leaves free space above it. Ten pixels over its top is 49 down the
        // plate, beyond the margin and still outside the image.
        if (c.shown.height() < 190) {
            EXPECT_TRUE(test::near(test::pixel(image, plateArea.x() + 107, qr.top() - 10), Qt::white, 4));
        }
    }
}

TEST(TOTPSetupSheet, done_dismisses)
{
    TOTPSetupSheet sheet(modules(41, 41));
    sheet.show();
    QSignalSpy dismissed(&sheet, &TOTPSetupSheet::dismissed);
    QTest::mouseClick(sheet.doneButton(), Qt::LeftButton);
    QTest::keyClick(&sheet, Qt::Key_Escape);
    // One from the button and one from Escape; the sheet lives on the stack, so it can still take
    // the key after the first dismissal.
    EXPECT_EQ(dismissed.count(), 2);
}
