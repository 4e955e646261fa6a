#include "ZarvoPQC/Keccak.h"
#include "Noble.h"
#include "PathSwitch.h"
#include "ZarvoPQC/Hash.h"

#include <openssl/evp.h>

#include <gtest/gtest.h>

#include <QByteArray>

#include <vector>

using namespace zarvo;
using zarvo::test::pattern;
namespace keccak = zarvo::pqc::keccak;

namespace {

// OpenSSL's digest of the bytes, `length` bytes of it (its fixed size for SHA3).
QByteArray openSslDigest(const char* name, const QByteArray& input, int length)
{
    EVP_MD* md = EVP_MD_fetch(nullptr, name, nullptr);
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    QByteArray out(length, '\0');
    const bool xof = EVP_MD_get_flags(md) & EVP_MD_FLAG_XOF;
    EXPECT_EQ(EVP_DigestInit_ex2(context, md, nullptr), 1);
    EXPECT_EQ(EVP_DigestUpdate(context, input.constData(), std::size_t(input.size())), 1);
    if (xof)
        EXPECT_EQ(EVP_DigestFinalXOF(context, test::data(out), std::size_t(length)), 1);
    else
        EXPECT_EQ(EVP_DigestFinal_ex(context, test::data(out), nullptr), 1);
    EVP_MD_CTX_free(context);
    EVP_MD_free(md);
    return out;
}

struct SpongeKind
{
    const char* openSslName;
    std::size_t rate;
    keccak::Domain domain;
};

constexpr SpongeKind shake128 { "SHAKE128", keccak::shake128Rate, keccak::Domain::shake };
constexpr SpongeKind shake256 { "SHAKE256", keccak::shake256Rate, keccak::Domain::shake };
constexpr SpongeKind sha3_256 { "SHA3-256", keccak::sha3_256Rate, keccak::Domain::sha3 };
constexpr SpongeKind sha3_512 { "SHA3-512", keccak::sha3_512Rate, keccak::Domain::sha3 };

class Keccak : public test::OnPath<pqc::Path>
{
protected:
    pqc::Path path() const override { return GetParam(); }
};

} // namespace

// Jobs of every rate and of different lengths, so that lanes take new jobs while the others are
// part way through theirs; inputs end just before, on and after a block boundary, and some jobs
// squeeze past their first blocks.
TEST_P(Keccak, laneJobs_matchOpenSslWhicheverLaneRunsThem)
{
    struct Case
    {
        SpongeKind kind;
        int messageBytes;
        int moreBytes;
        int suffixBytes;
        std::size_t firstBlocks;
        std::size_t blocks; // taken in all
    } cases[] = {
        { shake128, 32, 0, 2, 3, 3 },
        { sha3_256, 1184, 0, 0, 1, 1 },
        { shake128, 32, 0, 2, 3, 5 },
        { shake256, 32, 1088, 0, 1, 1 },
        { shake256, 32, 0, 1, 1, 1 },
        { shake256, 135, 0, 0, 2, 2 },
        { shake128, 166, 0, 2, 1, 2 },
        { shake128, 167, 0, 0, 1, 1 },
        { shake256, 136, 0, 0, 1, 3 },
        { sha3_512, 72, 0, 0, 1, 1 },
        { shake128, 168, 1, 0, 5, 6 },
        { shake256, 0, 0, 0, 1, 1 },
        { shake256, 32, 0, 1, 2, 2 },
    };
    std::vector<QByteArray> inputs;
    std::vector<keccak::LaneJob> jobs;
    for (const Case& c : cases) {
        const QByteArray input = pattern(c.messageBytes + c.moreBytes + c.suffixBytes, 7 + int(inputs.size()), 3);
        inputs.push_back(input);
        keccak::LaneJob job;
        job.rate = c.kind.rate;
        job.domain = c.kind.domain;
        job.firstBlocks = c.firstBlocks;
        job.suffixBytes = std::size_t(c.suffixBytes);
        for (int i = 0; i < c.suffixBytes; ++i)
            job.suffix[std::size_t(i)] = std::uint8_t(input[c.messageBytes + c.moreBytes + i]);
        jobs.push_back(job);
    }
    // The pieces point into the stored inputs only once these no longer move.
    for (std::size_t i = 0; i < jobs.size(); ++i) {
        jobs[i].message = pqc::Bytes(test::data(inputs[i]), std::size_t(cases[i].messageBytes));
        jobs[i].more = pqc::Bytes(test::data(inputs[i]) + cases[i].messageBytes, std::size_t(cases[i].moreBytes));
    }

    std::vector<QByteArray> outputs(jobs.size());
    std::vector<std::size_t> handOvers(jobs.size());
    keccak::runLanes(jobs, [&](std::size_t job, const std::uint8_t* bytes, std::size_t length) {
        const std::size_t expected = handOvers[job]++ == 0 ? cases[job].firstBlocks : 1;
        EXPECT_EQ(length, expected * cases[job].kind.rate) << "job " << job;
        outputs[job].append(reinterpret_cast<const char*>(bytes), qsizetype(length));
        return std::size_t(outputs[job].size()) >= cases[job].blocks * cases[job].kind.rate;
    });

    for (std::size_t i = 0; i < jobs.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(
            testing::Message() << "job " << i << ": " << c.kind.openSslName << " of " << inputs[i].size() << " bytes");
        const bool xof = c.kind.domain == keccak::Domain::shake;
        const int compared = xof ? int(c.blocks * c.kind.rate) : int(200 - c.kind.rate) / 2;
        EXPECT_EQ(
            test::hex(outputs[i].left(compared)), test::hex(openSslDigest(c.kind.openSslName, inputs[i], compared)));
    }
}

// The one-shot hashes on inputs given in pieces that straddle the blocks, and SHAKE256 outputs of
// a block and more.
TEST_P(Keccak, oneShotHashes_matchOpenSslAroundBlockBoundaries)
{
    const int lengths[] = { 0, 1, 71, 72, 73, 135, 136, 137, 272, 1184, 1200 };
    for (int length : lengths) {
        SCOPED_TRACE(length);
        const QByteArray input = pattern(length, 13, length);
        const qsizetype cut = length / 3;
        const pqc::Bytes head(test::data(input), std::size_t(cut));
        const pqc::Bytes tail(test::data(input) + cut, std::size_t(length - cut));

        QByteArray out(32, '\0');
        pqc::sha3_256({ head, tail }, test::data(out));
        EXPECT_EQ(test::hex(out), test::hex(openSslDigest("SHA3-256", input, 32)));
        out.resize(64);
        pqc::sha3_512({ head, tail }, test::data(out));
        EXPECT_EQ(test::hex(out), test::hex(openSslDigest("SHA3-512", input, 64)));
        for (int outLength : { 32, 136, 137, 300 }) {
            out.resize(outLength);
            pqc::shake256({ head, tail }, std::span(test::data(out), std::size_t(outLength)));
            EXPECT_EQ(test::hex(out), test::hex(openSslDigest("SHAKE256", input, outLength))) << outLength;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Paths, Keccak, testing::ValuesIn(test::arithmeticPaths),
    [](const testing::TestParamInfo<pqc::Path>& info) { return test::pathName(info.param); });
