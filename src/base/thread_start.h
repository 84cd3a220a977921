#pragma once

// Starting detached worker threads without letting a refused start end the
// process through an uncaught exception: the caller decides what a refusal
// means (a setup error, or the shell's own orderly end).

#include <string_view>
#include <system_error>
#include <thread>
#include <utility>

namespace tessoric {

// The text a refused thread start is reported with.
inline constexpr std::string_view thread_start_failure = "failed to spawn thread";

// Whether a test refuses thread starts now (see RefuseThreadStarts).
bool thread_starts_refused();

// Runs `body` on a new detached thread; false when the system started none.
template <class Body>
[[nodiscard]] bool start_detached_thread(Body&& body)
{
    try {
        // A refusal made by a test takes the same path as the system's own.
        if (thread_starts_refused())
            throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
        std::thread(std::forward<Body>(body)).detach();
    } catch (std::system_error const&) {
        return false;
    }
    return true;
}

// Ends the process for a thread that could not be started: the text on the
// standard error and exit status 101, without unwinding or running exit handlers.
[[noreturn]] void end_for_thread_start_failure();

// For tests: while one of these lives, every start_detached_thread fails as
// when the system has no thread left to give.
class RefuseThreadStarts final {
public:
    RefuseThreadStarts();
    ~RefuseThreadStarts();
    RefuseThreadStarts(RefuseThreadStarts const&) = delete;
    RefuseThreadStarts& operator=(RefuseThreadStarts const&) = delete;
};

} // namespace tessoric
