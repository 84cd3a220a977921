#pragma once

#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/file_helpers.h"

namespace tessoric {

// What to start: the program, its arguments (without the program name), its
// working directory and the PATH that replaces the inherited one. The rest of
// the environment is inherited. Standard input is a pipe whose write end the
// parent keeps; standard output and standard error go to the null device.
struct SpawnRequest {
    std::filesystem::path program;
    std::vector<std::string> arguments;
    std::filesystem::path working_directory;
    std::string path_variable;
};

// A started child process. Its wait status (POSIX sense: 0 means "exited with
// code 0") is kept once the child has been reaped.
class ChildProcess {
public:
    virtual ~ChildProcess() = default;

    virtual int pid() const = 0;
    // Closes the write end of the standard-input pipe; later calls do nothing.
    virtual void close_stdin() = 0;
    virtual bool stdin_open() const = 0;
    // Reaps the child if it has exited, without waiting. The wait status once
    // reaped (also on later calls), nothing while it still runs.
    virtual std::expected<std::optional<int>, IoError> try_wait() = 0;
    // The wait status if the child has been reaped already.
    virtual std::optional<int> exit_status() const = 0;
    // Sends SIGKILL (not after the child has been reaped) and remembers that it did.
    virtual std::expected<void, IoError> kill() = 0;
    // Whether kill() ever sent the signal.
    virtual bool kill_sent() const = 0;
};

class ProcessSpawner {
public:
    virtual ~ProcessSpawner() = default;
    virtual std::expected<std::unique_ptr<ChildProcess>, IoError> spawn(SpawnRequest const& request) = 0;
};

// Starts real processes with posix_spawn. The parent's end of the stdin pipe is
// close-on-exec, so neither a later child nor any other program the shell starts
// inherits it: the service sees end-of-file as soon as the shell lets go.
class PosixSpawner final : public ProcessSpawner {
public:
    std::expected<std::unique_ptr<ChildProcess>, IoError> spawn(SpawnRequest const& request) override;
};

ProcessSpawner& posix_spawner();

// The decimal exit code when the wait status says the child exited normally,
// otherwise `fallback` (e.g. killed by a signal).
std::string exit_code_text(int wait_status, std::string_view fallback);
std::optional<int> exit_code_of(int wait_status);

} // namespace tessoric
