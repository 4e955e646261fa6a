/*
 * Checks the assistant's mark: the poses and timing of its states, the lookup of its pictures, and
 * the widget that moves and paints them. The pose functions are tested with tables. The picture
 * tests give OssiaPictures temporary folders and a loader that counts reads. The widget tests run
 * the event loop, because a movement, or the held pose after a state change, begins on a later
 * turn of it.
 */
#include "GuiThreadReads.h"
#include "Render.h"
#include "TestSupport.h"

#include "ZarvoClient/UI/Features/Assistant/OssiaMark.h"
#include "ZarvoClient/UI/Features/Assistant/OssiaPictures.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace zarvo {
namespace {

// The picture tests walk this list, so a state left out of it would go unchecked there.
constexpr OssiaState allStates[] = { OssiaState::idle, OssiaState::thinking, OssiaState::writing };

TEST(OssiaMarkPose, MovesPerStateUnlessMotionIsReduced)
{
    struct Case
    {
        OssiaState state;
        bool reduceMotion;
        std::optional<int> strokeMs;
        OssiaMarkPose still;
        OssiaMarkPose far;
    };
    // No stroke time means no movement. "still" is the pose while nothing moves and "far" the end
    // of a stroke. Thinking normally rests at zero and takes 850 ms a stroke; with reduced motion
    // it has no stroke and its still pose is the far one, { 0, -3, -1.5 }, so the state can still
    // be told apart.
    const Case cases[] = {
        { OssiaState::idle, false, std::nullopt, {}, {} },
        { OssiaState::idle, true, std::nullopt, {}, {} },
        { OssiaState::thinking, false, 850, {}, { 0, -3, -1.5 } },
        { OssiaState::thinking, true, std::nullopt, { 0, -3, -1.5 }, { 0, -3, -1.5 } },
        { OssiaState::writing, false, 450, {}, { 1.5, 0, 0 } },
        { OssiaState::writing, true, std::nullopt, { 1.5, 0, 0 }, { 1.5, 0, 0 } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.state) << " reduced " << c.reduceMotion);
        EXPECT_EQ(ossiaMarkStrokeMs(c.state, c.reduceMotion), c.strokeMs);
        EXPECT_EQ(ossiaMarkStillPose(c.state, c.reduceMotion), c.still);
        // The pose for a given progress does not depend on reduced motion: 0 is rest for each
        // state and 1 is the far end.
        EXPECT_EQ(ossiaMarkPose(c.state, 1), c.far);
        EXPECT_EQ(ossiaMarkPose(c.state, 0), OssiaMarkPose {});
    }
}

TEST(OssiaMarkPose, ReducedMotionComesFromTheEnvironmentBeforeTheDesktop)
{
    struct Case
    {
        std::optional<QString> environment;
        std::optional<bool> enableAnimations;
        bool reduce;
    };
    // A readable environment value wins over the desktop: "1" reduces motion although the desktop
    // animates, and "0" keeps it although the desktop does not. "maybe" is passed over, so the
    // desktop's false decides. With neither set, motion stays on.
    const Case cases[] = {
        { std::nullopt, std::nullopt, false },
        { std::nullopt, true, false },
        { std::nullopt, false, true },
        { QStringLiteral("1"), true, true },
        { QStringLiteral("true"), std::nullopt, true },
        { QStringLiteral("0"), false, false },
        { QStringLiteral("FALSE"), false, false },
        { QStringLiteral("maybe"), false, true },
        { QString(), true, false },
    };
    for (const Case& c : cases) {
        // In the trace, -1 stands for a desktop without the setting.
        SCOPED_TRACE(testing::Message() << c.environment.value_or(QStringLiteral("<unset>")).toStdString() << " "
                                        << (c.enableAnimations ? int(*c.enableAnimations) : -1));
        EXPECT_EQ(ossiaReduceMotion(c.environment, c.enableAnimations), c.reduce);
    }
}

