// Keep-awake: how the page's mode and agent count turn into starting and
// stopping the helper, the grace period of "auto", a helper that cannot run,
// and how the helper child itself is started and stopped.

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <sys/wait.h>

#include "lifecycle/keep_awake.h"

namespace tessoric {
namespace {

using namespace std::chrono_literals;

// Time stands still until the test moves it; a wait blocks for a moment of
// real time and is counted, so a test can tell the worker has looked again.
class StillClock final : public Clock {
public:
    Instant now() override
    {
        std::lock_guard lock(m_mutex);
        return m_now;
    }
    // Returns at once and leaves the clock alone; only advance() moves it.
    void sleep_for(Duration) override {}
    void wait_on(std::condition_variable& cv, std::unique_lock<std::mutex>& lock, Duration) override
    {
        // The requested duration is ignored. Waking after about a millisecond lets the worker
        // notice a moved clock, so advance() needs no way to notify it.
        cv.wait_for(lock, std::chrono::milliseconds(1));
        m_waits.fetch_add(1);
    }
    void advance(Duration duration)
    {
        std::lock_guard lock(m_mutex);
        m_now += duration;
    }
    int waits() const { return m_waits.load(); }

private:
    // Guards m_now, which the test changes while the worker reads it. The wait counter is atomic
    // and needs no lock.
    std::mutex m_mutex;
    Instant m_now = std::chrono::steady_clock::now();
    std::atomic<int> m_waits{0};
};

// Records every switch; turning on answers `start_ok`.
struct FakeHelper {
    // Guards `calls` and `on`: the worker runs the switch while the test reads them.
    std::mutex mutex;
    std::vector<bool> calls;
    bool on = false;
    // Atomic because tests set it directly, without taking the mutex.
    std::atomic<bool> start_ok{true};

