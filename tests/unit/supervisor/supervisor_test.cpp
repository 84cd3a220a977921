/*
 * These tests script runs of the supervisor against a fake environment with a manual clock and
 * compare the recorded event lines with an expected sequence. A test first prepares `env` (launch
 * plans, discoveries, failure switches) and usually an `on_event` callback, then calls `run()`,
 * which returns the lines once the supervisor has ended. The callback runs after its event has
 * been recorded and steers what follows: it sends commands, closes the queue, moves the clock or
 * ends the current child. The environment's records of spawns, children, shutdowns and discoveries
 * then show how the result came about.
 */
#include <ostream>

#include <gtest/gtest.h>
#include <gmock/gmock.h>

#include "fake_environment.h"
#include "support/case_names.h"

using namespace tessoric;
using namespace tessoric::test;
using testing::ElementsAre;
using testing::HasSubstr;

namespace {

// Title shared by several notices. A notice is recorded as "Notice title: message", so the tests
// append a colon and the message they expect.
std::string const failure = "暂时无法打开工作台";
std::string const recovering_notice =
    "Notice 正在恢复本地服务: 服务意外结束，正在重新连接；已保存的工作保持暂停，等待核对。";
// Expected when a crash is not followed by a restart: after two recent restarts in normal mode, or
// after the first crash in smoke mode.
std::string const exhausted_notice =
    "Notice 暂时无法打开工作台: 本地服务意外结束；自动恢复次数已用完。当前页面保留，请先核对未提交内容。";

} // namespace

// Stopping from the Connected callback gives the shortest complete life of an owned service: one
// discovery that finds nothing, one launch, one shutdown through the protocol, then `Finished 0`.
TEST(Supervisor, LaunchesWithTheExactArgumentsThenShutsDownOnStop)
{
    SupervisorRun run;
    run.on_event = [&](ServiceEvent const& e) {
        if (is_connected(e))
            run.stop();
    };
    EXPECT_THAT(run.run(), ElementsAre("Connected svc-1 owned", "Finished 0"));

    ASSERT_EQ(run.env.spawns.size(), 1u);
    SpawnRequest const& spawn = run.env.spawns[0];
    EXPECT_EQ(spawn.program, "/opt/tessoric/bin/tessoric-web");
    EXPECT_EQ(spawn.working_directory, "/home/u/work space");
    EXPECT_EQ(spawn.path_variable, "/test/bin:/usr/bin");
    // This has to be an ASSERT: index 11 is read next, and a shorter list must end the test before
    // that.
    ASSERT_EQ(spawn.arguments.size(), 15u);
    // The path is taken from the list and then matched against itself, which fixes only its
    // position after `--ready-file`. The value is checked separately: the file name ends in 32 hex
    // digits, 16 bytes counting from 00 to 0f.
    std::string const ready = spawn.arguments[11];
    EXPECT_THAT(spawn.arguments,
                ElementsAre("--workspace", "/home/u/work space", "--private-state", "/home/u/.state/proj",
                            "--project", "proj", "--web-dir", "/opt/tessoric/share/web", "--port", "0",
                            "--ready-file", ready, "--parent-stdin", "--agent-config-root", "/home/u/.agents"));
    EXPECT_EQ(ready, "/home/u/.state/proj/web-ready-desktop-000102030405060708090a0b0c0d0e0f.json");
    EXPECT_EQ(run.env.shutdowns, 1);
    // A launch that succeeds looks for an existing service once. A failed first start looks a
    // second time, which the StartFailure cases count as 2.
    EXPECT_EQ(run.env.discover_calls, 1);
}