TEST(OssiaMarkPose, EveryStateHasItsPicture)
{
    for (OssiaState state : allStates) {
        SCOPED_TRACE(ossiaPictureName(state).toStdString());
        // Asks the shared pictures and not a temporary folder, so a state whose own picture cannot
        // be found fails here.
        EXPECT_FALSE(OssiaPictures::shared().image(ossiaPictureName(state)).isNull());
    }
}

class OssiaPicturesTest : public ::testing::Test
{
protected:
    // Returns the folder to hand to OssiaPictures, not the icons/ossia folder inside it, which is
    // made here because saving a picture does not create folders.
    QString folder(const QString& name)
    {
        const QString path = QDir(root.path()).filePath(name);
        QDir().mkpath(QDir(path).filePath(QStringLiteral("icons/ossia")));
        return path;
    }

    // A failed ASSERT leaves only this helper, not the test that called it.
    static void writePicture(const QString& folder, OssiaState state, QColor colour)
    {
        QImage picture(32, 32, QImage::Format_ARGB32);
        picture.fill(colour);
        ASSERT_TRUE(
            picture.save(QDir(folder).filePath(QStringLiteral("icons/ossia/%1.png").arg(ossiaPictureName(state)))));
    }

    // Counts a read even when the file is missing or unreadable. The loader holds on to the
    // fixture, so the OssiaPictures that uses it must not outlive the test.
    OssiaPictures::Loader countingLoader()
    {
        return [this](const QString& path) {
            ++reads[path];
            return QImage(path);
        };
    }

    // The folders stand in for the installed pictures, read where they are drawn; the reads are the ones under test.
    const test::TestsOwnReads own;
    QTemporaryDir root;
    QHash<QString, int> reads;
};

TEST_F(OssiaPicturesTest, ThreeMarksReadEachPictureOnce)
{
    const QString resources = folder(QStringLiteral("resources"));
    for (OssiaState state : allStates)
        writePicture(resources, state, Qt::red);
    OssiaPictures pictures({ resources }, countingLoader());

    QWidget window;
    std::vector<OssiaMark*> marks;
    // The window owns the marks. It is declared after the pictures, so the marks are gone before
    // the pictures they refer to.
    for (OssiaState state : allStates)
        marks.push_back(new OssiaMark(state, 64, pictures, false, &window));
    window.show();
    // Each grab paints the mark, so two rounds would show up as two reads if a paint went back to
    // the file.
    for (int round = 0; round < 2; ++round)
        for (OssiaMark* mark : marks)
            mark->grab();
    // The writing picture was already read for the third mark, so this change of state must not
    // read it again.
    marks.front()->setState(OssiaState::writing);
    marks.front()->grab();

    EXPECT_EQ(reads.size(), 3);
    for (auto read = reads.cbegin(); read != reads.cend(); ++read) {
        SCOPED_TRACE(read.key().toStdString());
        EXPECT_EQ(read.value(), 1);
    }
}

TEST_F(OssiaPicturesTest, AnUnreadablePictureFallsThroughAndAMissingOneStaysEmpty)
{
    const QString broken = folder(QStringLiteral("broken"));
    const QString fallback = folder(QStringLiteral("fallback"));
    // The name is written out because writePicture can only save a real image. It must match the
    // name used for the idle state, or the junk would never be looked at.
    QFile junk(QDir(broken).filePath(QStringLiteral("icons/ossia/ossia_idle_transparent.png")));
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    junk.write("not a picture");
    junk.close();
    writePicture(fallback, OssiaState::idle, Qt::green);
    OssiaPictures pictures({ broken, fallback }, countingLoader());

    const QImage idle = pictures.image(ossiaPictureName(OssiaState::idle));
    // Green comes from the second folder: folders are tried in order, and a file that does not
    // decode does not end the search.
    EXPECT_EQ(test::pixel(idle, 5, 5), QColor(Qt::green));

    // Nothing is remembered for a missing picture: a later call looks again.
    EXPECT_TRUE(pictures.image(ossiaPictureName(OssiaState::thinking)).isNull());
    writePicture(fallback, OssiaState::thinking, Qt::blue);
    EXPECT_FALSE(pictures.image(ossiaPictureName(OssiaState::thinking)).isNull());

    OssiaMark mark(OssiaState::writing, 40, pictures, false);
    const QImage drawn = test::render(mark, QStringLiteral("ossia_mark_missing"), test::Backdrop::none);
    // A missing picture must not change the mark's size, so a layout around it keeps its 40 by 40
    // place.
    EXPECT_EQ(mark.size(), QSize(40, 40));
    EXPECT_EQ(test::countNear(drawn, drawn.rect(), Qt::white, 1, 255), 0);
}

