/*
 * Pins down the rules for state and messages passed between threads, and the exact JSON that
 * connection states turn into. A Guarded value falls back to its initial content once a writer
 * throws; a channel closes when its last sender goes, but delivers what is queued first. The
 * desktop state tests then check the same fallback and queue behaviour through new_desktop_state,
 * connection_snapshot and send_page_ready_once, so a failure in the earlier tests may well explain
 * one in the later ones.
 */
#include <ostream>

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "base/channel.h"
#include "base/clock.h"
#include "base/guarded.h"
#include "connection/connection_state.h"
#include "desktop/desktop_state.h"

using namespace tessoric;
using namespace std::chrono_literals;

TEST(Guarded, ExceptionPoisonsSoReadersGetTheFallbackAndWritersSkip)
{
    // The constructor's value is also kept as the fallback that readers get after poisoning.
    Guarded<std::string> slot("initial");
    ASSERT_TRUE(slot.store("changed"));
    EXPECT_EQ(slot.snapshot(), "changed");

    // The value is changed before the throw, so the slot is left with content no reader should
    // see. The exception still reaches the caller.
    EXPECT_THROW(slot.write([](std::string& value) {
        value = "half-written";
        throw std::runtime_error("boom");
    }),
                 std::runtime_error);

    EXPECT_TRUE(slot.is_poisoned());
    // The fallback is the first value, not the last good one, "changed".
    EXPECT_EQ(slot.snapshot(), "initial");
    // Writers learn of the poisoning from the result, false here and nullopt from exchange;
    // neither call throws.
    EXPECT_FALSE(slot.store("after"));
    EXPECT_EQ(slot.exchange("again"), std::nullopt);
    // "initial" has 7 characters and "half-written" 12, so read also works on the fallback.
    EXPECT_EQ(slot.read([](std::string const& v) { return v.size(); }), 7u);
}

TEST(Channel, DeliversQueuedValuesThenReportsClosedWhenTheLastSenderIsGone)
{
    auto [tx, rx] = make_channel<int>();
    EXPECT_EQ(rx.try_recv().error(), RecvError::Empty);
    {
        // A copy counts as a sender of its own, so the channel now has two.
        auto second = tx;
        second.send(1);
        // The block after this moves tx into a local that dies at once, which removes one of the
        // two senders while both values are still queued.
        tx.send(2);
        { auto drop = std::move(tx); }
        EXPECT_EQ(*rx.try_recv(), 1); // one sender left: still open
        EXPECT_EQ(*rx.try_recv(), 2);
        // Empty and not Closed, because second is still alive and could send more.
        EXPECT_EQ(rx.try_recv().error(), RecvError::Empty);
        second.send(3);
    }
    EXPECT_EQ(*rx.recv(), 3); // queued before the close, still delivered
    // recv would block here for good if the end of the last sender were not noticed.
    EXPECT_EQ(rx.recv().error(), RecvError::Closed);
    EXPECT_EQ(rx.try_recv().error(), RecvError::Closed);
}

TEST(Channel, RecvForTimesOutOnTheInjectedClockAndWakesOnASendOrClose)
{
    ManualClock clock;
    auto [tx, rx] = make_channel<int>();
    // The wait moves the manual clock forward, so the 30 seconds take no real time. Elapsed time
    // is compared with GE because a wait may step past its deadline.
    EXPECT_EQ(rx.recv_for(30s, clock).error(), RecvError::Timeout);
    EXPECT_GE(clock.elapsed(), 30s);

    // Real time: a send and a close from another thread end the wait early.
    std::thread producer([tx = std::move(tx)]() mutable {
        // Gives the main thread time to be waiting already. If it is late, the checks still hold,
        // since the value stays queued and the close stays visible.
        std::this_thread::sleep_for(20ms);
        tx.send(7);
        // Keeps the close apart from the send, so that it has to wake a second wait by itself.
        std::this_thread::sleep_for(20ms);
        { auto gone = std::move(tx); }
    });
    // The 10 seconds are only an upper bound; the value should arrive after about 20ms.
    EXPECT_EQ(*rx.recv_for(10s, system_clock()), 7);
    EXPECT_EQ(rx.recv_for(10s, system_clock()).error(), RecvError::Closed);
    producer.join();
}

TEST(Channel, SendAfterTheReceiverIsGoneFails)
{
    auto [tx, rx] = make_channel<int>();
    { auto gone = std::move(rx); }
    // A send without a receiver is reported by its result, not by an exception.
    EXPECT_FALSE(tx.send(1));
}

// The name also becomes the test's suffix, so it may hold only letters, digits and underscores and
// must be unique in the list.
struct StateCase {
    char const* name;
    ConnectionState state;
    char const* json;
};

