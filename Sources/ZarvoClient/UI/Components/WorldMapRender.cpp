// Draws the network page's dotted world map from its land mask once, when the tree builds, so that no start
// of the client rasterises it. usage: zarvo_world_map MASK PNG

#include "ZarvoClient/UI/Components/WorldLayer.h"

#include <QFile>
#include <QImage>

#include <cstdio>

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fputs("usage: zarvo_world_map MASK PNG\n", stderr);
        return 2;
    }
    QFile mask(QFile::decodeName(argv[1]));
    if (!mask.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "zarvo_world_map: cannot read %s\n", argv[1]);
        return 1;
    }
    const QImage map = zarvo::WorldLayer::dottedMap(mask.readAll());
    if (map.isNull() || !map.save(QFile::decodeName(argv[2]), "PNG")) {
        std::fprintf(stderr, "zarvo_world_map: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
