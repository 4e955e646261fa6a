// What one notice and the newest-100 read at start cost with 0, 1,000, 10,000 and 100,000 records in the
// notification log, in interleaved rounds whose order of sizes turns each round. Each round writes the log
// anew, reads the newest 100 (as the client does at start), records one notice (the first of the round: the
// store has no id for a log written anew and reads it from the log, as a process does at its first notice)
// and then NOTICES more; every read and every id given is checked against what was written.
// Prints min/median/max per size and exits non-zero when, at the largest size, the median first notice or
// notice after it takes more than 1 ms or the start read more than 5 ms.
// Usage: notification_log_benchmark [rounds] [notices]

#include "NotificationLogOf.h"
#include "ZarvoClient/Core/AppPaths.h"
#include "ZarvoClient/Core/NotificationStore.h"
#include "ZarvoFoundation/Files.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <vector>

using namespace zarvo;

namespace {

using Clock = std::chrono::steady_clock;

double millisecondsSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

struct Spread
{
    double min, median, max;
};

Spread spread(std::vector<double> values)
{
    std::ranges::sort(values);
    return { values.front(), values[values.size() / 2], values.back() };
}

struct Samples
{
    std::vector<double> startRead, firstNotice, notice;
};

} // namespace

int main(int argc, char** argv)
{
    QTemporaryDir data;
    qputenv("ZARVO_VPN_DATA", data.path().toUtf8());
    QCoreApplication application(argc, argv);
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
    const int notices = argc > 2 ? std::max(1, std::atoi(argv[2])) : 100;
    AppPaths::bootstrap();
    NotificationStore& store = NotificationStore::shared();

    std::vector<qsizetype> sizes { 0, 1'000, 10'000, 100'000 };
    std::map<qsizetype, Samples> samples;
    for (int round = 0; round < rounds; ++round) {
        std::ranges::rotate(sizes, sizes.begin() + 1);
        if (round % 2)
            std::ranges::reverse(sizes);
        for (qsizetype size : sizes) {
            if (!benchmark::writeNotificationLogOf(size)) {
                std::fprintf(stderr, "could not write the log\n");
                return 1;
            }
            Samples& s = samples[size];
            auto start = Clock::now();
            const auto newest = store.all(100);
            s.startRead.push_back(millisecondsSince(start));
            if (newest.size() != std::min<qsizetype>(size, 100) || (size > 0 && newest.front().id != size)) {
                std::fprintf(stderr, "the start read of %lld records is wrong\n", (long long)size);
                return 1;
            }
            start = Clock::now();
            store.notify(Severity::info, QStringLiteral("first notice"));
            s.firstNotice.push_back(millisecondsSince(start));
            if (const auto first = store.all(1); first.size() != 1 || first.front().id != size + 1) {
                std::fprintf(stderr, "the first notice after %lld records got the wrong id\n", (long long)size);
                return 1;
            }
            for (int n = 0; n < notices; ++n) {
                start = Clock::now();
                store.notify(Severity::info, QStringLiteral("notice"));
                s.notice.push_back(millisecondsSince(start));
            }
            const auto last = store.all(1);
            if (last.size() != 1 || last.front().id != size + 1 + notices) {
                std::fprintf(stderr, "the notices after %lld records got the wrong ids\n", (long long)size);
                return 1;
            }
        }
    }

    std::printf("%d rounds, %d notices a round; milliseconds min/median/max\n", rounds, notices);
    std::printf("%10s  %-24s %-24s %-24s\n", "records", "start read (newest 100)", "first notice", "notice");
    const auto show = [](const std::vector<double>& values) {
        const Spread s = spread(values);
        char text[64];
        std::snprintf(text, sizeof text, "%.3f/%.3f/%.3f", s.min, s.median, s.max);
        return std::string(text);
    };
    for (qsizetype size : { 0, 1'000, 10'000, 100'000 }) {
        const Samples& s = samples[size];
        std::printf("%10lld  %-24s %-24s %-24s\n", (long long)size, show(s.startRead).c_str(),
            show(s.firstNotice).c_str(), show(s.notice).c_str());
    }
    const Samples& largest = samples[100'000];
    const double firstNotice = spread(largest.firstNotice).median;
    const double notice = spread(largest.notice).median;
    const double startRead = spread(largest.startRead).median;
    const double firstNoticeAtNone = spread(samples[0].firstNotice).median;
    const double noticeAtNone = spread(samples[0].notice).median;
    std::printf("at 100,000 records: first notice %.3f ms (%.2fx the empty log's), notice %.3f ms (%.2fx), "
                "start read %.3f ms\n",
        firstNotice, firstNotice / firstNoticeAtNone, notice, notice / noticeAtNone, startRead);
    const bool met = firstNotice <= 1.0 && notice <= 1.0 && startRead <= 5.0;
    std::printf(
        "%s (bounds: first notice and notice at most 1 ms, start read at most 5 ms)\n", met ? "met" : "NOT met");
    return met ? 0 : 1;
}