// Failure lines name the case instead of dumping its bytes.
void PrintTo(StateCase const& c, std::ostream* os) { *os << c.name; }

class ConnectionStateJson : public testing::TestWithParam<StateCase> {};

TEST_P(ConnectionStateJson, KeepsKeyOrderAndLeavesOutAbsentOptionals)
{
    // Compares text, not parsed JSON, so a changed key order fails too, and so does an absent
    // optional written as null.
    EXPECT_EQ(serialize_connection_state(GetParam().state), GetParam().json);
}

INSTANTIATE_TEST_SUITE_P(
    Variants, ConnectionStateJson,
    testing::Values(
        StateCase{"initial", ConnectionState::initial(),
                  R"({"state":"connecting","title":"正在打开工作台","message":"正在核对本地服务与工作区。"})"},
        StateCase{"recovering_without_previous", {ConnectionState::Recovering{std::nullopt, "T", "M"}},
                  R"({"state":"recovering","title":"T","message":"M"})"},
        StateCase{"recovering_with_previous", {ConnectionState::Recovering{"svc-1", "T", "M"}},
                  R"({"state":"recovering","previousServiceId":"svc-1","title":"T","message":"M"})"},
        StateCase{"connected",
                  {ConnectionState::Connected{"http://127.0.0.1:5000", "ab", "svc", ServiceMode::ExistingUnverified}},
                  R"({"state":"connected","apiOrigin":"http://127.0.0.1:5000","token":"ab","serviceId":"svc","mode":"existing_unverified"})"},
        StateCase{"installation_check_without_version",
                  {ConnectionState::InstallationCheck{"p1", "T", "M", WebVersionMatch::different, std::nullopt}},
                  R"({"state":"installation_check","promptId":"p1","title":"T","message":"M","matched":"different"})"},
        StateCase{"installation_check_with_version",
                  {ConnectionState::InstallationCheck{"p1", "T", "M", WebVersionMatch::unverified, "0.2.13"}},
                  R"({"state":"installation_check","promptId":"p1","title":"T","message":"M","matched":"unverified","version":"0.2.13"})"},
        StateCase{"ended_from_event", {ConnectionState::Ended{"svc", "1", "T", "M"}},
                  R"({"state":"ended","serviceId":"svc","code":"1","title":"T","message":"M"})"},
        StateCase{"ended_bare", {ConnectionState::Ended{std::nullopt, std::nullopt, "T", "M"}},
                  R"({"state":"ended","title":"T","message":"M"})"},
        StateCase{"error", {ConnectionState::Error{"T", "M \"q\""}},
                  R"({"state":"error","title":"T","message":"M \"q\""})"}),
    [](auto const& info) { return std::string(info.param.name); });

TEST(DesktopState, ConnectionStartsConnectingAndFallsBackToItWhenPoisoned)
{
    auto [tx, rx] = make_channel<SupervisorCommand>();
    auto state = new_desktop_state({.supervisor_commands = tx, .pending_prompt = std::make_shared<PendingPrompt>(std::nullopt)});
    EXPECT_EQ(serialize_connection_state(connection_snapshot(*state)),
              serialize_connection_state(ConnectionState::initial()));

    store_connection_state(*state, {ConnectionState::Error{"T", "M"}});
    EXPECT_EQ(connection_snapshot(*state).state_name(), "error");

    // The writer changes nothing before it throws; the exception alone is enough to poison the
    // slot.
    EXPECT_THROW(state->connection.write([](ConnectionState&) { throw std::runtime_error("boom"); }),
                 std::runtime_error);
    store_connection_state(*state, {ConnectionState::Error{"later", "M"}}); // skipped
    // Back to the initial state: neither the first error nor the skipped one shows.
    EXPECT_EQ(connection_snapshot(*state).state_name(), "connecting");
}

TEST(DesktopState, PageReadyIsSentOnceAndOnlyInSmokeMode)
{
    // Each round builds a new channel and state, so the "once" of the first round cannot carry
    // over into the second.
    for (bool smoke : {false, true}) {
        auto [tx, rx] = make_channel<SupervisorCommand>();
        auto state = new_desktop_state({.supervisor_commands = tx, .pending_prompt = std::make_shared<PendingPrompt>(std::nullopt), .smoke = smoke});
        EXPECT_EQ(send_page_ready_once(*state), smoke);
        // The second call returns false in both modes: in smoke mode because the message has gone
        // out, otherwise because it is not sent at all.
        EXPECT_FALSE(send_page_ready_once(*state));
        int queued = 0;
        // The loop ends on Empty, as tx is still alive; it counts what was really queued,
        // independent of the return values above.
        while (rx.try_recv())
            ++queued;
        EXPECT_EQ(queued, smoke ? 1 : 0);
    }
}