    // The returned function keeps a pointer to this object, so the helper must outlive whatever
    // holds the switch.
    KeepAwakeSwitch backend()
    {
        return [this](bool want) {
            std::lock_guard lock(mutex);
            // Noted before the outcome is known, so a failed start shows up in the history as
            // well, while `on` stays unchanged.
            calls.push_back(want);
            if (want && !start_ok)
                return false;
            on = want;
            return true;
        };
    }
    std::vector<bool> seen()
    {
        std::lock_guard lock(mutex);
        return calls;
    }
    bool is_on()
    {
        std::lock_guard lock(mutex);
        return on;
    }
};

bool eventually(std::function<bool()> const& done)
{
    // Gives up after 5000 tries with at least 1 ms between them, so an unmet condition costs five
    // seconds or more and a met one returns straight away.
    for (int i = 0; i < 5000; ++i) {
        if (done())
            return true;
        std::this_thread::sleep_for(1ms);
    }
    return false;
}

// Lets the worker look at the clock at least twice more.
void let_worker_look(StillClock& clock)
{
    // Two waits are needed because one may already be under way, begun after a look at the old
    // time. Only the end of the next one proves that the worker has read the clock since this
    // call.
    int const before = clock.waits();
    ASSERT_TRUE(eventually([&] { return clock.waits() >= before + 2; }));
}

struct Controller {
    StillClock clock;
    FakeHelper helper;
    // Declared last on purpose: it is built from the two members above and destroyed before them,
    // so its worker never outlives the clock or the helper it uses.
    KeepAwake keep{KeepAwakeOptions{helper.backend(), &clock}};
};

using Calls = std::vector<bool>;

TEST(KeepAwake, ModesTurnTheHelperOnAndOff)
{
    Controller c;
    c.keep.update(KeepAwakeMode::Auto, 0);
    c.keep.release_now();
    EXPECT_TRUE(c.helper.seen().empty()) << "auto without agents starts nothing";

    c.keep.update(KeepAwakeMode::On, 0);
    ASSERT_TRUE(eventually([&] { return c.helper.is_on(); })) << "on starts regardless of agents";
    c.keep.update(KeepAwakeMode::Off, 3);
    // The clock is not moved in this test, so a stop that waited for a grace period would never
    // come.
    ASSERT_TRUE(eventually([&] { return !c.helper.is_on(); })) << "off stops at once";
    c.keep.update(KeepAwakeMode::Auto, 1);
    ASSERT_TRUE(eventually([&] { return c.helper.is_on(); }));
    c.keep.shutdown_and_wait();
    // The last false comes from the shutdown, which stops the helper although an agent is still
    // reported.
    EXPECT_EQ(c.helper.seen(), (Calls{true, false, true, false}));
    // A shutdown does not count as a failure of the helper, so the feature still reports itself as
    // available.
    EXPECT_TRUE(c.keep.available());

    c.keep.update(KeepAwakeMode::On, 1);
    c.keep.shutdown_and_wait();
    EXPECT_EQ(c.helper.seen().size(), 4u) << "nothing starts after the shutdown";
}

TEST(KeepAwake, AutoOutlivesTheLastAgentByTheGracePeriod)
{
    Controller c;
    c.keep.update(KeepAwakeMode::Auto, 2);
    ASSERT_TRUE(eventually([&] { return c.helper.is_on(); }));

    // An agent reported 3 s after the drop cancels the stop.
    c.keep.update(KeepAwakeMode::Auto, 0);
    c.clock.advance(3s);
    c.keep.update(KeepAwakeMode::Auto, 1);
    // Longer than the grace period. Had the stop survived the new agent, it would happen now and
    // leave an extra false in the history.
    c.clock.advance(10s);

    // A fresh grace period starts; repeated reports without agents do not
    // push it back.
    c.keep.update(KeepAwakeMode::Auto, 0);
    c.clock.advance(5s);
    c.keep.update(KeepAwakeMode::Auto, 0);
    // 5 s plus 2.999 s is 1 ms short of the deadline counted from the first report without agents.
    c.clock.advance(2999ms);
    // Without this the next check could pass merely because the worker had not yet seen the new
    // time.
    let_worker_look(c.clock);
    EXPECT_TRUE(c.helper.is_on()) << "still inside the 8 s";
    // Exactly 8 s have passed, and that is enough. Had the second report restarted the period,
    // only 3 s would count and the helper would stay on.
    c.clock.advance(1ms);
    ASSERT_TRUE(eventually([&] { return !c.helper.is_on(); }));
    EXPECT_EQ(c.helper.seen(), (Calls{true, false}));
}

TEST(KeepAwake, HelperThatCannotStartSwitchesTheFeatureOff)
{
    Controller c;
    c.helper.start_ok = false;
    c.keep.update(KeepAwakeMode::On, 0);
    ASSERT_TRUE(eventually([&] { return !c.keep.available(); }));
    // The helper could start from here on, so the missing calls below show that the failure is
    // remembered and not met again.
    c.helper.start_ok = true;
    c.keep.update(KeepAwakeMode::Auto, 4);
    c.keep.update(KeepAwakeMode::On, 0);
    c.keep.shutdown_and_wait();
    // There is no false at the end either: the shutdown has nothing to stop, since the helper
    // never came on.
    EXPECT_EQ(c.helper.seen(), (Calls{true})) << "later updates do nothing";
}

TEST(KeepAwake, ReleaseAndShutdownWaitForTheHelperToStop)
{
    {
        Controller c;
        c.keep.shutdown_and_wait(); // no worker was ever started: returns at once
        c.keep.shutdown_and_wait();
        EXPECT_TRUE(c.helper.seen().empty());
    }
    Controller c;
    c.keep.update(KeepAwakeMode::On, 0);
    ASSERT_TRUE(eventually([&] { return c.helper.is_on(); }));
    c.keep.release_now();
    // Checked directly instead of through eventually(), because release_now itself has to do the
    // waiting.
    EXPECT_FALSE(c.helper.is_on()) << "release returns once the helper is off";
    // Unlike a shutdown, a release is not final: the next update may start the helper again.
    c.keep.update(KeepAwakeMode::On, 0);
    ASSERT_TRUE(eventually([&] { return c.helper.is_on(); }));
    c.keep.shutdown_and_wait();
    EXPECT_FALSE(c.helper.is_on());
    EXPECT_EQ(c.helper.seen(), (Calls{true, false, true, false}));
}

TEST(KeepAwake, WorkerThreadCarriesItsName)
{
    Controller c;
    c.keep.update(KeepAwakeMode::On, 0);
    ASSERT_TRUE(eventually([&] { return c.helper.is_on(); }));
    bool found = false;
    // Linux lists each thread of the process here, with its name in the file "comm".
    for (auto const& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream comm(task.path() / "comm");
        std::string name;
        std::getline(comm, name);
        // The kernel keeps at most 15 characters of a thread name, so only that many are compared.
        found = found || name == std::string(keep_awake_thread_name.substr(0, 15));
    }
    EXPECT_TRUE(found);
}

// ------------------------------------------------------------------ helper

struct FakeChild final : ChildProcess {
    // Shared between test and child, so a test can still inspect it after the helper has dropped
    // the child.
    struct Script {
        // With 0 the first poll already reports the end; with 3 the child survives three polls and
        // has ended at the fourth.
        int exits_after_polls = -1; // -1: runs until killed
        int polls = 0;
        bool stdin_closed = false;
        bool killed = false;
    };
    explicit FakeChild(std::shared_ptr<Script> script) : m_script(std::move(script)) {}
    int pid() const override { return 4242; }
    void close_stdin() override { m_script->stdin_closed = true; }
    bool stdin_open() const override { return !m_script->stdin_closed; }
    std::expected<std::optional<int>, IoError> try_wait() override
    {
        auto& s = *m_script;
        ++s.polls;
        // The status has the raw form known from waitpid: the signal number in the low bits for a
        // killed child, or exit code 1 shifted up by eight bits.
        if (s.killed || (s.exits_after_polls >= 0 && s.polls > s.exits_after_polls))
            m_status = s.killed ? SIGKILL : 1 << 8;
        return m_status;
    }
    // Does not poll; it repeats what the last try_wait stored.
    std::optional<int> exit_status() const override { return m_status; }
    std::expected<void, IoError> kill() override
    {
        // Only leaves a mark. The end becomes visible at the next try_wait, as with a real process
        // that must still be reaped.
        m_script->killed = true;
        return {};
    }
    bool kill_sent() const override { return m_script->killed; }

