// The drive window's module as another version builds it: the client must never call into it.

#include <cstdlib>

class QWidget;

extern "C" __attribute__((visibility("default"))) const char zarvoDriveWebVersion[] = "0.0.1";

extern "C" __attribute__((visibility("default"))) QWidget* zarvoMakeDriveWebFrame(const void*)
{
    std::abort();
}