// The crashes come about 10, 20 and 30 seconds into the run. The first two each use up one
// restart; at the third both restarts are still recent, so the supervisor gives up instead of
// launching a fourth child.
TEST(Supervisor, ThreeCrashesWithinTheWindowRestartTwiceThenGiveUp)
{
    SupervisorRun run;
    run.on_event = [&](ServiceEvent const& e) {
        if (is_connected(e)) {
            run.env.manual_clock.advance(10s);
            run.env.end_current_child(exited_with(2));
        }
    };
    // The last line carries 1 although the child exited with 2: the code in `Ended` is the
    // supervisor's own result, not the child's exit code. It names the service that was connected
    // last.
    EXPECT_THAT(run.run(), ElementsAre("Connected svc-1 owned", recovering_notice, "Connected svc-2 owned",
                                       recovering_notice, "Connected svc-3 owned", exhausted_notice, "Ended svc-3 1"));
    ASSERT_EQ(run.env.spawns.size(), 3u);
    // Each attempt names a fresh ready file; the old child's stdin is closed before the next launch.
    EXPECT_NE(run.env.spawns[0].arguments[11], run.env.spawns[1].arguments[11]);
    EXPECT_NE(run.env.spawns[1].arguments[11], run.env.spawns[2].arguments[11]);
    EXPECT_FALSE(run.env.children[0]->stdin_open);
}

// One distance between the third connection and the third crash, with the expected decision. The
// two cases lie on either side of the 300-second limit.
struct BudgetCase {
    std::chrono::seconds third_crash_after;
    bool restarts_again;
};

// Failure lines name the case instead of dumping its bytes.
void PrintTo(BudgetCase const& c, std::ostream* os) { *os << "third crash after " << c.third_crash_after.count() << " s"; }

class RestartWindow : public testing::TestWithParam<BudgetCase> {};

TEST_P(RestartWindow, OnlyRestartsYoungerThanThreeHundredSecondsCount)
{
    SupervisorRun run;
    // Counts connections across restarts, so the callback can tell the quick early crashes from
    // the delayed third one.
    int connects = 0;
    run.on_event = [&](ServiceEvent const& e) {
        if (!is_connected(e))
            return;
        ++connects;
        // A fourth connection exists only if the third crash was followed by a restart. Stopping
        // here ends that case with `Finished 0`; otherwise the run ends by itself after the
        // exhausted notice.
        if (connects == 4) {
            run.stop();
            return;
        }
        // The two restarts happen within the first seconds; the third crash comes
        // `third_crash_after` later (the first restart is then that old, give or take 1 s).
        run.env.manual_clock.advance(connects == 3 ? GetParam().third_crash_after : 1s);
        // The clock has to move before the child ends, because the supervisor judges the age of
        // earlier restarts at the time of the crash.
        run.env.end_current_child(exited_with(1));
    };
    auto const& events = run.run();
    // With 297 s the first restart is about 298 s old at the third crash, so both restarts still
    // count and there are 3 spawns. With 301 s both are older than 300 s, the budget is free again
    // and a fourth spawn follows.
    if (GetParam().restarts_again) {
        EXPECT_EQ(run.env.spawns.size(), 4u);
        EXPECT_EQ(events.back(), "Finished 0");
    } else {
        EXPECT_EQ(run.env.spawns.size(), 3u);
        EXPECT_THAT(events, testing::Contains(exhausted_notice));
        EXPECT_EQ(events.back(), "Ended svc-3 1");
    }
}

INSTANTIATE_TEST_SUITE_P(Gaps, RestartWindow,
                         testing::Values(BudgetCase{std::chrono::seconds(297), false},
                                         BudgetCase{std::chrono::seconds(301), true}),
                         [](auto const& info) {
                             return "third_crash_after_" + std::to_string(info.param.third_crash_after.count()) + "s";
                         });

// A way to make the first start fail, the message the user must see, and how many spawn requests
// were made by then. `setup` changes the environment before the run begins.
struct StartFailureCase {
    char const* name;
    std::function<void(FakeEnvironment&)> setup;
    std::string message;
    int spawns;
};

void PrintTo(StartFailureCase const& c, std::ostream* os) { *os << c.name; }

class StartFailure : public testing::TestWithParam<StartFailureCase> {};

