/*
 * Checks the shared library wrapper with zlib. ZLIB_ENTRIES lists the entry names once. Expanded
 * with VL_LIBRARY_ENTRY it declares a table's members; expanded with VL_LIBRARY_BIND it extends a
 * boolean expression that binds them. Load treats several files as one library, LoadLibraryTable
 * keeps one table per type, and Error names what failed.
 */
#include "platform/shared_library.h"

#include <gtest/gtest.h>

#include <zlib.h>

namespace {

// Each X(name) is expanded by whichever macro is passed in, so one list serves both the fields and
// the binding.
#define ZLIB_ENTRIES(X) X(zlibVersion) X(crc32)

struct Zlib
{
    ZLIB_ENTRIES(VL_LIBRARY_ENTRY)
};

} // namespace

TEST(SharedLibrary, BindsEveryEntryOfTheFilesItLoaded)
{
    // zlib stands for any library: it is on every system this builds on.
    Zlib table;
    vl::SharedLibrary library = vl::SharedLibrary::Load({"libc.so.6", "libz.so.1"});
    ASSERT_TRUE(library) << library.Error();
    // Each VL_LIBRARY_BIND expansion extends the expression begun by bool(library); the assert
    // below expects it true once the library has loaded and every entry was found.
    const bool bound = bool(library) ZLIB_ENTRIES(VL_LIBRARY_BIND);
    ASSERT_TRUE(bound) << library.Error();
    EXPECT_STREQ(table.zlibVersion(), zlibVersion());
    const unsigned char bytes[] = "vistaloom";
    EXPECT_EQ(table.crc32(0, bytes, 9), crc32(0, bytes, 9));

    void (*missing)() = nullptr;
    // A failed bind leaves the pointer null and puts the entry name into Error.
    EXPECT_FALSE(library.Bind(missing, "no_such_entry_here"));
    EXPECT_EQ(missing, nullptr);
    EXPECT_NE(library.Error().find("no_such_entry_here"), std::string::npos);
}

TEST(SharedLibrary, OneFileThatDoesNotLoadLeavesNothingToBind)
{
    // One file that fails to load makes the whole library false, even though libz loads, and Error
    // names that file.
    vl::SharedLibrary library = vl::SharedLibrary::Load({"libz.so.1", "libvistaloom-none.so.0"});
    EXPECT_FALSE(library);
    EXPECT_NE(library.Error().find("libvistaloom-none.so.0"), std::string::npos);
    Zlib table;
    // With the library false, the fields stay null.
    EXPECT_FALSE(bool(library) ZLIB_ENTRIES(VL_LIBRARY_BIND));
    EXPECT_EQ(table.zlibVersion, nullptr);
    EXPECT_EQ(vl::LibraryFileName("libavcodec", 59), "libavcodec.so.59");
}

TEST(SharedLibrary, ATableIsLoadedOnceAndAFailureStays)
{
    int binds = 0;
    auto load = [&] {
        return vl::LoadLibraryTable<Zlib>({"libz.so.1"}, [&](vl::SharedLibrary& library, Zlib& table) {
            ++binds;
            return true ZLIB_ENTRIES(VL_LIBRARY_BIND);
        });
    };
    const Zlib* first = load();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(load(), first);
    // The bind callback ran only once, so the second call returned the same stored table.
    EXPECT_EQ(binds, 1);
    EXPECT_EQ(first->crc32(0, nullptr, 0), crc32(0, nullptr, 0));

    struct Missing
    {
        ZLIB_ENTRIES(VL_LIBRARY_ENTRY)
    };
    auto loadMissing = [&] {
        return vl::LoadLibraryTable<Missing>({"libvistaloom-none.so.0"}, [&](vl::SharedLibrary&, Missing&) {
            ++binds;
            return true;
        });
    };
    // A failed load is remembered as well: both calls give null and the callback never runs.
    EXPECT_EQ(loadMissing(), nullptr);
    EXPECT_EQ(loadMissing(), nullptr);
    EXPECT_EQ(binds, 1); // a file that does not load is never bound
}
