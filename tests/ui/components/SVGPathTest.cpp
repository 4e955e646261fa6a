/*
 * Turns SVG path data into a painter path, writes the path back as short text and compares that
 * with the expected text. Most cases use a view box and a target of equal size so that coordinates
 * come out unscaled, while others check the fitting and the shape widget's own rectangle.
 * Unsupported commands leave no trace in the path, so they are looked for in the error log by
 * comparing its lines before and after a call.
 */
#include "ZarvoClient/UI/Components/SVGPath.h"
#include "TestSupport.h"
#include "ZarvoClient/Core/AppPaths.h"
#include "ZarvoClient/Core/Log.h"
#include "ZarvoClient/UI/Components/SVGShape.h"

#include <functional>

#include <gtest/gtest.h>

using namespace zarvo;

namespace {

// Values within 1e-9 of zero print as 0, and six significant digits hide rounding noise, so that
// the texts can be compared exactly.
QString number(qreal value)
{
    return QString::number(std::abs(value) < 1e-9 ? 0.0 : value, 'g', 6);
}

// "M x,y", "L x,y", "C x,y x,y x,y", one per element, joined by blanks.
QString describe(const QPainterPath& path)
{
    // A painter path stores one curve as three elements: the first control point as the curve
    // element, then the second control point and the end point as data elements.
    QStringList parts;
    for (int i = 0; i < path.elementCount(); ++i) {
        const QPainterPath::Element e = path.elementAt(i);
        const QString point = number(e.x) + "," + number(e.y);
        switch (e.type) {
        case QPainterPath::MoveToElement:
            parts << "M" + point;
            break;
        case QPainterPath::LineToElement:
            parts << "L" + point;
            break;
        case QPainterPath::CurveToElement:
            parts << "C" + point;
            break;
        case QPainterPath::CurveToDataElement:
            // Data elements come only after their curve element, so the list is not empty here and
            // its last entry is that curve.
            parts.last() += " " + point;
            break;
        }
    }
    return parts.join(' ');
}

// Equal sizes give a scale of 1 and no offset, so the numbers in the result are those of the data.
QString draw(const QString& data)
{
    return describe(SVGPath::parse(data, QSizeF(100, 100), QSizeF(100, 100)));
}

// Log lines may still be waiting to be written, so the file is read only after they have landed.
QStringList errorLogLines()
{
    Log::waitForPendingWrites();
    return QString::fromUtf8(test::fileContents(AppPaths::errorLogFile())).split('\n', Qt::SkipEmptyParts);
}

// The error-log lines written while the function runs.
QStringList linesLoggedWhile(const std::function<void()>& function)
{
    // Lines of earlier cases may already be in the file. With 3 lines before and 5 after, `mid(3)`
    // leaves the two new ones.
    const qsizetype before = errorLogLines().size();
    function();
    return errorLogLines().mid(before);
}

} // namespace

TEST(SVGPath, parse_drawsTheSupportedCommands)
{
    // The first rows are about reading numbers: a sign or a second point starts a new number, and
    // a broken one is dropped whole. In "M1e 2 3" the "1e" goes and the move takes 2,3. Further
    // pairs after a move are lines. A command short of numbers draws nothing.
    const struct
    {
        // A smooth curve mirrors the last control point about the current point: after "C1 1 2 3 4
        // 4" that is 2 * 4 - 2 = 6 and 2 * 4 - 3 = 5. After a line, move or close there is nothing
        // to mirror, so the current point serves. The unsupported A changes neither the current
        // point nor the mirrored one.
        const char* data;
        // Closing appears as a line back to the start when the path is not there already. The next
        // command then begins with a new move to that start, as in "L2,2 M2,2 L3,3".
        const char* drawn;
    } cases[] = {
        { "M10 10 20 20", "M10,10 L20,20" },
        { "m10 10 5 5", "M10,10 L15,15" },
        { "M1-2", "M1,-2" },
        { "M1e-2 3", "M0.01,3" },
        { "M1E+1-3", "M10,-3" },
        { "M.5.5", "M0.5,0.5" },
        { "M1. -.5e+1", "M1,-5" },
        { "M1e 2 3", "M2,3" },
        { "M. 1e+ 2 3", "M2,3" },
        { "M0x1 2 3", "M2,3" },
        { "M1,2 3\t4\n5\r6", "M1,2 L3,4 L5,6" },
        { "M1 2 L3x 4 5 6", "M1,2 L4,5" },
        { "M1 2 Linf 4 5", "M1,2 L4,5" },
        { "12M3 4", "M123,4" },
        { "M0 0 L", "M0,0" },
        { "M0 0 L1", "M0,0" },
        { "M1 1 H5 v3 h-2 V0", "M1,1 L5,1 L5,4 L3,4 L3,0" },
        { "M0 0 C1 2 3 4 5 6 7 8", "M0,0 C1,2 3,4 5,6" },
        { "M0 0 C1 2 3 4 5", "M0,0" },
        { "M0 0 C1 1 2 3 4 4 S8 8 10 10", "M0,0 C1,1 2,3 4,4 C6,5 8,8 10,10" },
        { "M0 0 L4 4 S8 8 10 10", "M0,0 L4,4 C4,4 8,8 10,10" },
        { "M0 0 C1 1 2 3 4 4 H6 S8 8 10 10", "M0,0 C1,1 2,3 4,4 L6,4 C6,4 8,8 10,10" },
        { "M0 0 C1 1 2 3 4 4 M5 5 S8 8 10 10", "M0,0 C1,1 2,3 4,4 M5,5 C5,5 8,8 10,10" },
        { "M0 0 C1 1 2 3 4 4 A1 1 0 0 1 9 9 S8 8 10 10", "M0,0 C1,1 2,3 4,4 C6,5 8,8 10,10" },
        { "M0 0 C1 1 2 3 4 4 Z S8 8 10 10", "M0,0 C1,1 2,3 4,4 L0,0 M0,0 C0,0 8,8 10,10" },
        { "M10 10 c1 1 2 2 3 3 s1 1 2 2", "M10,10 C11,11 12,12 13,13 C14,14 14,14 15,15" },
        { "M2 2 l3 0 0 3 z l1 1", "M2,2 L5,2 L5,5 L2,2 M2,2 L3,3" },
        { "", "" },
        { "10 20 30", "" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.data);
        EXPECT_EQ(draw(QString::fromUtf8(c.data)), QString::fromUtf8(c.drawn));
    }
}

