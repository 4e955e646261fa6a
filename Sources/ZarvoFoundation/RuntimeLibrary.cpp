/*
 * Loads a shared library at run time, fills a caller's table of function pointers from it and
 * words failures for a user. open() hands the handle to one owning object, bind() looks symbols up
 * through it, and the destructor closes it. Bound pointers therefore hold only while that object,
 * or the one it was moved into, lives.
 */
#include "ZarvoFoundation/RuntimeLibrary.h"

#include <QFile>

#include <dlfcn.h>

#include <utility>

namespace zarvo {

QString RuntimeLibraryError::description() const
{
    const QString nextStep = package.isEmpty() ? QStringLiteral("Reinstall Zarvo Client.")
                                               : QStringLiteral("Install the %1 package.").arg(package);
    switch (code) {
    case Code::cannotOpen:
        return QStringLiteral("The library %1 could not be loaded (%2). %3").arg(library, detail, nextStep);
    case Code::missingFunctions:
        return QStringLiteral("The library %1 lacks functions this program needs (%2). %3")
            .arg(library, detail, nextStep);
    }
    return detail;
}

std::expected<RuntimeLibrary, RuntimeLibraryError> RuntimeLibrary::open(const QString& name, const QString& package)
{
    // Clears an error left by an earlier call, so that the text read below belongs to this
    // dlopen().
    dlerror();
    void* handle = dlopen(QFile::encodeName(name).constData(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* error = dlerror();
        return std::unexpected(RuntimeLibraryError { RuntimeLibraryError::Code::cannotOpen, name, package,
            error ? QString::fromLocal8Bit(error) : QStringLiteral("cannot be opened") });
    }
    return RuntimeLibrary(handle, name, package);
}

RuntimeLibrary::RuntimeLibrary(void* handle, QString name, QString package)
    : m_handle(handle)
    , m_name(std::move(name))
    , m_package(std::move(package))
{
}

// Leaving null behind keeps the moved-from object's destructor from closing a library still in
// use.
RuntimeLibrary::RuntimeLibrary(RuntimeLibrary&& other) noexcept
    : m_handle(std::exchange(other.m_handle, nullptr))
    , m_name(std::move(other.m_name))
    , m_package(std::move(other.m_package))
{
}

RuntimeLibrary& RuntimeLibrary::operator=(RuntimeLibrary&& other) noexcept
{
    // Without this check a self-move would close the handle and then keep it.
    if (this != &other) {
        if (m_handle)
            dlclose(m_handle);
        m_handle = std::exchange(other.m_handle, nullptr);
        m_name = std::move(other.m_name);
        m_package = std::move(other.m_package);
    }
    return *this;
}

RuntimeLibrary::~RuntimeLibrary()
{
    if (m_handle)
        dlclose(m_handle);
}

std::expected<void, RuntimeLibraryError> RuntimeLibrary::bind(std::initializer_list<Function> functions) const
{
    QStringList missing;
    for (const Function& function : functions) {
        void* address = dlsym(m_handle, function.m_symbol);
        if (!address)
            missing << QString::fromLatin1(function.m_symbol);
        // Runs for a missing symbol too, which sets its pointer to null; the loop goes on so that
        // one error can name all that lack.
        function.m_assign(function.m_slot, address);
    }
    if (!missing.isEmpty())
        return std::unexpected(RuntimeLibraryError {
            RuntimeLibraryError::Code::missingFunctions, m_name, m_package, missing.join(QStringLiteral(", ")) });
    return {};
}

} // namespace zarvo
