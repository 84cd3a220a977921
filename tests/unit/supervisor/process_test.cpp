/*
 * Checks posix_spawner with real processes, most of them shell scripts that write what they
 * observe into a temporary directory. A test spawns a child, lets wait_reaped poll until a wait
 * status arrives, and only then reads the files, since the child may still be writing before that.
 * Covered are what a child inherits, how end-of-file on its standard input reaches it, and what
 * kill and exit_status report around the reap. The scripts read /proc, so the tests depend on
 * Linux.
 */
#include <gtest/gtest.h>
#include <gmock/gmock.h>

#include <cstdio>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <thread>

#include "lifecycle/process.h"
#include "support/temp_dir.h"

using namespace tessoric;
using namespace std::chrono_literals;

namespace {

// Polls a real child until it is reaped (bounded, so a fault fails instead of hanging).
std::optional<int> wait_reaped(ChildProcess& child, std::chrono::seconds limit = 10s)
{
    auto const end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        auto status = child.try_wait();
        // Two layers: the outer one is empty when the wait failed, the inner one while the child
        // still runs. Both cases are retried until the limit.
        if (status && *status)
            return **status;
        std::this_thread::sleep_for(5ms);
    }
    return std::nullopt;
}

} // namespace

TEST(PosixSpawner, PassesArgumentsDirectoryPathAndNullOutput)
{
    test::TempDir dir;
    std::filesystem::create_directory(dir / "work dir");
    std::string const out = (dir / "out").string();
    std::filesystem::create_directory(out);
    // PATH is given in the request, while this variable exists only in the parent, so finding it
    // in the child shows that the rest of the environment is passed on.
    setenv("TESSORIC_PROCESS_TEST_MARK", "kept", 1);

    // With sh -c the first word after the script becomes $0, here the output directory, and the
    // rest become $@. $$ names the main shell, so readlink sees that shell's own descriptors and
    // not the pipe of the command substitution.
    auto child = posix_spawner().spawn(SpawnRequest{
        "/bin/sh",
        {"-c",
         "printf '%s\\n' \"$@\" > \"$0/argv\"; pwd > \"$0/cwd\"; printf %s \"$PATH\" > \"$0/path\";"
         " printf %s \"$TESSORIC_PROCESS_TEST_MARK\" > \"$0/mark\"; o=$(readlink /proc/$$/fd/1); e=$(readlink /proc/$$/fd/2);"
         " echo \"$o\" > \"$0/stdout\"; echo \"$e\" > \"$0/stderr\"",
         out, "--a b", "", "z"},
        dir / "work dir",
        "/nowhere:/usr/bin:/bin"});
    ASSERT_TRUE(child) << child.error().message();
    ASSERT_EQ(wait_reaped(**child), 0);

    // One line per argument; the blank line is the empty argument, which must not be dropped.
    EXPECT_EQ(test::read_text(dir / "out/argv"), "--a b\n\nz\n");
    EXPECT_EQ(test::read_text(dir / "out/cwd"), (dir / "work dir").string() + "\n");
    EXPECT_EQ(test::read_text(dir / "out/path"), "/nowhere:/usr/bin:/bin");
    EXPECT_EQ(test::read_text(dir / "out/mark"), "kept");
    EXPECT_EQ(test::read_text(dir / "out/stdout"), "/dev/null\n");
    EXPECT_EQ(test::read_text(dir / "out/stderr"), "/dev/null\n");
}

