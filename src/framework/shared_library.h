#pragma once

// System libraries that only some features need (HTTP, the tray, desktop
// notifications) are opened when those features are first used, not linked
// into the program: the dynamic linker then has less to do before the first
// window, and a missing library costs its feature only.

#include "framework/types.h"

#include <initializer_list>
#include <string>

namespace tessoric::framework {

// An opened library. It stays loaded for the rest of the process: the
// libraries opened this way register types and threads that must not
// disappear under their users.
class SharedLibrary final {
public:
    // Opens the first of `names` (sonames, tried in order) that loads.
    static Result<SharedLibrary> open(std::initializer_list<char const*> names);

    std::string const& name() const { return m_name; }

    // Sets `slot` to the named function; an error names the missing symbol.
    template <class F>
    Status bind(F*& slot, char const* symbol) const
    {
        void* address = find(symbol);
        if (!address)
            return std::unexpected(Error{m_name + " has no " + symbol});
        slot = reinterpret_cast<F*>(address);
        return {};
    }

private:
    SharedLibrary(void* handle, std::string name) : m_handle(handle), m_name(std::move(name)) {}
    void* find(char const* symbol) const;

    void* m_handle;
    std::string m_name;
};

} // namespace tessoric::framework
