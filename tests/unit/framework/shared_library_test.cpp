// Libraries opened on first use.
#include "framework/shared_library.h"

#include <gtest/gtest.h>

#include <cstring>

namespace tessoric::framework {
namespace {

TEST(SharedLibrary, OpensTheFirstNameThatLoadsAndBindsItsFunctions)
{
    // The first name cannot be loaded, so success depends on going on to the second, and name()
    // reports the one that worked.
    auto library = SharedLibrary::open({"libtessoric-missing.so.0", "libz.so.1"});
    ASSERT_TRUE(library.has_value()) << library.error().message;
    EXPECT_EQ(library->name(), "libz.so.1");

    char const* (*version)() = nullptr;
    ASSERT_TRUE(library->bind(version, "zlibVersion").has_value());
    EXPECT_GT(std::strlen(version()), 0u);

    // Starts as null so that the last check can show that a failed bind does not write to the
    // pointer.
    void (*absent)() = nullptr;
    auto missing_symbol = library->bind(absent, "tessoric_no_such_function");
    ASSERT_FALSE(missing_symbol.has_value());
    EXPECT_EQ(missing_symbol.error().message, "libz.so.1 has no tessoric_no_such_function");
    EXPECT_EQ(absent, nullptr);
}

TEST(SharedLibrary, NoLoadableNameIsAnErrorNamingEveryOneTried)
{
    // Both names fail, and the message lists them in the order they were given.
    auto library = SharedLibrary::open({"libtessoric-missing.so.0", "libtessoric-missing.so.1"});
    ASSERT_FALSE(library.has_value());
    EXPECT_EQ(library.error().message,
              "none of these libraries could be loaded: libtessoric-missing.so.0, libtessoric-missing.so.1");
}

} // namespace
} // namespace tessoric::framework
