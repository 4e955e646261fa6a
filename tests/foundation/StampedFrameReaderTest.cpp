/*
 * Cuts one encoded stream of three frames into pieces, feeds each piece to a StampedFrameReader
 * with the sender that wrote it, and checks the sender each decoded frame carries. A frame whose
 * bytes all came from one writer reports that writer. A frame with bytes from two writers still
 * comes out, in its place, but without a sender. The table varies only where the stream is cut and
 * who wrote each piece.
 */
#include "ZarvoFoundation/StampedFrameReader.h"

#include <QList>

#include <gtest/gtest.h>

namespace zarvo {
namespace {

// Three frames; the stream is cut where each case says, and each piece has its own writer.
TEST(StampedFrameReaderTest, AFrameHasASenderOnlyWhenAllItsBytesCameFromOne)
{
    const QByteArray first = *encodeFrame({ { "n", 1 } });
    const QByteArray second = *encodeFrame({ { "n", 2 } });
    const QByteArray third = *encodeFrame({ { "n", 3 } });
    const QByteArray stream = first + second + third;
    const FrameSender admitted { 10, 1000, 1000 };
    const FrameSender child { 11, 1000, 1000 };
    using Senders = QList<std::optional<FrameSender>>;
    struct Piece
    {
        // A negative size takes whatever is left of the stream, so the last piece needs no
        // arithmetic.
        qsizetype size;
        FrameSender sender;
    };
    struct Case
    {
        const char* name;
        QList<Piece> pieces;
        // One entry per frame, in stream order; nullopt is a frame that is delivered without a
        // sender.
        Senders expected;
    };
    // In the fourth case the first piece ends 2 bytes into the second frame and the child writes
    // that frame's remaining size - 2 bytes. The third frame then starts exactly on a piece
    // boundary, so only the middle one loses its sender.
    const Case cases[] = {
        { "one writer in one piece", { { stream.size(), admitted } }, { admitted, admitted, admitted } },
        { "one writer, split inside frames", { { 3, admitted }, { first.size() + 5, admitted }, { -1, admitted } },
            { admitted, admitted, admitted } },
        { "another writer from the second frame on", { { first.size(), admitted }, { -1, child } },
            { admitted, child, child } },
        { "another writer ends the second frame",
            { { first.size() + 2, admitted }, { second.size() - 2, child }, { -1, admitted } },
            { admitted, std::nullopt, admitted } },
        { "another writer's header only", { { first.size(), admitted }, { 4, child }, { -1, admitted } },
            { admitted, std::nullopt, admitted } },
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        StampedFrameReader reader;
        qsizetype offset = 0;
        for (const Piece& piece : testCase.pieces) {
            const qsizetype size = piece.size < 0 ? stream.size() - offset : piece.size;
            reader.append(stream.mid(offset, size), piece.sender);
            offset += size;
        }
        // Checks the table itself: pieces that missed part of the stream would look like frames
        // lost by the reader.
        ASSERT_EQ(offset, stream.size());
        Senders senders;
        while (true) {
            const auto next = reader.next();
            ASSERT_TRUE(next.has_value());
            // A successful result holding nothing means that no complete frame is left, which is
            // different from the error excluded above.
            if (!*next)
                break;
            // The size is read before this frame's sender is added, so the first frame is compared
            // with 0 + 1.
            EXPECT_EQ((**next).frame.value("n").toInt(), senders.size() + 1);
            senders << (**next).sender;
        }
        EXPECT_EQ(senders, testCase.expected);
    }
}

} // namespace
} // namespace zarvo
