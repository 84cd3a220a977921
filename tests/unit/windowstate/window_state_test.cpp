// The main window's saved geometry: the file, the debounced saver and the
// restore step, on the headless backend with a clock that moves only when
// the test moves it.

#include <ostream>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <limits>
#include <thread>

#include "base/clock.h"
#include "framework/headless/headless.h"
#include "support/temp_dir.h"
#include "window/window_state.h"

namespace tessoric {
namespace {

using namespace std::chrono_literals;
using framework::Monitor;
using framework::PhysicalPosition;
using framework::PhysicalSize;
using framework::Rect;
using framework::headless::HeadlessApp;
using framework::headless::HeadlessWindow;
using test::read_text;
using test::TempDir;
using test::write_text;

// Time stands still until the test advances it; a waiting thread looks at it
// again every millisecond.
class StepClock final : public Clock {
public:
    // The test thread moves the time while the saver's worker reads it, so both sides take the
    // lock.
    Instant now() override
    {
        std::lock_guard lock(m_mutex);
        return m_now;
    }
    void sleep_for(Duration) override { std::this_thread::sleep_for(1ms); }
    // The requested duration is ignored. The caller wakes after about a millisecond of real time,
    // usually long before its deadline, and must check now() again, just as after a spurious
    // wake-up.
    void wait_on(std::condition_variable& cv, std::unique_lock<std::mutex>& lock, Duration) override
    {
        cv.wait_for(lock, 1ms);
        // Counting after the wait lets settle() tell finished wake-ups from a wait still in
        // progress.
        m_waits.fetch_add(1);
    }
    // No waiter is notified; it notices the new time at its next wake-up. A test that then checks
    // for something not happening has to call settle() first.
    void advance(Duration duration)
    {
        std::lock_guard lock(m_mutex);
        m_now += duration;
    }
    // Returns once a waiting thread has woken twice since the call, so it
    // has looked at the time as it is now and done what that time asks.
    bool settle()
    {
        // One wake-up is not enough: the thread may have read the old time just before the clock
        // moved. After that first wake-up it reads the new time and acts on it, and the second one
        // shows that this round is complete.
        auto const seen = m_waits.load();
        for (int i = 0; i < 5000; ++i) {
            if (m_waits.load() >= seen + 2)
                return true;
            std::this_thread::sleep_for(100us);
        }
        // After at least half a second without two wake-ups the result is false, which is also
        // what happens when no thread is waiting on this clock.
        return false;
    }

private:
    std::mutex m_mutex;
    Instant m_now = std::chrono::steady_clock::now();
    std::atomic<int> m_waits{0};
};

// Polls for at least five seconds before giving up, for results that the worker thread brings
// about. It suits things that must happen; for things that must not happen yet, the tests use
// settle().
bool eventually(std::function<bool()> const& done)
{
    for (int i = 0; i < 5000; ++i) {
        if (done())
            return true;
        std::this_thread::sleep_for(1ms);
    }
    return false;
}

Monitor monitor(std::int32_t x, std::int32_t y, std::uint32_t width, std::uint32_t height, double scale = 1.0,
                std::int32_t top_inset = 0)
{
    Rect frame{{x, y}, {width, height}};
    // The inset shortens the work area from the top: 1920 x 1080 with an inset of 25 leaves an
    // area that starts at y = 25 and is 1055 high. It must lie between zero and the height, or the
    // unsigned subtraction wraps.
    Rect work{{x, y + top_inset}, {width, height - static_cast<std::uint32_t>(top_inset)}};
    return Monitor{"m", frame, work, scale};
}

class WindowStateTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(app->start(nullptr));
        ASSERT_TRUE(app->create_window(framework::WindowOptions{.label = "main"}));
        window = app->window("main");
        auto state = window->snapshot();
        state.visible = true;
        state.position = {100, 100};
        state.size = {1200, 800};
        window->set_state(state);
        // The "state" folder in the path is not created here, so the first save also has to create
        // it.
        saver = std::make_unique<WindowStateSaver>(path(), window_state_debounce, clock);
    }

