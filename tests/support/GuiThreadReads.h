#pragma once

namespace zarvo::test {

// In a program built with zarvo_forbid_gui_thread_reads, Files::readBytes, Preferences::value or
// YaraEngine::isLoaded on the GUI thread fails the running test: views read files, and learn whether the signature
// library loads, through their view-model's or service's queue. While one of these lives, the test's own reads on
// the GUI thread (what it arranges for the views, what it checks they wrote) pass.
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