TEST(SVGPath, parse_scalesUniformlyAndCentres)
{
    // The smaller of the two ratios is the scale and the spare room is halved. 10x10 in 40x20
    // scales by 2 to 20x20, which leaves (40 - 20) / 2 = 10 on the left. 102x21 in 204x21 keeps
    // scale 1 and moves right by 51.
    const struct
    {
        QSizeF viewBox;
        QSizeF target;
        const char* drawn;
    } cases[] = {
        { { 102, 21 }, { 204, 21 }, "M51,0 L153,21" },
        { { 10, 10 }, { 40, 20 }, "M10,0 L30,20" },
        { { 10, 20 }, { 10, 60 }, "M0,20 L10,40" },
    };
    // Paired with the cases by index, so both lists must keep the same order and length. Each line
    // is the diagonal of its view box, so its ends show the edges of the fitted area.
    const char* data[] = { "M0 0 L102 21", "M0 0 L10 10", "M0 0 L10 20" };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(data[i]);
        EXPECT_EQ(
            describe(SVGPath::parse(data[i], cases[i].viewBox, cases[i].target)), QString::fromUtf8(cases[i].drawn));
    }
}

TEST(SVGPath, parse_logsEachUnsupportedCommandItMeets)
{
    QString drawn;
    // The numbers after A are dropped together with it, and drawing goes on from the old point
    // with the next supported command.
    QStringList lines = linesLoggedWhile([&] { drawn = draw("M0 0 A1 1 0 0 1 5 5 L2 2"); });
    EXPECT_EQ(drawn, "M0,0 L2,2");
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(lines[0].endsWith(" - SVGPath: unsupported command 'A' — artwork will be incomplete"));

    // One line for each command in the order met, with the letter in the case it was written in.
    lines = linesLoggedWhile([&] { draw("M0 0 Q1 1 2 2 t3 3"); });
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines[0].endsWith(" - SVGPath: unsupported command 'Q' — artwork will be incomplete"));
    EXPECT_TRUE(lines[1].endsWith(" - SVGPath: unsupported command 't' — artwork will be incomplete"));
}

TEST(SVGPath, parse_withoutCommandsLogsNothing)
{
    // Numbers with no command before them draw nothing and are not an unsupported command, so the
    // log stays quiet.
    const QStringList lines = linesLoggedWhile([] {
        EXPECT_EQ(draw(""), "");
        EXPECT_EQ(draw("1 2 3"), "");
    });
    EXPECT_TRUE(lines.isEmpty());
}

TEST(SVGShape, pathIn_fitsTheRectangleAndMovesToItsOrigin)
{
    // The fit adds 51 on the left, as in the scaling test, and the rectangle's origin adds 10 and
    // 20: the start lands at 61,20.
    SVGShape shape("M0 0 L102 21", QSizeF(102, 21));
    EXPECT_EQ(describe(shape.pathIn(QRectF(10, 20, 204, 21))), "M61,20 L163,41");
    // The given view box decides the fit, not the bounds of the artwork. Fitting this line by its
    // own width of 51 would have moved it to the right.
    const SVGShape narrower("M0 0 L51 21", QSizeF(102, 21));
    EXPECT_EQ(describe(narrower.pathIn(QRectF(0, 0, 102, 21))), "M0,0 L51,21");
}