    std::filesystem::path path() const { return dir / "state" / "desktop-window-state.json"; }
    // Edits the window without telling the saver, which lets a test set up a state first and
    // choose the event afterwards.
    void change(std::function<void(framework::headless::WindowState&)> const& edit)
    {
        auto state = window->snapshot();
        edit(state);
        window->set_state(state);
    }
    // The window is changed before the event is passed on, because the saver also reads the window
    // while it handles the event: a move takes the size, scale and flags from there.
    void move_to(std::int32_t x, std::int32_t y)
    {
        change([&](auto& s) { s.position = {x, y}; });
        saver->on_window_geometry_changed(*window, framework::Moved{{x, y}});
    }
    void resize_to(std::uint32_t width, std::uint32_t height)
    {
        change([&](auto& s) { s.size = {width, height}; });
        saver->on_window_geometry_changed(*window, framework::Resized{{width, height}});
    }
    bool written() const { return std::filesystem::exists(path()); }
    // A missing file and a file that does not parse both come back as no state.
    std::optional<WindowState> on_disk() const { return written() ? parse_window_state(read_text(path())) : std::nullopt; }

    TempDir dir;
    StepClock clock;
    std::shared_ptr<HeadlessApp> app = HeadlessApp::create();
    std::shared_ptr<HeadlessWindow> window;
    // Declared last so that it is destroyed first. Its destructor still saves a pending state, and
    // its worker uses the clock, so the folder and the clock must outlive it.
    std::unique_ptr<WindowStateSaver> saver;
};

// ------------------------------------------------------------------ the file

TEST(WindowStateFile, WritesKeysInOrderWithTwoSpacesAndNoFinalNewline)
{
    EXPECT_EQ(serialize_window_state({-5, 20, 1280, 800, true, 2.0}),
              "{\n  \"x\": -5,\n  \"y\": 20,\n  \"width\": 1280,\n  \"height\": 800,\n  \"maximized\": true,\n"
              "  \"scale_factor\": 2.0\n}");
    // An absent scale leaves the key out instead of writing null, although the parser accepts null
    // as well.
    EXPECT_EQ(serialize_window_state({0, 0, 640, 480, false, std::nullopt}),
              "{\n  \"x\": 0,\n  \"y\": 0,\n  \"width\": 640,\n  \"height\": 480,\n  \"maximized\": false\n}");
    // The values sit at the ends of their ranges, so a narrower type anywhere in the round trip
    // would change them. The smallest int is spelled as a subtraction because 2147483648 does not
    // fit an int literal.
    WindowState const odd{-2147483647 - 1, 2147483647, 4294967295u, 1, false, 1.25};
    EXPECT_EQ(parse_window_state(serialize_window_state(odd)), odd);
}

struct ParseCase {
    char const* name;
    char const* text;
    std::optional<WindowState> expected;
};

// Failure lines name the case instead of dumping its bytes.
void PrintTo(ParseCase const& c, std::ostream* os) { *os << c.name; }

class WindowStateParse : public ::testing::TestWithParam<ParseCase> {};

// Parsing is all or nothing: one bad field rejects the whole state instead of falling back to a
// default for that field.
TEST_P(WindowStateParse, ReadsOnlyWellFormedStates)
{
    EXPECT_EQ(parse_window_state(GetParam().text), GetParam().expected);
}