// A first start that fails looks for another launcher's service once more, then
// reports the failure and waits for the shell to quit.
TEST_P(StartFailure, IsReportedWithItsOwnMessage)
{
    SupervisorRun run;
    GetParam().setup(run.env);
    // After a failed first start the supervisor keeps waiting, so the run would not end without
    // this Stop. It also turns the result into `Finished 0` despite the failure.
    run.on_event = [&](ServiceEvent const& e) {
        if (is_notice(e))
            run.stop();
    };
    EXPECT_THAT(run.run(), ElementsAre("Notice " + failure + ": " + GetParam().message, "Finished 0"));
    EXPECT_EQ(run.env.spawns.size(), static_cast<std::size_t>(GetParam().spawns));
    // The first discovery precedes the launch attempt and the second follows the failure. The
    // count holds for every case, even when nothing could be spawned.
    EXPECT_EQ(run.env.discover_calls, 2);
    // Each child that was created must have lost its stdin by the end. The loop has nothing to
    // check when no child exists.
    for (auto const& child : run.env.children)
        EXPECT_FALSE(child->stdin_open);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StartFailure,
    testing::Values(
        StartFailureCase{"exit_code_3_before_ready",
                         [](FakeEnvironment& env) {
                             env.plans = {LaunchPlan{.ready_after = std::nullopt, .exits_after = 200ms,
                                                     .exit_status = exited_with(3)}};
                         },
                         "本地服务在就绪前结束（退出码 3）；工作区可能由其他启动器持有，或私有目录无法打开。", 1},
        StartFailureCase{"killed_by_a_signal_before_ready",
                         [](FakeEnvironment& env) {
                             // `exit_status` is a raw wait status. A bare signal number means
                             // death by that signal, so there is no exit code and the message says
                             // 未知 where the previous case says 3.
                             env.plans = {LaunchPlan{.ready_after = std::nullopt, .exits_after = 50ms,
                                                     .exit_status = SIGSEGV}};
                         },
                         "本地服务在就绪前结束（退出码 未知）；工作区可能由其他启动器持有，或私有目录无法打开。", 1},
        StartFailureCase{"ready_file_never_valid_keeps_its_own_message",
                         [](FakeEnvironment& env) {
                             // The child outlives the 30-second ready wait by one second, so the
                             // wait runs out while it is still alive. The message about the
                             // invalid file must then win over the general timeout message. Ending
                             // at 31 s also keeps the child inside the 5-second wait for its end,
                             // which would otherwise replace the message.
                             env.plans = {LaunchPlan{.ready_after = std::nullopt,
                                                     .invalid_message = "本地服务记录不完整或格式无效。",
                                                     .exits_after = 31s}};
                         },
                         "本地服务记录不完整或格式无效。", 1},
        StartFailureCase{"no_ready_file_within_30_seconds",
                         [](FakeEnvironment& env) {
                             // The same timing without an invalid file leaves only the timeout
                             // message. The child ends 2 seconds after the deadline, early enough
                             // for its end to be confirmed.
                             env.plans = {LaunchPlan{.ready_after = std::nullopt, .exits_after = 32s}};
                         },
                         "本地服务未在 30 秒内完成启动。", 1},
        StartFailureCase{"status_rejected",
                         [](FakeEnvironment& env) {
                             // `ready_after` keeps its default here, so the start gets past the
                             // ready file and fails at the status probe. The child's exit after 1
                             // s lets the cancelled start finish with the probe's own message.
                             env.plans = {LaunchPlan{.exits_after = 1s,
                                                     .status = StatusProbe::Kind::Rejected,
                                                     .reject_message = "本地端点属于其他服务或工作区，已拒绝连接。"}};
                         },
                         "本地端点属于其他服务或工作区，已拒绝连接。", 1},
        StartFailureCase{"spawn_failed", [](FakeEnvironment& env) { env.spawn_fails = true; },
                         "无法启动已打包的本地服务；请检查程序与桥接程序是否完整。", 1},
        StartFailureCase{"no_random_bytes", [](FakeEnvironment& env) { env.random_fails = true; },
                         "无法生成安全的本地启动标识。", 0}),
    [](auto const& info) { return std::string(info.param.name); });

