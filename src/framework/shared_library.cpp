/*
 * Wraps dlopen and dlsym, turning a failed load into an error that lists the names tried.
 */
#include "framework/shared_library.h"

#include <dlfcn.h>

namespace tessoric::framework {

Result<SharedLibrary> SharedLibrary::open(std::initializer_list<char const*> names)
{
    std::string tried;
    for (char const* name : names) {
        // RTLD_NOW resolves functions at load, so an unresolved one fails here and the next name
        // is tried.
        if (void* handle = dlopen(name, RTLD_NOW | RTLD_LOCAL))
            return SharedLibrary(handle, name);
        tried += tried.empty() ? name : std::string(", ") + name;
    }
    return std::unexpected(Error{"none of these libraries could be loaded: " + tried});
}

void* SharedLibrary::find(char const* symbol) const { return dlsym(m_handle, symbol); }

} // namespace tessoric::framework
