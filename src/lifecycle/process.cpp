/*
 * Starts children through posix_spawn with a pipe as standard input, and output and errors sent to
 * /dev/null. The spawner hands back an object that owns the pipe's write end and the process id.
 * Its owner polls try_wait() until a status arrives; that status is then kept, and later waits and
 * kills answer from it without touching the process id again.
 */
#include "lifecycle/process.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace tessoric {
namespace {

// Has no locking of its own, so an owner used from several threads must serialise the calls.
class PosixChild final : public ChildProcess {
public:
    PosixChild(pid_t pid, int stdin_fd) : m_pid(pid), m_stdin(stdin_fd) {}
    PosixChild(PosixChild const&) = delete;
    PosixChild& operator=(PosixChild const&) = delete;

    // Letting go of the child closes its standard input; the process itself is
    // not waited for here (the owner waits or kills before releasing it).
    ~PosixChild() override { close_stdin(); }

    int pid() const override { return m_pid; }

    void close_stdin() override
    {
        if (m_stdin >= 0) {
            ::close(m_stdin);
            m_stdin = -1;
        }
    }

    bool stdin_open() const override { return m_stdin >= 0; }

    // Gives a status once the child has ended, an empty optional while it runs, or an error. The
    // status is kept because waitpid reaps the child, and a second call for the same id would
    // fail.
    std::expected<std::optional<int>, IoError> try_wait() override
    {
        if (m_status)
            return m_status;
        int status = 0;
        pid_t got;
        do {
            got = ::waitpid(m_pid, &status, WNOHANG);
        } while (got < 0 && errno == EINTR);
        if (got < 0)
            return std::unexpected(IoError::system(errno));
        if (got == 0)
            return std::optional<int>{};
        m_status = status;
        return m_status;
    }

    std::optional<int> exit_status() const override { return m_status; }

    std::expected<void, IoError> kill() override
    {
        // A reaped child's id may already belong to another process, so no signal is sent and the
        // call still succeeds.
        if (m_status)
            return {};
        if (::kill(m_pid, SIGKILL) != 0)
            return std::unexpected(IoError::system(errno));
        m_kill_sent = true;
        return {};
    }

    bool kill_sent() const override { return m_kill_sent; }

private:
    pid_t m_pid;
    int m_stdin;
    // The raw wait status, not an exit code; exit_code_of() decodes it.
    std::optional<int> m_status;
    bool m_kill_sent = false;
};

// posix_spawn's file actions and attributes, destroyed on every path.
struct FileActions {
    posix_spawn_file_actions_t actions;
    FileActions() { posix_spawn_file_actions_init(&actions); }
    ~FileActions() { posix_spawn_file_actions_destroy(&actions); }
};

struct SpawnAttributes {
    posix_spawnattr_t attributes;
    SpawnAttributes() { posix_spawnattr_init(&attributes); }
    ~SpawnAttributes() { posix_spawnattr_destroy(&attributes); }

    // The child starts with no blocked signals and every signal at its default
    // action, whatever the spawning thread blocks or the shell ignores; otherwise
    // a service could not be stopped by the signals it expects.
    int reset_signals()
    {
        sigset_t none;
        sigset_t all;
        sigemptyset(&none);
        sigfillset(&all);
        int rc = posix_spawnattr_setsigmask(&attributes, &none);
        if (rc == 0)
            rc = posix_spawnattr_setsigdefault(&attributes, &all);
        // Without these flags posix_spawn ignores both signal sets.
        if (rc == 0)
            rc = posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
        return rc;
    }
};

} // namespace

std::expected<std::unique_ptr<ChildProcess>, IoError> PosixSpawner::spawn(SpawnRequest const& request)
{
    int fds[2];
    // Close-on-exec keeps the write end out of this child and others spawned meanwhile; a stray
    // copy would hold back end-of-file after close_stdin(). The copy that dup2 makes at descriptor
    // 0 stays open.
    if (::pipe2(fds, O_CLOEXEC) != 0)
        return std::unexpected(IoError::system(errno));
    int const read_end = fds[0];
    int const write_end = fds[1];

    FileActions file;
    int rc = posix_spawn_file_actions_adddup2(&file.actions, read_end, STDIN_FILENO);
    if (rc == 0)
        rc = posix_spawn_file_actions_addopen(&file.actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    if (rc == 0)
        rc = posix_spawn_file_actions_addopen(&file.actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    if (rc == 0)
        rc = posix_spawn_file_actions_addchdir_np(&file.actions, request.working_directory.c_str());
    SpawnAttributes attributes;
    if (rc == 0)
        rc = attributes.reset_signals();
    // These calls return the error number themselves, so rc is reported and not errno.
    if (rc != 0) {
        ::close(read_end);
        ::close(write_end);
        return std::unexpected(IoError::system(rc));
    }

    std::string const program = request.program.string();
    // The pointers borrow from `program`, `request` and `path_entry`, which must stay alive and
    // unchanged until posix_spawn returns.
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (auto const& argument : request.arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);

    std::string const path_entry = "PATH=" + request.path_variable;
    std::vector<char*> envp;
    for (char** entry = environ; entry && *entry; ++entry) {
        // Comparing five characters includes the equals sign, so PATH=/bin is left out while
        // PATH_INFO=x is passed on. The child gets a single PATH entry, the one added below.
        if (std::strncmp(*entry, "PATH=", 5) != 0)
            envp.push_back(*entry);
    }
    envp.push_back(const_cast<char*>(path_entry.c_str()));
    envp.push_back(nullptr);

    pid_t pid = 0;
    // posix_spawn does not search PATH, so the program must be given as a path; path_variable only
    // affects what the child sees.
    rc = ::posix_spawn(&pid, program.c_str(), &file.actions, &attributes.attributes, argv.data(), envp.data());
    ::close(read_end);
    if (rc != 0) {
        ::close(write_end);
        return std::unexpected(IoError::system(rc));
    }
    return std::make_unique<PosixChild>(pid, write_end);
}

ProcessSpawner& posix_spawner()
{
    static PosixSpawner spawner;
    return spawner;
}

// A child ended by a signal has no exit code. On Linux a raw status of 768 gives 3, while 9, a
// death by SIGKILL, gives nothing.
std::optional<int> exit_code_of(int wait_status)
{
    if (WIFEXITED(wait_status))
        return WEXITSTATUS(wait_status);
    return std::nullopt;
}

std::string exit_code_text(int wait_status, std::string_view fallback)
{
    if (auto code = exit_code_of(wait_status))
        return std::to_string(*code);
    return std::string(fallback);
}

} // namespace tessoric