// The child stays alive until 32 s, so nothing but the deadline can end the polling. The recorded
// read times show 20 gaps of 15 ms (0.3 s), then 20 of 50 ms (1 s more), then 100 ms steps.
TEST(Supervisor, ReadyWaitPollsQuicklyThenBacksOffUntilThirtySeconds)
{
    SupervisorRun run;
    run.env.plans = {LaunchPlan{.ready_after = std::nullopt, .exits_after = 32s}};
    run.on_event = [&](ServiceEvent const& e) {
        if (is_notice(e))
            run.stop();
    };
    run.run();
    auto const& reads = run.env.ready_reads;
    // The highest gap checked below, `gap(40)`, reads index 41, so the list must be known to be
    // long enough before it is indexed.
    ASSERT_GT(reads.size(), 60u);
    auto gap = [&](std::size_t i) { return reads[i + 1] - reads[i]; };
    EXPECT_EQ(gap(0), 15ms);
    EXPECT_EQ(gap(19), 15ms);
    EXPECT_EQ(gap(20), 50ms);
    EXPECT_EQ(gap(39), 50ms);
    EXPECT_EQ(gap(40), 100ms);
    // The last read falls exactly on the deadline, so a file that appears at the very end of the
    // 30 seconds is still seen.
    EXPECT_EQ(reads.back() - reads.front(), 30s);
}

TEST(Supervisor, UnconfirmedEndOfAFailedStartReplacesTheMessageAndNeedsAnExitCheck)
{
    // The ready file stays invalid and the child never ends on its own: after the
    // 5-second wait the user is told, and once the shell quits the child is killed.
    SupervisorRun run;
    // Without `exits_after` the child never ends by itself. That is the difference from the
    // StartFailure case with an invalid file, where the original message survives.
    run.env.plans = {LaunchPlan{.ready_after = std::nullopt, .invalid_message = "服务返回了无效的访问凭据。"}};
    run.on_event = [&](ServiceEvent const& e) {
        // Only the first notice may trigger the quit. The event is already in `run.events` when
        // the callback runs, so a size of 1 identifies it.
        if (is_notice(e) && run.events.size() == 1)
            run.stop_requested = true; // the quit path sets the flag before sending Stop
    };
    // The invalid-credentials message never appears: the unconfirmed exit takes its place. The
    // second notice comes after the quit, and the result is `Finished 1` because the child's end
    // was not confirmed in time.
    EXPECT_THAT(run.run(),
                ElementsAre("Notice 退出状态需要核对: 取消启动后，服务尚未确认结束。窗口继续等待自己的服务，不强制结束进程，也不把未知结果当作正常退出。",
                            "Notice 退出状态需要核对: 启动取消或失败后的服务退出未完整确认。", "Finished 1"));
    EXPECT_TRUE(run.env.children[0]->kill_sent);
}

// The first launch connects and then crashes, and the second never becomes ready. Stop arrives
// while the supervisor polls for the second ready file, so the run closes with `Ended` for svc-1,
// the last service that was connected, and not with `Finished`.
TEST(Supervisor, StopDuringTheReadyWaitOfARestartEndsThePreviousService)
{
    SupervisorRun run;
    run.env.plans = {LaunchPlan{}, LaunchPlan{.ready_after = std::nullopt}};
    run.on_event = [&](ServiceEvent const& e) {
        if (is_connected(e))
            run.env.end_current_child(exited_with(1));
    };
    run.env.on_ready_read = [&](std::size_t launch, std::size_t read) {
        // Launches are counted from 1, so 2 is the restart. Waiting for its third read puts the
        // Stop inside the polling loop and not at the launch itself.
        if (launch == 2 && read == 3)
            run.stop();
    };
    EXPECT_THAT(run.run(), ElementsAre("Connected svc-1 owned", recovering_notice, "Ended svc-1 1"));
    ASSERT_EQ(run.env.children.size(), 2u);
    EXPECT_TRUE(run.stop_requested);
    EXPECT_TRUE(run.env.children[1]->kill_sent); // never exited on its own within 15 s
}

