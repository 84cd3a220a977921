/*
 * Keeps the process-wide count that makes thread starts fail on request, and ends the process when
 * a thread could not be started.
 */
#include "base/thread_start.h"

#include <atomic>
#include <cstdio>
#include <unistd.h>

namespace tessoric {

namespace {

// A count, not a flag, so overlapping RefuseThreadStarts objects keep refusing until the last one
// is gone.
std::atomic<int> refusals{0};

} // namespace

bool thread_starts_refused() { return refusals.load() > 0; }

void end_for_thread_start_failure()
{
    std::fprintf(stderr, "%.*s\n", static_cast<int>(thread_start_failure.size()), thread_start_failure.data());
    std::fflush(stderr);
    ::_exit(101);
}

RefuseThreadStarts::RefuseThreadStarts() { refusals.fetch_add(1); }
RefuseThreadStarts::~RefuseThreadStarts() { refusals.fetch_sub(1); }

} // namespace tessoric
