#pragma once

namespace zarvo::test {

// In a program built with zarvo_forbid_gui_thread_reads, opening, stat-ing, listing, making, renaming or removing a
// file or folder where the product keeps its state (the test's process root, the temporary and home folders) on
// the GUI thread fails the running test, whatever calls it; so does asking YaraEngine whether it loaded. Views
// read and write files, and learn whether the signature library loads, through their view-model's or service's
// queue. While one of these lives, the test's own file work on the GUI thread (what it arranges for the views,
// what it checks they wrote) passes.
class TestsOwnReads final
{
public:
    TestsOwnReads();
    ~TestsOwnReads();
    TestsOwnReads(const TestsOwnReads&) = delete;
    TestsOwnReads& operator=(const TestsOwnReads&) = delete;

    static bool active();
};

} // namespace zarvo::test