// No Stop is sent here. A failed restart reports its reason and ends the run by itself, unlike a
// failed first start, which waits for the shell to quit.
TEST(Supervisor, RestartThatFailsReportsTheFailureAndEndsThePreviousService)
{
    SupervisorRun run;
    run.env.plans = {LaunchPlan{}, LaunchPlan{.ready_after = std::nullopt, .exits_after = 1s,
                                              .exit_status = exited_with(3)}};
    run.on_event = [&](ServiceEvent const& e) {
        if (is_connected(e))
            run.env.end_current_child(exited_with(1));
    };
    EXPECT_THAT(run.run(),
                ElementsAre("Connected svc-1 owned", recovering_notice,
                            "Notice " + failure + ": 本地服务在就绪前结束（退出码 3）；工作区可能由其他启动器持有，或私有目录无法打开。",
                            "Ended svc-1 1"));
}

// One way for a connected service to end without a restart. `status` is a raw wait status, so
// `SIGKILL` stands for death by that signal and `exited_with` builds a normal exit.
struct ExitCase {
    char const* name;
    int status;
    bool stop_flag;
    bool finish_accepted;
    char const* last_event;
};

void PrintTo(ExitCase const& c, std::ostream* os) { *os << c.name; }

class OwnedServiceEnd : public testing::TestWithParam<ExitCase> {};