// The range cases lie one past the limit: 2147483648 for x and 4294967296 for height. A repeated
// key is refused even when both values agree, while an unknown key is ignored. A width of 3
// passes, so the window's size limits are not the parser's concern.
INSTANTIATE_TEST_SUITE_P(
    Cases, WindowStateParse,
    ::testing::Values(
        ParseCase{"plain", R"({"x":1,"y":-2,"width":700,"height":500,"maximized":false})",
                  WindowState{1, -2, 700, 500, false, std::nullopt}},
        ParseCase{"scale_null_extra_key", R"({"extra":[1],"x":1,"y":2,"width":3,"height":4,"maximized":true,"scale_factor":null})",
                  WindowState{1, 2, 3, 4, true, std::nullopt}},
        ParseCase{"integer_scale", R"({"x":1,"y":2,"width":3,"height":4,"maximized":true,"scale_factor":2})",
                  WindowState{1, 2, 3, 4, true, 2.0}},
        ParseCase{"missing_maximized", R"({"x":1,"y":2,"width":3,"height":4})", std::nullopt},
        ParseCase{"repeated_key", R"({"x":1,"x":1,"y":2,"width":3,"height":4,"maximized":true})", std::nullopt},
        ParseCase{"x_beyond_i32", R"({"x":2147483648,"y":2,"width":3,"height":4,"maximized":true})", std::nullopt},
        ParseCase{"negative_width", R"({"x":1,"y":2,"width":-3,"height":4,"maximized":true})", std::nullopt},
        ParseCase{"height_beyond_u32", R"({"x":1,"y":2,"width":3,"height":4294967296,"maximized":true})", std::nullopt},
        ParseCase{"fractional_x", R"({"x":1.5,"y":2,"width":3,"height":4,"maximized":true})", std::nullopt},
        ParseCase{"maximized_as_number", R"({"x":1,"y":2,"width":3,"height":4,"maximized":1})", std::nullopt},
        ParseCase{"scale_as_text", R"({"x":1,"y":2,"width":3,"height":4,"maximized":true,"scale_factor":"2"})", std::nullopt},
        ParseCase{"not_an_object", "[1,2]", std::nullopt}, ParseCase{"empty", "", std::nullopt}),
    [](auto const& info) { return std::string(info.param.name); });

TEST(WindowStateEquality, ScaleFactorsMustBothBeAbsentOrEqualAndNaNNeverIs)
{
    WindowState const a{1, 2, 640, 480, false, std::nullopt};
    WindowState b = a;
    EXPECT_EQ(a, b);
    b.scale_factor = 1.0;
    // An absent scale means unknown and is not treated as 1.0.
    EXPECT_NE(a, b);
    WindowState nan = a;
    nan.scale_factor = std::numeric_limits<double>::quiet_NaN();
    EXPECT_NE(nan, nan);
}

// ---------------------------------------------------------------- the saver

TEST_F(WindowStateTest, ADragIsWrittenOnce350msAfterItsLastMove)
{
    // A move every 100 ms for two seconds; the worker looks at the clock after
    // every step, so a write anywhere in the burst would be on disk here.
    for (int step = 0; step < 20; ++step) {
        move_to(100 + step * 10, 100);
        clock.advance(100ms);
        // Without this wait the check below could pass merely because the worker had not yet
        // looked at the new time.
        ASSERT_TRUE(clock.settle());
        ASSERT_FALSE(written()) << "written during the burst, " << (step + 1) * 100 << " ms after it began";
    }
    // The last move came at 1900 ms and the loop has already added 100 ms since. Another 249 makes
    // 349 ms, one short of the debounce, and the final millisecond completes it. That last move
    // went to x = 100 + 19 * 10 = 290.
    clock.advance(249ms);
    ASSERT_TRUE(clock.settle());
    EXPECT_FALSE(written()) << "written before the debounce ran out";
    clock.advance(1ms);
    ASSERT_TRUE(eventually([&] { return written(); }));
    EXPECT_EQ(on_disk(), (WindowState{290, 100, 1200, 800, false, 1.0}));
    EXPECT_EQ(saver->last_written(), on_disk());
}

TEST_F(WindowStateTest, MovingBackToTheWrittenGeometryCallsOffThePendingWrite)
{
    move_to(300, 200);
    clock.advance(350ms);
    // Waits for the saver's own record and not just for the file, because the moves below are
    // compared with that record.
    ASSERT_TRUE(eventually([&] { return saver->last_written().has_value(); }));
    auto const first = read_text(path());

    // Remove the file behind the saver's back: any further write would bring it back.
    std::filesystem::remove(path());
    move_to(500, 200);
    // The first move schedules a write and this one cancels it, since the geometry again equals
    // the last written state. The flush below would write anything still outstanding.
    move_to(300, 200);
    clock.advance(1s);
    saver->flush();
    EXPECT_FALSE(written());
    // The state stays remembered even though no write is due for it.
    EXPECT_EQ(saver->pending(), parse_window_state(first));
}

