/*
 * Loads a list of shared libraries with dlopen and looks up entries across all of them. Any
 * failure is kept as text in the object's error, and a failed load leaves the library empty.
 */
#include "platform/shared_library.h"

#include <dlfcn.h>

namespace vl {

SharedLibrary SharedLibrary::Load(std::initializer_list<std::string> files)
{
    SharedLibrary library;
    for (const std::string& file : files) {
        // RTLD_LOCAL: the library's symbols stay out of the way of every later load.
        void* handle = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (handle == nullptr) {
            const char* error = dlerror();
            library.error_ = error != nullptr ? error : "cannot load " + file;
            // Emptying the handles makes the library test false, so a partial load never counts as
            // loaded.
            library.handles_.clear();
            break;
        }
        library.handles_.push_back(handle);
    }
    return library;
}

void* SharedLibrary::Symbol(const char* name)
{
    for (void* handle : handles_) {
        dlerror();
        if (void* symbol = dlsym(handle, name))
            return symbol;
    }
    // Reached only when no loaded file has the entry; the error text then names the missing entry.
    error_ = std::string("no entry ") + name;
    return nullptr;
}

std::string LibraryFileName(const std::string& name, int major)
{
    return name + ".so." + std::to_string(major);
}

} // namespace vl