TEST(PosixSpawner, ClosingStdinReachesTheChildEvenWhileASecondChildRuns)
{
    test::TempDir dir;
    // The first child waits for end-of-file on its standard input.
    auto reader = posix_spawner().spawn(SpawnRequest{"/bin/sh", {"-c", "cat > /dev/null"}, dir.path(), "/usr/bin:/bin"});
    ASSERT_TRUE(reader);
    // A second child started afterwards must not inherit the first one's write end.
    auto bystander = posix_spawner().spawn(SpawnRequest{"/bin/sh", {"-c", "exec sleep 30"}, dir.path(), "/usr/bin:/bin"});
    ASSERT_TRUE(bystander);

    // cat has nothing to read and its input is still open, so the wait succeeds without a status.
    EXPECT_FALSE((*reader)->try_wait().value().has_value());
    (*reader)->close_stdin();
    EXPECT_FALSE((*reader)->stdin_open());
    // If the bystander held a copy of the write end, cat would see no end-of-file while sleep 30
    // runs, and the 10 second limit would expire first.
    EXPECT_EQ(wait_reaped(**reader), 0);

    // exec put sleep in the shell's place, so the signal hits it directly and no process is left
    // over.
    ASSERT_TRUE((*bystander)->kill());
    EXPECT_TRUE((*bystander)->kill_sent());
    auto status = wait_reaped(**bystander);
    ASSERT_TRUE(status);
    EXPECT_TRUE(WIFSIGNALED(*status));
    // A signal death carries no exit code, so the fallback text comes back.
    EXPECT_EQ(exit_code_text(*status, "未知"), "未知");
}

TEST(PosixSpawner, ExitCodeIsKeptAndAMissingProgramFailsToSpawn)
{
    test::TempDir dir;
    auto child = posix_spawner().spawn(SpawnRequest{"/bin/sh", {"-c", "exit 3"}, dir.path(), "/usr/bin:/bin"});
    ASSERT_TRUE(child);
    auto status = wait_reaped(**child);
    ASSERT_TRUE(status);
    // The raw wait status is 768, that is 3 << 8; the text shows the decoded 3.
    EXPECT_EQ(exit_code_text(*status, "未知"), "3");
    EXPECT_EQ((*child)->exit_status(), status);
    // A reaped pid may already belong to another process, so a late signal could hit a stranger.
    EXPECT_TRUE((*child)->kill()); // after reaping: nothing is sent
    EXPECT_FALSE((*child)->kill_sent());

    // A missing program and a missing working directory both surface as an error from spawn, not
    // as a child that exits early.
    EXPECT_FALSE(posix_spawner().spawn(SpawnRequest{dir / "missing", {}, dir.path(), "/bin"}));
    EXPECT_FALSE(posix_spawner().spawn(SpawnRequest{"/bin/sh", {}, dir / "no-such-dir", "/bin"}));
}

TEST(PosixSpawner, ChildStartsWithoutTheParentsBlockedOrIgnoredSignals)
{
    test::TempDir dir;
    std::optional<std::string> masks;
    // Spawn from a thread that blocks SIGTERM while the process ignores SIGPIPE.
    std::thread([&] {
        sigset_t block;
        sigemptyset(&block);
        sigaddset(&block, SIGTERM);
        // The mask belongs to the calling thread and ends with it, so the test runner's own mask
        // stays untouched. The SIGPIPE setting is process-wide and has to be put back by hand.
        pthread_sigmask(SIG_BLOCK, &block, nullptr);
        auto previous = std::signal(SIGPIPE, SIG_IGN);
        auto child = posix_spawner().spawn(SpawnRequest{
            "/bin/sh", {"-c", "exec grep -E '^Sig(Blk|Ign)' /proc/self/status > \"$0/masks\"", dir.path().string()},
            dir.path(), "/usr/bin:/bin"});
        std::signal(SIGPIPE, previous);
        if (child && wait_reaped(**child) == 0)
            masks = test::read_text(dir / "masks");
    }).join();
    ASSERT_TRUE(masks);
    unsigned long long blocked = 0, ignored = 0;
    // A space in the format matches any whitespace, so it covers the tab after each colon and the
    // line break between the two entries.
    ASSERT_EQ(std::sscanf(masks->c_str(), "SigBlk: %llx SigIgn: %llx", &blocked, &ignored), 2) << *masks;
    // Signal n is bit n - 1 in these masks: SIGTERM, 15, is 0x4000 and SIGPIPE, 13, is 0x1000.
    auto bit = [](int signal) { return 1ull << (signal - 1); };
    EXPECT_EQ(blocked & bit(SIGTERM), 0u);
    EXPECT_EQ(ignored & bit(SIGPIPE), 0u);
}