TEST_F(WindowStateTest, MaximizedWindowKeepsItsNormalGeometry)
{
    move_to(300, 200);
    change([](auto& s) {
        s.maximized = true;
        s.position = {0, 0};
        s.size = {1920, 1050};
    });
    saver->on_window_geometry_changed(*window, framework::Resized{{1920, 1050}});
    saver->on_window_geometry_changed(*window, framework::Moved{{0, 0}});
    // Position and size still come from the earlier move, and the maximised flag alone has
    // changed. Saving 1920 x 1050 here would lose the size the window should return to.
    EXPECT_EQ(saver->pending(), (WindowState{300, 200, 1200, 800, true, 1.0}));
}

TEST_F(WindowStateTest, MaximizedWithNothingPendingRecordsWhatTheWindowShows)
{
    change([](auto& s) { s.maximized = true; });
    resize_to(1920, 1050);
    // No earlier geometry is known here, so the maximised size is the best there is to record.
    EXPECT_EQ(saver->pending(), (WindowState{100, 100, 1920, 1050, true, 1.0}));
}

struct SkipCase {
    char const* name;
    // Either function may be empty, which is why the test checks both before calling them.
    std::function<void(framework::headless::WindowState&)> edit;
    std::function<void(HeadlessApp&)> break_app;
};

// WithParamInterface adds the parameter alone. TestWithParam would bring in a second testing::Test
// base beside the one from the fixture.
class WindowStateSkips : public WindowStateTest, public ::testing::WithParamInterface<SkipCase> {};

TEST_P(WindowStateSkips, NothingIsRemembered)
{
    if (GetParam().edit)
        change(GetParam().edit);
    if (GetParam().break_app)
        GetParam().break_app(*app);
    auto const position = window->snapshot().position;
    // The events repeat the window's own values, so the parked position and the zero width reach
    // the saver both in the event and in the window.
    saver->on_window_geometry_changed(*window, framework::Moved{position});
    saver->on_window_geometry_changed(*window, framework::Resized{window->snapshot().size});
    EXPECT_EQ(saver->pending(), std::nullopt);
    saver->flush();
    EXPECT_FALSE(written());
}

// A window counts as parked when both coordinates are -32000; the next test keeps one with that
// value in x alone. A visibility that cannot be read is treated like a hidden window.
INSTANTIATE_TEST_SUITE_P(
    Cases, WindowStateSkips,
    ::testing::Values(
        SkipCase{"hidden", [](auto& s) { s.visible = false; }, nullptr},
        SkipCase{"minimized", [](auto& s) { s.minimized = true; }, nullptr},
        SkipCase{"parked_offscreen", [](auto& s) { s.position = {-32000, -32000}; }, nullptr},
        SkipCase{"zero_width", [](auto& s) { s.size = {0, 800}; }, nullptr},
        SkipCase{"visibility_unreadable", nullptr, [](HeadlessApp& a) { a.fail("window.is_visible"); }}),
    [](auto const& info) { return std::string(info.param.name); });

TEST_F(WindowStateTest, RecordsClampedSizeUsableScaleAndFarButNotParkedPositions)
{
    change([](auto& s) { s.scale_factor = 20.0; }); // out of range: no scale
    change([](auto& s) { s.position = {-32000, 10}; });
    // Sizes are clamped into range instead of being refused: 500 rises to the minimum width of 640
    // and 20000 falls to the maximum height of 16384.
    resize_to(500, 20000);
    EXPECT_EQ(saver->pending(), (WindowState{-32000, 10, 640, 16384, false, std::nullopt}));

    // The event brings its own scale and size, and these win over the window, which still reports
    // 500 x 20000 and the unusable scale of 20.
    saver->on_window_geometry_changed(*window, framework::ScaleFactorChanged{2.0, {1400, 900}});
    EXPECT_EQ(saver->pending(), (WindowState{-32000, 10, 1400, 900, false, 2.0}));
}

