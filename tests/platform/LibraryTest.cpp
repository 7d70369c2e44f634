/*
 * Checks loading a shared library by DLL name or by path, finding its symbols and when it is
 * unloaded. The dynamic loader itself is asked whether the library is loaded. Within one process
 * the test that releases the library has to run last, since it leaves it loaded and the first test
 * expects it gone.
 */
#include "platform/Library.h"

#include "platform/PathMap.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

namespace {

// Whether the test library is loaded in this process right now.
bool TestLibraryLoaded() {
    const std::string path = (platform::ProgramFolder() / "libKivTestLib.so").string();
    // RTLD_NOLOAD finds the library only if it is already loaded, but success still adds a
    // reference. The dlclose gives that back, otherwise the probe itself would keep the library
    // loaded.
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (handle) dlclose(handle);
    return handle != nullptr;
}

}  // namespace

TEST(LibraryTest, DllNameLoadsTheSharedLibraryAndFindsItsSymbols) {
    {
        platform::Library library;
        ASSERT_TRUE(library.Load("kivtestlib.DLL")) << library.Error();
        EXPECT_TRUE(TestLibraryLoaded());
        const auto add = library.Symbol<int (*)(int, int)>("KivTestAdd");
        ASSERT_NE(add, nullptr);
        EXPECT_EQ(add(2, 3), 5);
        const auto value = library.Symbol<int*>("KivTestValue");
        ASSERT_NE(value, nullptr);
        EXPECT_EQ(*value, 41);

        EXPECT_EQ(library.Symbol<void (*)()>("NoSuchSymbol"), nullptr);
        EXPECT_NE(library.Error().find("NoSuchSymbol"), std::string::npos) << library.Error();

        platform::Library moved = std::move(library);
        // Reading the moved-from object is intended: it must be empty, so that only the new owner
        // unloads the library.
        EXPECT_FALSE(library.IsLoaded());
        EXPECT_TRUE(moved.IsLoaded());
    }
    EXPECT_FALSE(TestLibraryLoaded());
}

TEST(LibraryTest, PathLoadsAsGivenAndReleaseKeepsItLoaded) {
    {
        platform::Library library;
        ASSERT_TRUE(library.Load((platform::ProgramFolder() / "libKivTestLib.so").string())) << library.Error();
        // Release gives up the handle without closing it, so the destructor at the end of the
        // scope has nothing to unload.
        library.Release();
        EXPECT_FALSE(library.IsLoaded());
    }
    EXPECT_TRUE(TestLibraryLoaded());
}

TEST(LibraryTest, MissingLibraryGivesTheLoaderError) {
    platform::Library library;
    EXPECT_FALSE(library.Load("NoSuchLibrary.dll"));
    EXPECT_FALSE(library.IsLoaded());
    EXPECT_NE(library.Error().find("NoSuchLibrary"), std::string::npos) << library.Error();
    EXPECT_EQ(library.Symbol<void (*)()>("KivTestAdd"), nullptr);
}
