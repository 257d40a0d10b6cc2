// Libraries that only some runs need (movie stills, JPEG 2000, downloads) are loaded when they are
// first used, not linked: each of them maps dozens of further libraries, and linking them would
// make every start, the screensaver's above all, wait for libraries it may never call.
//
// A user declares a table of the functions it calls, one member per function named and typed as
// the library's own, and has it filled once:
//
//     #define MY_ENTRIES(X) X(lib_open) X(lib_close)
//     struct MyLibrary { MY_ENTRIES(VL_LIBRARY_ENTRY) };
//     const MyLibrary* my = vl::LoadLibraryTable<MyLibrary>({"libmy.so.1"},
//         [](vl::SharedLibrary& library, MyLibrary& table) { return true MY_ENTRIES(VL_LIBRARY_BIND); });
#pragma once

#include <initializer_list>
#include <string>
#include <vector>

// A table member for the library function `name`, of its own type.
#define VL_LIBRARY_ENTRY(name) decltype(&::name) name = nullptr;
// One link of a chain of `&&` that binds the member `name` of the caller's `table` from the
// caller's SharedLibrary `library` (the names LoadLibraryTable's binder is given).
#define VL_LIBRARY_BIND(name) &&library.Bind(table.name, #name)

namespace vl {

class SharedLibrary
{
public:
    // Every one of `files` (names as the system's library search path takes them, in the order in
    // which they depend on each other); an empty library when one of them does not load, with
    // Error() saying why.
    static SharedLibrary Load(std::initializer_list<std::string> files);

    explicit operator bool() const { return !handles_.empty(); }
    const std::string& Error() const { return error_; }

    // Sets `function` to the entry `name` of the first file that has it; false (and Error() set)
    // when none has.
    template <typename Function>
    bool Bind(Function& function, const char* name)
    {
        function = reinterpret_cast<Function>(Symbol(name));
        return function != nullptr;
    }

private:
    void* Symbol(const char* name);

    // Never closed: the functions bound from them live as long as the process.
    std::vector<void*> handles_;
    std::string error_;
};

// "name.so.MAJOR": the file of a library at the major version whose headers we were built with.
std::string LibraryFileName(const std::string& name, int major);

// The table of `files`, loaded and bound once per process (from any thread) at the first call;
// `bind(library, table)` binds its entries and may set the library up. Null when a file does not
// load or `bind` fails; the later calls give the same answer without trying again.
template <typename Table, typename Bind>
const Table* LoadLibraryTable(std::initializer_list<std::string> files, Bind bind)
{
    static const Table* const loaded = [&]() -> const Table* {
        static Table table;
        SharedLibrary library = SharedLibrary::Load(files);
        return library && bind(library, table) ? &table : nullptr;
    }();
    return loaded;
}

} // namespace vl