TEST_F(WindowStateTest, DestroyedWindowIsSavedAtOnceAndFlushSavesThePendingState)
{
    move_to(250, 150);
    // The clock has not moved, so the file can be there at once only if the save runs inside this
    // call. The saver goes on accepting changes afterwards.
    saver->on_window_geometry_changed(*window, framework::Destroyed{});
    EXPECT_EQ(on_disk(), (WindowState{250, 150, 1200, 800, false, 1.0}));

    move_to(260, 150);
    saver.reset(); // the last holder lets go: no debounce wait
    EXPECT_EQ(on_disk(), (WindowState{260, 150, 1200, 800, false, 1.0}));
}

// A flush is final even with nothing to write: the later move is not even remembered. save_now(),
// in contrast, leaves the saver working.
TEST_F(WindowStateTest, AfterFlushChangesAreIgnored)
{
    saver->flush();
    move_to(400, 400);
    EXPECT_EQ(saver->pending(), std::nullopt);
}

TEST_F(WindowStateTest, AFailedWriteIsTriedAgainOnTheNextSave)
{
    std::filesystem::create_directories(dir.path());
    // A plain file with the folder's name keeps the folder from being created, so the save fails
    // and nothing counts as written.
    write_text(dir / "state", "a file where the folder should be");
    move_to(250, 150);
    saver->save_now();
    EXPECT_EQ(saver->last_written(), std::nullopt);

    std::filesystem::remove(dir / "state");
    saver->save_now(); // nothing scheduled any more, but the state is still unwritten
    EXPECT_EQ(on_disk(), (WindowState{250, 150, 1200, 800, false, 1.0}));
}

TEST_F(WindowStateTest, ALinkInPlaceOfTheFileIsNotReadButReplacedByTheNextSave)
{
    auto const target = dir / "elsewhere.json";
    write_text(target, R"({"x":10,"y":40,"width":800,"height":600,"maximized":true})");
    std::filesystem::create_directories(path().parent_path());
    std::filesystem::create_symlink(target, path());
    app->set_monitors({monitor(0, 0, 1920, 1080, 1.0)});

    // The linked state fits the monitor and is maximised, so following the link would have
    // returned true.
    EXPECT_FALSE(restore_window_state(*saver, *window)) << "only a regular file is read";
    move_to(250, 150);
    saver->save_now();
    EXPECT_FALSE(std::filesystem::is_symlink(path()));
    // The size is not the fixture's 1200 x 800: the failed restore applied the default of 1280 x
    // 800, and move_to() changes the position alone.
    EXPECT_EQ(on_disk(), (WindowState{250, 150, 1280, 800, false, 1.0}));
    EXPECT_EQ(read_text(target), R"({"x":10,"y":40,"width":800,"height":600,"maximized":true})")
        << "the link's target is never written";
}

TEST_F(WindowStateTest, WindowEventsReachTheSaverThroughTheHandler)
{
    window->on_window_event([&](framework::WindowEvent const& event) { saver->on_window_geometry_changed(*window, event); });
    change([](auto& s) { s.position = {321, 123}; });
    app->play_window_event("main", framework::Moved{{321, 123}});
    // A focus change carries no geometry and must leave the pending write as it is.
    app->play_window_event("main", framework::Focused{true});
    clock.advance(350ms);
    ASSERT_TRUE(eventually([&] { return written(); }));
    EXPECT_EQ(on_disk(), (WindowState{321, 123, 1200, 800, false, 1.0}));
}

