#include "framework/link_opener.h"

#include <cerrno>
#include <cstring>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>

extern char** environ;

namespace tessoric::framework {

Status spawn_detached(std::vector<std::string> const& argv)
{
    if (argv.empty()) {
        return std::unexpected(Error{"nothing to start"});
    }
    std::vector<char*> args;
    args.reserve(argv.size() + 1);
    for (auto const& arg : argv) {
        args.push_back(const_cast<char*>(arg.c_str()));
    }
    args.push_back(nullptr);
    pid_t pid = 0;
    int rc = posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ);
    if (rc != 0) {
        return std::unexpected(Error{"could not start " + argv[0] + ": " + std::strerror(rc)});
    }
    // Reap exactly this child; the shell's own children are waited for elsewhere.
    std::thread([pid] {
        int status = 0;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }).detach();
    return {};
}

Status open_with_default_application(std::string const& url)
{
    // "--" is not understood by xdg-open; a URL that starts with "-" would be
    // read as an option, so such texts are refused here.
    if (url.empty() || url.front() == '-') {
        return std::unexpected(Error{"not a URL: " + url});
    }
    return spawn_detached({"xdg-open", url});
}

} // namespace tessoric::framework