TEST(OssiaMark, ReducedMotionHoldsTheFarPoseWithoutMoving)
{
    OssiaMark thinking(OssiaState::thinking, 64, OssiaPictures::shared(), true);
    // Before it is shown the mark is at rest even with reduced motion; showing it brings the far
    // pose at once.
    EXPECT_EQ(thinking.pose(), OssiaMarkPose {});
    thinking.show();
    EXPECT_FALSE(thinking.isMoving());
    EXPECT_EQ(thinking.pose(), (OssiaMarkPose { 0, -3, -1.5 }));

    thinking.setState(OssiaState::writing);
    // After a change of state the held pose arrives from the event loop, hence the wait.
    ASSERT_TRUE(test::waitUntil([&] { return thinking.pose() == OssiaMarkPose { 1.5, 0, 0 }; }));
    EXPECT_FALSE(thinking.isMoving());
}

TEST(OssiaMark, AStateChangeRestartsTheMovementFromRest)
{
    OssiaMark mark(OssiaState::thinking, 64, OssiaPictures::shared(), false);
    mark.show();
    EXPECT_TRUE(mark.isMoving());

    // The change stops the old movement and returns to rest at once; the new movement starts
    // later, from the event loop. Checking straight after the call catches the moment between the
    // two.
    mark.setState(OssiaState::writing);
    EXPECT_FALSE(mark.isMoving());
    EXPECT_EQ(mark.pose(), OssiaMarkPose {});
    ASSERT_TRUE(test::waitUntil([&] { return mark.isMoving(); }));
    ASSERT_TRUE(test::waitUntil([&] { return mark.pose().dx > 0; }));
    // Writing moves only along dx and thinking along dy, so a dy other than 0 would be left over
    // from the earlier state.
    EXPECT_EQ(mark.pose().dy, 0);

    mark.setState(OssiaState::idle);
    EXPECT_EQ(mark.pose(), OssiaMarkPose {});
    // Lets a start that is still pending run; idle has no stroke, so nothing may begin to move.
    QCoreApplication::processEvents();
    EXPECT_FALSE(mark.isMoving());
    EXPECT_EQ(mark.pose(), OssiaMarkPose {});
}

TEST(OssiaMark, DrawsThePictureWithItsCyanGlow)
{
    OssiaMark mark(OssiaState::idle, 104, OssiaPictures::shared(), true);
    const QImage drawn = test::render(mark, QStringLiteral("ossia_mark_idle"), test::Backdrop::none);
    // The face fills the middle; the glow lies just outside its edge.
    EXPECT_GT(test::pixel(drawn, 52, 52).alpha(), 200);
    // In a mark of 104 pixels, (52, 52) is the middle and (52, 100) lies just inside the bottom
    // edge.
    const QColor halo = test::pixel(drawn, 52, 100);
    EXPECT_GT(halo.alpha(), 20);
    EXPECT_TRUE(test::near(halo, QColor(0x13, 0xC8, 0xE3), 40)) << halo.name().toStdString();

    // The caller owns the returned widget. It is typed as a plain QWidget, so the cast proves that
    // it is a mark.
    std::unique_ptr<QWidget> row(makeOssiaRowMark());
    auto* rowMark = qobject_cast<OssiaMark*>(row.get());
    ASSERT_NE(rowMark, nullptr);
    EXPECT_EQ(rowMark->state(), OssiaState::idle);
    EXPECT_EQ(rowMark->size(), QSize(20, 20));
}

} // namespace
} // namespace zarvo
