#pragma once

#include <QString>
#include <QStringList>

#include <expected>
#include <initializer_list>
#include <type_traits>

namespace zarvo {

// Why a library opened at run time cannot be used; description() is the text a user may see.
struct RuntimeLibraryError
{
    enum class Code {
        cannotOpen, // not installed, or the loader refused it; the detail is the loader's text
        missingFunctions, // opened, but without functions this build calls; the detail names them
    };

    Code code = Code::cannotOpen;
    QString library; // the soname or path asked for
    QString package; // the Debian package that installs it; empty for the product's own libraries
    QString detail;

    QString description() const;
    bool operator==(const RuntimeLibraryError&) const = default;
};

// A library opened with dlopen on first use instead of being linked, so that a program maps it only when a
// feature needs it; open for the object's life. Its functions are bound into a table of typed pointers with
// bind(); header-only inline functions of the library need no binding.
class RuntimeLibrary final
{
public:
    // One function pointer of a table and the symbol it is bound to.
    class Function
    {
    public:
        template <typename Pointer>
        requires std::is_function_v<std::remove_pointer_t<Pointer>> Function(const char* symbol, Pointer& slot)
            : m_symbol(symbol)
            , m_slot(&slot)
            , m_assign([](void* target, void* address) {
                *static_cast<Pointer*>(target) = reinterpret_cast<Pointer>(address);
            })
        {
        }

    private:
        friend class RuntimeLibrary;
        const char* m_symbol;
        void* m_slot;
        void (*m_assign)(void* target, void* address);
    };

    // `name` is a soname, looked for along the loader's path, or a whole path; it is opened with
    // RTLD_NOW | RTLD_LOCAL. `package` is named in the error as the next step.
    static std::expected<RuntimeLibrary, RuntimeLibraryError> open(const QString& name, const QString& package = {});

    RuntimeLibrary(RuntimeLibrary&& other) noexcept;
    RuntimeLibrary& operator=(RuntimeLibrary&& other) noexcept;
    RuntimeLibrary(const RuntimeLibrary&) = delete;
    RuntimeLibrary& operator=(const RuntimeLibrary&) = delete;
    ~RuntimeLibrary();

    // Binds every pointer to its symbol. When any symbol lacks, the error names all that lack and the table
    // must not be used.
    std::expected<void, RuntimeLibraryError> bind(std::initializer_list<Function> functions) const;

    const QString& name() const { return m_name; }

private:
    RuntimeLibrary(void* handle, QString name, QString package);

    void* m_handle = nullptr;
    QString m_name;
    QString m_package;
};

// A library with its table of bound functions, kept together so that the table never outlives the library.
template <typename Table> struct BoundLibrary
{
    RuntimeLibrary library;
    Table functions;
};

// Opens `name` and binds the pointers of `table` that `functions` lists; the library with a copy of the table.
template <typename Table>
std::expected<BoundLibrary<Table>, RuntimeLibraryError> openBound(const QString& name, const QString& package,
    Table& table, std::initializer_list<RuntimeLibrary::Function> functions)
{
    auto opened = RuntimeLibrary::open(name, package);
    if (!opened)
        return std::unexpected(opened.error());
    if (auto bound = opened->bind(functions); !bound)
        return std::unexpected(bound.error());
    return BoundLibrary<Table> { std::move(*opened), table };
}

} // namespace zarvo
