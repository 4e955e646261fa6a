#pragma once

#include <memory>

class QWidget;

namespace zarvo {

// Where a browser-based sign-in flow would present itself: over the client's key window, else its first open
// window, else a plain window made for it. Nothing starts such a flow yet. GUI thread only.
class DirectoryAuth final
{
public:
    DirectoryAuth();
    ~DirectoryAuth();
    DirectoryAuth(const DirectoryAuth&) = delete;
    DirectoryAuth& operator=(const DirectoryAuth&) = delete;

    // Never null; a window made here lives as long as this object.
    QWidget* presentationAnchor();

private:
    std::unique_ptr<QWidget> m_ownWindow;
};

} // namespace zarvo