// Three conditions each rule out a restart: exit code 0, a stop already requested, or an accepted
// finish record. Only the first gives `Ended svc-1 0`; the other two still report 1, since the
// child did not exit with 0.
TEST_P(OwnedServiceEnd, IsFinalWithoutRestartWhenItWasOrderly)
{
    SupervisorRun run;
    run.env.finish_accepted = GetParam().finish_accepted;
    run.on_event = [&](ServiceEvent const& e) {
        if (is_connected(e)) {
            // The flag is set without sending a Stop command, so this case depends on the flag
            // alone when the exit is judged.
            run.stop_requested = GetParam().stop_flag;
            run.env.end_current_child(GetParam().status);
        }
    };
    EXPECT_THAT(run.run(), ElementsAre("Connected svc-1 owned", GetParam().last_event));
    EXPECT_EQ(run.env.spawns.size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Cases, OwnedServiceEnd,
                         testing::Values(ExitCase{"exit_zero", exited_with(0), false, false, "Ended svc-1 0"},
                                         ExitCase{"while_stopping", exited_with(1), true, false, "Ended svc-1 1"},
                                         ExitCase{"logged_finish", SIGKILL, false, true, "Ended svc-1 1"}),
                         [](auto const& info) { return std::string(info.param.name); });

TEST(Supervisor, RunningStateReactsToPageAndQueueCommands)
{
    SupervisorRun run;
    run.on_event = [&](ServiceEvent const& e) {
        if (is_connected(e)) {
            // The two commands that must have no effect go first. The notice for PageUnavailable
            // then shows that the supervisor passed over both and was still running.
            run.send({SupervisorCommand::PageReady{}}); // outside smoke mode: discarded
            run.send({SupervisorCommand::ExistingServiceChoice{"x", true}});
            run.send({SupervisorCommand::PageUnavailable{}});
        } else if (is_notice(e)) {
            run.close_queue();
        }
    };
    // There is no closing `Ended` or `Finished` line: when the queue closes in the running state,
    // the run ends without a further event.
    EXPECT_THAT(run.run(), ElementsAre("Connected svc-1 owned",
                                       "Notice " + failure + ": 页面导航失败；当前服务仍保留，窗口关闭不代替退出授权。"));
    EXPECT_EQ(run.env.shutdowns, 0); // a closed queue lets go of the child without the protocol
    EXPECT_FALSE(run.env.children[0]->stdin_open);
}

// The exit status cannot be read for the first second, and the child ends only after two. The many
// failed queries must give a single notice, and once queries work again the real exit is still
// picked up as `Ended svc-1 0`.
TEST(Supervisor, UnreadableExitStatusIsReportedOncePerRunningPeriod)
{
    SupervisorRun run;
    run.on_event = [&](ServiceEvent const& e) {
        if (is_connected(e)) {
            auto& child = *run.env.children[0];
            child.wait_fails_until = run.env.manual_clock.now() + 1s; // about ten failing queries
            child.exit_at = run.env.manual_clock.now() + 2s;
            child.exit_status = exited_with(0);
        }
    };
    EXPECT_THAT(run.run(), ElementsAre("Connected svc-1 owned",
                                       "Notice 退出状态需要核对: 无法确认自有服务是否结束，当前页面与所有权继续保留。",
                                       "Ended svc-1 0"));
}

// No Stop is sent: in smoke mode PageReady itself starts the shutdown. The three output lines
// follow the stages of the run, from the verified service through the rendered page to the
// confirmed shutdown.
TEST(SupervisorSmoke, PageReadyEndsWithAConfirmedShutdownAndItsLines)
{
    SupervisorRun run;
    run.context.smoke = true;
    run.on_event = [&](ServiceEvent const& e) {
        if (is_connected(e))
            run.send({SupervisorCommand::PageReady{}});
    };
    EXPECT_THAT(run.run(), ElementsAre("Connected svc-1 owned", "Finished 0"));
    EXPECT_EQ(run.smoke_out.str(), "smoke: owned sidecar ready; authenticated workspace identity verified\n"
                                   "smoke: WebView page loaded and React main/button rendered\n"
                                   "smoke: owned sidecar shutdown confirmed\n");
}

TEST(SupervisorSmoke, FailsWithoutPageOrConfirmationAndNeverRestarts)
{
    { // unconfirmed shutdown
        SupervisorRun run;
        run.context.smoke = true;
        run.env.shutdown_confirms = false;
        run.on_event = [&](ServiceEvent const& e) {
            if (is_connected(e))
                run.send({SupervisorCommand::PageReady{}});
        };
        // An unconfirmed shutdown turns the result into 1 even though the page had reported ready.
        EXPECT_EQ(run.run().back(), "Finished 1");
        EXPECT_THAT(run.smoke_out.str(), HasSubstr("smoke: owned sidecar shutdown unconfirmed\n"));
    }
    { // the page never reports ready: 30 s after connecting
        SupervisorRun run;
        run.context.smoke = true;
        // With no callback nothing reaches the supervisor, so only its page timeout can end the
        // run. The 30 seconds pass on the manual clock, and the child is still shut down through
        // the protocol.
        EXPECT_THAT(run.run(), ElementsAre("Connected svc-1 owned", "Finished 1"));
        EXPECT_EQ(run.env.shutdowns, 1);
        EXPECT_GE(run.env.manual_clock.elapsed(), 30s);
    }
    { // stop before ready
        SupervisorRun run;
        run.context.smoke = true;
        run.env.plans = {LaunchPlan{.ready_after = std::nullopt}};
        run.env.on_ready_read = [&](std::size_t, std::size_t read) {
            if (read == 2)
                run.stop();
        };
        // Stopping before the service is ready counts as a failed smoke run, hence 1. The output
        // stays empty because no stage was completed.
        EXPECT_THAT(run.run(), ElementsAre("Finished 1"));
        EXPECT_EQ(run.smoke_out.str(), "");
    }
    { // a crash gives up at once
        SupervisorRun run;
        run.context.smoke = true;
        run.on_event = [&](ServiceEvent const& e) {
            if (is_connected(e))
                run.env.end_current_child(exited_with(1));
        };
        // The exhausted notice follows the very first crash, since smoke mode allows no restart
        // that could hide it.
        EXPECT_THAT(run.run(), ElementsAre("Connected svc-1 owned", exhausted_notice, "Ended svc-1 1"));
    }
    { // a failed start reports and finishes without waiting for Stop
        SupervisorRun run;
        run.context.smoke = true;
        run.env.spawn_fails = true;
        EXPECT_THAT(run.run(), ElementsAre("Notice " + failure + ": 无法启动已打包的本地服务；请检查程序与桥接程序是否完整。",
                                           "Finished 1"));
    }
}

// Both passes start with the packaged files missing, which is found out before any discovery. They
// differ only in how the wait ends: Stop gives `Finished 0`, a closed queue gives `Finished 1`.
TEST(SupervisorFailureWait, MissingFilesWaitForStopOrAClosedQueue)
{
    for (bool stop : {true, false}) {
        SupervisorRun run;
        run.files = std::unexpected(std::string("缺少已打包的本地服务。"));
        run.on_event = [&](ServiceEvent const&) {
            // The callback also runs for the closing `Finished` event; commands belong only to the
            // first one, the notice.
            if (run.events.size() > 1)
                return;
            run.send({SupervisorCommand::PageReady{}}); // discarded while waiting
            stop ? run.stop() : run.close_queue();
        };
        EXPECT_THAT(run.run(), ElementsAre("Notice " + failure + ": 缺少已打包的本地服务。",
                                           stop ? "Finished 0" : "Finished 1"));
        EXPECT_EQ(run.env.discover_calls, 0);
    }
}

TEST(SupervisorExisting, MatchingServiceIsAttachedAfterASecondDiscovery)
{
    SupervisorRun run;
    // Discoveries are used up in order. The second entry confirms the first before attaching; with
    // the list used up, a further discovery finds no service.
    run.env.discoveries = {endpoint_for("ext"), endpoint_for("ext")};
    run.on_event = [&](ServiceEvent const& e) {
        if (is_connected(e))
            run.stop();
    };
    EXPECT_THAT(run.run(), ElementsAre("Connected ext existing", "Finished 0"));
    EXPECT_TRUE(run.env.spawns.empty());
}

// A version mismatch puts a question to the user before attaching. Accepting it attaches in the
// mode `existing_unverified` instead of `existing`, after the same two discoveries.
TEST(SupervisorExisting, InstallationCheckIgnoresOldPromptsAndAttachesOnTheCurrentAnswer)
{
    SupervisorRun run;
    run.env.version = WebVersionMatch::different;
    run.env.discoveries = {endpoint_for("ext"), endpoint_for("ext")};
    run.on_event = [&](ServiceEvent const& e) {
        if (auto* check = std::get_if<ServiceEvent::InstallationCheck>(&e.value)) {
            EXPECT_EQ(check->prompt_id.size(), 32u);
            // An answer with another prompt's id and an unrelated command are queued ahead of the
            // real answer, so the supervisor has to get past both while the question stays open.
            run.send({SupervisorCommand::ExistingServiceChoice{"0123456789abcdef0123456789abcdef", true}});
            run.send({SupervisorCommand::PageReady{}});
            run.send({SupervisorCommand::ExistingServiceChoice{check->prompt_id, true}});
        } else if (is_connected(e)) {
            run.stop();
        }
    };
    EXPECT_THAT(run.run(), ElementsAre("InstallationCheck different", "Connected ext existing_unverified", "Finished 0"));
    EXPECT_EQ(run.env.discover_calls, 2);
}

TEST(SupervisorExisting, InstallationCheckOutcomes)
{
    { // the re-check answer starts over; the service is gone, so the shell launches its own
        SupervisorRun run;
        run.env.version = WebVersionMatch::unverified;
        run.env.discoveries = {endpoint_for("ext")};
        run.on_event = [&](ServiceEvent const& e) {
            // `false` asks for a new check instead of agreeing. Only one discovery was prepared,
            // so the repeated look finds nothing and the normal launch follows.
            if (auto* check = std::get_if<ServiceEvent::InstallationCheck>(&e.value))
                run.send({SupervisorCommand::ExistingServiceChoice{check->prompt_id, false}});
            else if (is_connected(e))
                run.stop();
        };
        EXPECT_THAT(run.run(), ElementsAre("InstallationCheck unverified", "Connected svc-1 owned", "Finished 0"));
    }
    { // the page cannot show the check
        SupervisorRun run;
        run.env.version = WebVersionMatch::different;
        run.env.discoveries = {endpoint_for("ext")};
        run.on_event = [&](ServiceEvent const& e) {
            if (std::holds_alternative<ServiceEvent::InstallationCheck>(e.value))
                run.send({SupervisorCommand::PageUnavailable{}});
            else if (is_notice(e))
                run.stop();
        };
        // Without a page to ask on, the supervisor neither attaches nor launches; it reports the
        // failure and waits for Stop.
        EXPECT_THAT(run.run(), ElementsAre("InstallationCheck different",
                                           "Notice " + failure + ": 无法显示版本核对页面；未授权沿用或停止后台。",
                                           "Finished 0"));
    }
    { // quitting while the question is open
        SupervisorRun run;
        run.env.version = WebVersionMatch::different;
        run.env.discoveries = {endpoint_for("ext")};
        run.on_event = [&](ServiceEvent const&) { run.close_queue(); };
        // Closing the queue while the question is open counts as an ordinary quit and gives 0,
        // whereas closing it after missing files gives 1.
        EXPECT_THAT(run.run(), ElementsAre("InstallationCheck different", "Finished 0"));
    }
}

TEST(SupervisorAttached, DisconnectNoticeAfterThreeFailuresOnceUntilHealthyAgain)
{
    SupervisorRun run;
    run.env.discoveries = {endpoint_for("ext"), endpoint_for("ext")};
    // fail, fail, ok (reset), fail x3 (notice), fail (no repeat), ok, fail x3 (notice again),
    // then a refusal (no notice while already reported)
    run.env.identity_probes = {false, false, true, false, false, false, false, true, false, false, false,
                               std::unexpected(std::string("本地端点属于其他服务或工作区，已拒绝连接。"))};
    // Taken before the run so the hook can stop at the twelfth and last probe. The notices are due
    // at the sixth and eleventh probes, each the third failure in a row.
    std::size_t const probes = run.env.identity_probes.size();
    run.env.probe_hook = [&](std::size_t count) {
        if (count == probes)
            run.stop();
    };
    run.on_event = [&](ServiceEvent const& e) {
        if (is_connected(e))
            run.send({SupervisorCommand::PageUnavailable{}});
    };
    std::string const disconnected =
        "Notice " + failure + ": 已连接的后台服务断开。当前页面保留；桌面不会重启或终止外部后台。";
    // The navigation notice has its own wording for an external service. The refusal at the last
    // probe adds no line, and Stop still gives `Finished 0`.
    EXPECT_THAT(run.run(), ElementsAre("Connected ext existing",
                                       "Notice " + failure + ": 页面导航失败，外部后台保持原有归属。", disconnected,
                                       disconnected, "Finished 0"));
}

TEST(SupervisorAttached, ListenerClosedEndsCleanlyAndAClosedQueueEndsSilently)
{
    {
        SupervisorRun run;
        run.env.discoveries = {endpoint_for("ext"), endpoint_for("ext")};
        run.env.identity_probes = {false};
        // With the listener known to be closed, one failed probe is enough to end the run; the
        // three-failure rule applies while that is not known.
        run.env.listener_closed = true;
        EXPECT_THAT(run.run(), ElementsAre("Connected ext existing", "Ended ext 0"));
    }
    {
        SupervisorRun run;
        run.env.discoveries = {endpoint_for("ext"), endpoint_for("ext")};
        run.on_event = [&](ServiceEvent const&) { run.close_queue(); };
        EXPECT_THAT(run.run(), ElementsAre("Connected ext existing"));
    }
}
