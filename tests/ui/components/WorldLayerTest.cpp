#include "ZarvoClient/UI/Components/WorldLayer.h"
#include "Render.h"
#include "ZarvoClient/UI/Components/ResourceFile.h"
#include "ZarvoFoundation/Files.h"

#include <QFileInfo>

#include <QPushButton>

#include <gtest/gtest.h>

using namespace zarvo;

TEST(WorldLayer, mapWidth_isWiderThanTheSpaceButCapped)
{
    const struct
    {
        qreal available;
        qreal map;
    } cases[] = { { 300, 504 }, { 500, 840 }, { 553, 929.04 }, { 600, 930 }, { 1200, 930 } };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.available);
        EXPECT_NEAR(WorldLayer::mapWidth(c.available), c.map, 1e-9);
    }
}

TEST(WorldLayer, dottedMap_drawsOneDotPerLandCell)
{
    const QImage map = WorldLayer::dottedMap("#.\n.#\n");
    ASSERT_FALSE(map.isNull());
    EXPECT_EQ(map.size(), QSize(20, 20)) << "one 10-pixel cell per character";
    EXPECT_GT(qAlpha(map.pixel(map.width() / 4, map.height() / 4)), 200);
    EXPECT_EQ(qAlpha(map.pixel(map.width() * 3 / 4, map.height() / 4)), 0);
    EXPECT_TRUE(WorldLayer::dottedMap("").isNull());
}

// The map drawn when the tree builds is the one the mask gives, so no start needs to draw it.
TEST(WorldLayer, world_isTheMapOfTheShippedMask)
{
    const auto mask = Files::readBytes(ResourceFile::path(QStringLiteral("images/world-mask.txt")), 64 * 1024);
    ASSERT_TRUE(mask.has_value());
    ASSERT_TRUE(QFileInfo::exists(ResourceFile::path(QStringLiteral("images/world-map.png"))));
    const QImage drawn = WorldLayer::dottedMap(*mask);
    const QImage shipped = WorldLayer::world();
    ASSERT_EQ(shipped.size(), drawn.size());
    EXPECT_EQ(shipped.convertToFormat(QImage::Format_ARGB32), drawn.convertToFormat(QImage::Format_ARGB32));
}

TEST(WorldLayer, render_mapFadesDownwardsUnderTheTint)
{
    ASSERT_FALSE(WorldLayer::world().isNull()) << "the artwork ships with the client";
    WorldLayer layer;
    WorldLayer tintOnly { QImage() };
    layer.resize(500, 600);
    tintOnly.resize(500, 600);
    const QImage withMap = test::render(layer, "world-layer");
    const QImage withoutMap = test::render(tintOnly, "world-layer-tint-only");

    const auto differing = [&](int top, int bottom) {
        int count = 0;
        for (int y = top; y < bottom; ++y)
            for (int x = 0; x < 500; ++x)
                count += withMap.pixel(x, y) != withoutMap.pixel(x, y);
        return count;
    };
    EXPECT_GT(differing(0, 120), 2000) << "dots of the map in the upper band";
    EXPECT_EQ(differing(320, 600), 0) << "faded out below";
    EXPECT_GT(qAlpha(withoutMap.pixel(250, 10)), 90) << "the tint at the top";
    EXPECT_EQ(qAlpha(withMap.pixel(250, WorldLayer::bandHeight - WorldLayer::bandLift + 5)), 0)
        << "nothing below the 470-point band";
}

TEST(WorldLayer, clicksReachTheControlsBeneath)
{
    QWidget page;
    page.resize(500, 600);
    auto* button = new QPushButton("Connect", &page);
    button->setGeometry(200, 100, 100, 30);
    auto* layer = new WorldLayer(&page);
    layer->setGeometry(page.rect());
    layer->raise();
    EXPECT_EQ(page.childAt(250, 115), button);
}