// Real time, once: the system clock's debounce ends in a write.
TEST(WindowStateRealClock, WritesAfterTheDebounce)
{
    TempDir dir;
    auto app = HeadlessApp::create();
    ASSERT_TRUE(app->start(nullptr));
    ASSERT_TRUE(app->create_window(framework::WindowOptions{.label = "main"}));
    auto window = app->window("main");
    auto state = window->snapshot();
    state.visible = true;
    window->set_state(state);
    // No clock is passed, so the real one is used, with a short debounce to keep the test quick.
    // The saver is declared after the window and therefore ends before it.
    WindowStateSaver saver(dir / "desktop-window-state.json", 20ms);
    // The window itself was never moved to this place, so the saved x shows that the position is
    // taken from the event.
    saver.on_window_geometry_changed(*window, framework::Moved{{77, 88}});
    ASSERT_TRUE(eventually([&] { return std::filesystem::exists(dir / "desktop-window-state.json"); }));
    EXPECT_EQ(parse_window_state(read_text(dir / "desktop-window-state.json"))->x, 77);
}

// --------------------------------------------------------------- restoring

struct RestoreCase {
    char const* name;
    char const* file; // none: no file
    // The monitor that shares the most area with the saved window is chosen, and on a tie the
    // later one in this list.
    std::vector<Monitor> monitors;
    // The value restore_window_state() returns. It can be true even without a placement: when the
    // monitor is gone, the saved position is dropped but the flag is kept.
    bool maximized;
    // Expected placement; none means the default 1280 x 800 centred.
    std::optional<WindowState> placed;
};

class WindowStateRestore : public WindowStateTest, public ::testing::WithParamInterface<RestoreCase> {};

TEST_P(WindowStateRestore, PlacesTheHiddenWindow)
{
    auto const& c = GetParam();
    if (c.file)
        write_text(path(), c.file);
    app->set_monitors(c.monitors);
    // Drops the calls from the setup, so the exact list compared below holds those of the restore
    // alone.
    app->clear_calls();
    EXPECT_EQ(restore_window_state(*saver, *window), c.maximized);
    auto const calls = app->calls();
    if (c.placed) {
        EXPECT_EQ(window->snapshot().position, (PhysicalPosition{c.placed->x, c.placed->y}));
        EXPECT_EQ(window->snapshot().size, (PhysicalSize{c.placed->width, c.placed->height}));
        EXPECT_EQ(saver->pending(), c.placed);
        // The restored state counts as already written, even where it was adjusted: in
        // narrow_width_grows the file says 500 and the record says 640. Restoring therefore causes
        // no write by itself.
        EXPECT_EQ(saver->last_written(), c.placed);
    } else {
        // The size is set before centring because the centred position depends on it. The size is
        // logical, so it follows the monitor's scale.
        EXPECT_EQ(calls, (std::vector<std::string>{"window(main).set_inner_size_logical 1280x800", "window(main).center"}));
        EXPECT_EQ(saver->pending(), std::nullopt);
    }
}

// The work area runs from y = 25 to 1080. A saved y of 5 is pushed down to 25, and a window 1000
// high can start no lower than 1080 - 1000 = 80.
Monitor const desktop = monitor(0, 0, 1920, 1080, 1.0, 25);

