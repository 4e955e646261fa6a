#include "ZarvoFoundation/RuntimeLibrary.h"

#include <gtest/gtest.h>

namespace zarvo {
namespace {

// Two entries of a table, as the bindings of the client keep them.
struct MathFunctions
{
    double (*cosine)(double) = nullptr;
    double (*notThere)(double) = nullptr;
};

TEST(RuntimeLibraryTest, bindsEveryFunctionOrNamesThoseThatLack)
{
    auto math = RuntimeLibrary::open(QStringLiteral("libm.so.6"), QStringLiteral("libc6"));
    ASSERT_TRUE(math.has_value()) << math.error().description().toStdString();
    MathFunctions table;
    ASSERT_TRUE(math->bind({ { "cos", table.cosine } }).has_value());
    EXPECT_EQ(table.cosine(0.0), 1.0);

    const auto partly = math->bind({ { "cos", table.cosine }, { "zarvo_no_such_function", table.notThere },
        { "zarvo_nor_this", table.notThere } });
    ASSERT_FALSE(partly.has_value());
    EXPECT_EQ(partly.error(),
        (RuntimeLibraryError { RuntimeLibraryError::Code::missingFunctions, QStringLiteral("libm.so.6"),
            QStringLiteral("libc6"), QStringLiteral("zarvo_no_such_function, zarvo_nor_this") }));
    EXPECT_EQ(partly.error().description(),
        QStringLiteral("The library libm.so.6 lacks functions this program needs (zarvo_no_such_function, "
                       "zarvo_nor_this). Install the libc6 package."));
}

TEST(RuntimeLibraryTest, aLibraryThatCannotBeOpenedSaysWhichAndWhatToInstall)
{
    const struct
    {
        const char* name;
        QString library;
        QString package;
        QString nextStep;
    } cases[] = {
        { "a soname of a package", QStringLiteral("libzarvo-absent.so.7"), QStringLiteral("libzarvo-absent7"),
            QStringLiteral("Install the libzarvo-absent7 package.") },
        { "a library of the product", QStringLiteral("/nonexistent/libzarvo-absent.so"), QString(),
            QStringLiteral("Reinstall Zarvo Client.") },
        { "not a library", QStringLiteral("/proc/self/status"), QStringLiteral("libzarvo-absent7"),
            QStringLiteral("Install the libzarvo-absent7 package.") },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto opened = RuntimeLibrary::open(c.library, c.package);
        ASSERT_FALSE(opened.has_value());
        const RuntimeLibraryError& error = opened.error();
        EXPECT_EQ(error.code, RuntimeLibraryError::Code::cannotOpen);
        EXPECT_EQ(error.library, c.library);
        EXPECT_FALSE(error.detail.isEmpty());
        EXPECT_TRUE(error.description().startsWith(QStringLiteral("The library ") + c.library))
            << error.description().toStdString();
        EXPECT_TRUE(error.description().endsWith(c.nextStep)) << error.description().toStdString();
    }
}

} // namespace
} // namespace zarvo
