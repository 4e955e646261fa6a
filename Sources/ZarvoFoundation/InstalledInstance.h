#pragma once

#include <QtGlobal>

#include <atomic>

namespace zarvo {

// The one instance of a service that the composition root made, for the few places that may look it up
// (the composition root, the view-model and main); everything else gets the service passed in. The root
// installs each instance after making it and uninstalls it before destroying it.
template <typename Service> class InstalledInstance final
{
public:
    static void install(Service* instance) { s_instance.store(instance); }
    static void uninstall(Service* instance) { s_instance.compare_exchange_strong(instance, nullptr); }

    static Service& get()
    {
        Service* instance = s_instance.load();
        if (!instance)
            qFatal("A service was looked up before the composition root installed it");
        return *instance;
    }

    static bool isInstalled() { return s_instance.load() != nullptr; }

private:
    static inline std::atomic<Service*> s_instance = nullptr;
};

// Installs an instance for the lifetime of this object.
template <typename Service> class ScopedInstall final
{
public:
    explicit ScopedInstall(Service& instance)
        : m_instance(&instance)
    {
        InstalledInstance<Service>::install(m_instance);
    }
    ~ScopedInstall() { InstalledInstance<Service>::uninstall(m_instance); }
    ScopedInstall(const ScopedInstall&) = delete;
    ScopedInstall& operator=(const ScopedInstall&) = delete;

private:
    Service* m_instance;
};

} // namespace zarvo