    std::shared_ptr<Script> m_script;
    std::optional<int> m_status;
};

struct FakeSpawner final : ProcessSpawner {
    std::vector<std::shared_ptr<FakeChild::Script>> scripts; // one per expected spawn
    std::vector<SpawnRequest> requests;
    bool fail = false;

    std::expected<std::unique_ptr<ChildProcess>, IoError> spawn(SpawnRequest const& request) override
    {
        // Stored before the failure check, so failed attempts count too and use up their script.
        requests.push_back(request);
        if (fail || requests.size() > scripts.size())
            return std::unexpected(IoError::system(ENOENT));
        // The first spawn takes scripts[0], the second scripts[1]; a spawn beyond the list fails
        // above with ENOENT.
        return std::make_unique<FakeChild>(scripts[requests.size() - 1]);
    }
};

SpawnRequest helper_request()
{
    // systemd-inhibit holds its lock as long as the command it runs, and cat runs until its input
    // ends, so closing the pipe is enough to finish both.
    return SpawnRequest{"/usr/bin/systemd-inhibit", {"--what=idle:sleep", "/usr/bin/cat"}, "/", "/usr/bin"};
}

TEST(KeepAwakeHelper, StartsOnceAndStopsItsChild)
{
    ManualClock clock;
    FakeSpawner spawner;
    auto first = std::make_shared<FakeChild::Script>();
    auto second = std::make_shared<FakeChild::Script>();
    spawner.scripts = {first, second};
    KeepAwakeHelper helper(spawner, clock, helper_request(), 50ms);

    EXPECT_TRUE(helper.switch_to(true));
    EXPECT_TRUE(helper.switch_to(true)) << "a running helper is kept";
    EXPECT_EQ(spawner.requests.size(), 1u);
    EXPECT_EQ(spawner.requests[0].program, "/usr/bin/systemd-inhibit");

    EXPECT_TRUE(helper.switch_to(false));
    // The scripted child does not react to its closed input, so the stop has to go on to the kill;
    // both marks are therefore set.
    EXPECT_TRUE(first->stdin_closed);
    EXPECT_TRUE(first->killed);
    EXPECT_FALSE(helper.child_pid());
    EXPECT_TRUE(helper.switch_to(false)) << "nothing to stop is fine";

    // A helper that ended on its own is started again.
    second->exits_after_polls = 1000;
    auto third = std::make_shared<FakeChild::Script>();
    spawner.scripts.push_back(third);
    EXPECT_TRUE(helper.switch_to(true));
    // Ends the second child without the helper's knowledge. The next switch_to(true) must poll it,
    // find it gone and spawn the third.
    second->killed = true;
    EXPECT_TRUE(helper.switch_to(true));
    EXPECT_EQ(spawner.requests.size(), 3u);
}

TEST(KeepAwakeHelper, FailedStartsAnswerFalse)
{
    struct Case {
        char const* name;
        // False passes an empty optional, which the helper must answer with false without spawning
        // anything.
        bool has_request;
        bool spawn_fails;
        // The 3 makes the child outlive the first polls, so a start that looked only once would
        // wrongly answer true.
        int exits_after_polls;
    };
    Case const cases[] = {
        {"no helper on this system", false, false, -1},
        {"cannot be started", true, true, -1},
        {"ends at once", true, false, 0},
        {"ends while settling", true, false, 3},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        ManualClock clock;
        FakeSpawner spawner;
        auto script = std::make_shared<FakeChild::Script>();
        script->exits_after_polls = c.exits_after_polls;
        spawner.scripts = {script};
        spawner.fail = c.spawn_fails;
        std::optional<SpawnRequest> request;
        if (c.has_request)
            request = helper_request();
        KeepAwakeHelper helper(spawner, clock, request, 250ms);
        EXPECT_FALSE(helper.switch_to(true));
        // A failed start must leave no child behind, not even one that was spawned and then ended.
        EXPECT_FALSE(helper.child_pid());
    }
}

TEST(KeepAwakeHelper, RealChildIsStoppedAndReaped)
{
    KeepAwakeHelper helper(posix_spawner(), system_clock(),
                           SpawnRequest{"/usr/bin/cat", {}, "/", "/usr/bin:/bin"}, 20ms);
    ASSERT_TRUE(helper.switch_to(true)) << "cat waits for the end of its input";
    auto pid = helper.child_pid();
    ASSERT_TRUE(pid);
    // Signal 0 delivers nothing; it only asks whether the process exists.
    EXPECT_EQ(::kill(*pid, 0), 0);
    EXPECT_TRUE(helper.switch_to(false));
    // -1 means there is no such child left to wait for. A 0 would mean it still runs, and its pid
    // that it ended but had not been collected.
    EXPECT_EQ(::waitpid(*pid, nullptr, WNOHANG), -1) << "already reaped";
}

TEST(KeepAwakeHelper, ChildHoldsNoOtherChildsPipe)
{
    // The service's standard input closes when the shell lets go of it, also
    // while the keep-awake helper, started later, is running.
    SpawnRequest const cat{"/usr/bin/cat", {}, "/", "/usr/bin:/bin"};
    // Spawned first, so its pipe is already open when the helper starts. If the helper inherited
    // the writing end, closing it here would not give cat its end of input.
    auto service = posix_spawner().spawn(cat);
    ASSERT_TRUE(service);
    KeepAwakeHelper helper(posix_spawner(), system_clock(), cat, 20ms);
    ASSERT_TRUE(helper.switch_to(true));

    (*service)->close_stdin();
    bool ended = eventually([&] {
        auto status = (*service)->try_wait();
        // An error from try_wait also ends the polling, since waiting longer would not help.
        return !status || status->has_value();
    });
    // Keeps a failing run from leaving the process behind.
    if (!ended)
        (void)(*service)->kill();
    EXPECT_TRUE(ended) << "the helper kept the service's input open";
    EXPECT_TRUE(helper.switch_to(false));
}

} // namespace
} // namespace tessoric