// A left edge at 1871 leaves 49 pixels on screen and is refused; 1870 leaves 50 and is pulled in
// to 1920 - 800 = 1120. Going from scale 2.0 to 1.0 halves 2000 x 1200 to 1000 x 600 but leaves
// the position unscaled. In largest_overlap_wins the window shares 220 columns with the first
// monitor and 580 with the second; in the equal case it is 400 each. Without a saved scale the
// size is kept. A zero width discards the whole file, including its maximised flag.
INSTANTIATE_TEST_SUITE_P(
    Cases, WindowStateRestore,
    ::testing::Values(
        RestoreCase{"no_file", nullptr, {desktop}, false, std::nullopt},
        RestoreCase{"broken_file", "{\"x\":", {desktop}, false, std::nullopt},
        RestoreCase{"zero_width", R"({"x":10,"y":40,"width":0,"height":600,"maximized":true})", {desktop}, false,
                    std::nullopt},
        RestoreCase{"narrow_width_grows", R"({"x":10,"y":40,"width":500,"height":600,"maximized":false})",
                    {desktop}, false, WindowState{10, 40, 640, 600, false, 1.0}},
        RestoreCase{"monitor_gone_keeps_maximized",
                    R"({"x":3000,"y":40,"width":800,"height":600,"maximized":true,"scale_factor":1.0})", {desktop},
                    true, std::nullopt},
        RestoreCase{"overlap_below_50", R"({"x":1871,"y":40,"width":800,"height":600,"maximized":false})",
                    {desktop}, false, std::nullopt},
        RestoreCase{"overlap_of_50_pulled_inside", R"({"x":1870,"y":40,"width":800,"height":600,"maximized":false})",
                    {desktop}, false, WindowState{1120, 40, 800, 600, false, 1.0}},
        RestoreCase{"retina_to_plain_halves", R"({"x":0,"y":100,"width":2000,"height":1200,"maximized":false,"scale_factor":2.0})",
                    {desktop}, false, WindowState{0, 100, 1000, 600, false, 1.0}},
        RestoreCase{"near_scale_kept", R"({"x":0,"y":100,"width":2000,"height":1000,"maximized":false,"scale_factor":1.0005})",
                    {desktop}, false, WindowState{0, 80, 1920, 1000, false, 1.0}},
        RestoreCase{"wider_than_area", R"({"x":300,"y":100,"width":2500,"height":700,"maximized":false})",
                    {desktop}, false, WindowState{0, 100, 1920, 700, false, 1.0}},
        RestoreCase{"under_the_menu_bar", R"({"x":300,"y":5,"width":800,"height":600,"maximized":false})",
                    {desktop}, false, WindowState{300, 25, 800, 600, false, 1.0}},
        RestoreCase{"unusable_monitor_scale_keeps_saved", R"({"x":0,"y":0,"width":800,"height":600,"maximized":false,"scale_factor":2.0})",
                    {monitor(0, 0, 1920, 1080, 0.0)}, false, WindowState{0, 0, 800, 600, false, 2.0}},
        RestoreCase{"largest_overlap_wins",
                    R"({"x":1700,"y":100,"width":800,"height":600,"maximized":false,"scale_factor":1.0})",
                    {desktop, monitor(1920, 0, 2560, 1440, 2.0)}, false, WindowState{1920, 100, 1600, 1200, false, 2.0}},
        RestoreCase{"equal_overlap_later_wins", R"({"x":1520,"y":100,"width":800,"height":600,"maximized":true})",
                    {desktop, monitor(1920, 0, 1920, 1080, 1.5)}, true, WindowState{1920, 100, 800, 600, true, 1.5}}),
    [](auto const& info) { return std::string(info.param.name); });

TEST_F(WindowStateTest, UnreadableMonitorsMeanDefaultPlacementButKeepMaximized)
{
    write_text(path(), R"({"x":10,"y":40,"width":800,"height":600,"maximized":true})");
    app->fail("window.available_monitors");
    // The file was read and only the placement failed, so the flag survives while the saved 800 x
    // 600 gives way to the default size.
    EXPECT_TRUE(restore_window_state(*saver, *window));
    EXPECT_EQ(window->snapshot().size, (PhysicalSize{1280, 800}));
}

TEST_F(WindowStateTest, TheRestoredStateIsNotWrittenBackUntilItChanges)
{
    write_text(path(), R"({"x":10,"y":40,"width":800,"height":600,"maximized":false,"scale_factor":1.0})");
    app->set_monitors({desktop});
    ASSERT_FALSE(restore_window_state(*saver, *window));
    std::filesystem::remove(path());
    // Repeats the restored geometry, as a window may do after being placed. It equals the last
    // written state, so nothing is scheduled, and the removed file would reappear if the flush
    // wrote anything.
    saver->on_window_geometry_changed(*window, framework::Moved{{10, 40}});
    saver->flush();
    EXPECT_FALSE(written());
}

} // namespace
} // namespace tessoric
