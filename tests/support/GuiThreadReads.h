#pragma once

#include <QStringList>

namespace zarvo::test {

// In a program built with zarvo_forbid_gui_thread_reads, opening, stat-ing, listing, making, renaming, removing,
// changing the mode, size or times of, reading as a link, watching, or asking the free space under a file or
// folder where the product keeps its state (the test's process root, the temporary and home folders) on the GUI
// thread fails the running test, whatever calls it; so does asking YaraEngine whether it loaded. Views read and
// write files, and learn whether the signature library loads, through their view-model's or service's queue.
// While one of these lives, the test's own file work on the GUI thread (what it arranges for the views, what it
// checks they wrote) passes.
class TestsOwnReads final
{
public:
    TestsOwnReads();
    ~TestsOwnReads();
    TestsOwnReads(const TestsOwnReads&) = delete;
    TestsOwnReads& operator=(const TestsOwnReads&) = delete;

    static bool active();
};

// Paths the toolkit itself looks at or makes on the GUI thread, in answer to what the test has the product do, where
// the path is the test's choice and so no fixed exemption can name it: the web engine looks for a free name in its
// download folder before it asks where a download goes, and makes the folder chosen once the product accepts it.
// While one lives, exactly the paths it names pass, nothing below them. Defined by the guard
// (zarvo_forbid_gui_thread_reads).
class ToolkitsPaths final
{
public:
    explicit ToolkitsPaths(const QStringList& paths);
    ~ToolkitsPaths();
    ToolkitsPaths(const ToolkitsPaths&) = delete;
    ToolkitsPaths& operator=(const ToolkitsPaths&) = delete;
};

} // namespace zarvo::test
