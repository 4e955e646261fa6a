#include "ZarvoPQC/Hash.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>

#include <sys/wait.h>
#include <unistd.h>

using zarvo::pqc::randomBytes;

namespace {

using Block = std::array<std::uint8_t, 32>;

} // namespace

// A forked child must not hand out the same bytes as its parent (a key pair or an encapsulation made twice).
TEST(Randomness, forkedChild_neverRepeatsItsParentsBytes)
{
    Block before {};
    ASSERT_TRUE(randomBytes(before));
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        Block block {};
        const bool ok = randomBytes(block);
        const bool written = ok && write(fds[1], block.data(), block.size()) == ssize_t(block.size());
        _exit(written ? 0 : 1);
    }
    close(fds[1]);
    Block parent {}, fromChild {};
    ASSERT_TRUE(randomBytes(parent));
    ASSERT_EQ(read(fds[0], fromChild.data(), fromChild.size()), ssize_t(fromChild.size()));
    close(fds[0]);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_NE(fromChild, parent);
    EXPECT_NE(before, parent);
}
