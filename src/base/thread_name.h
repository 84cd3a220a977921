#pragma once

#include <pthread.h>
#include <string>
#include <string_view>

namespace tessoric {

// Names the calling thread; the kernel keeps at most 15 bytes, so a longer
// name is cut to fit rather than refused.
inline void name_this_thread(std::string_view name)
{
    std::string const shortened(name.substr(0, 15));
    (void)pthread_setname_np(pthread_self(), shortened.c_str());
}

} // namespace tessoric
