// The tray on the headless backend: how it is built, its status line and
// badge, its icon size, its menu and icon events, and the one-time hint.

#include <ostream>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include "support/case_names.h"
#include "unit/tray/tray_fixture.h"

namespace traytest {
namespace {

using framework::MenuItem;
using framework::TrayIconEvent;

// Keeps the recorded calls whose text begins with "tray.", in their original order. Tests call
// clear_calls() first, so an empty result shows that the step under test left the platform icon
// and menu alone, and the size counts the tray operations it made.
std::vector<std::string> tray_calls(HeadlessApp& app)
{
    std::vector<std::string> out;
    for (auto const& call : app.calls()) {
        if (call.starts_with("tray."))
            out.push_back(call);
    }
    return out;
}

// Pixels are stored row by row with four bytes each, so (13, 13) in a 16-pixel-wide image starts
// at byte (13 * 16 + 13) * 4 = 884. The coordinates must lie inside the image because nothing
// checks them here. Returning ints makes a failed comparison print numbers instead of characters.
std::array<int, 4> pixel(framework::Image const& image, std::uint32_t x, std::uint32_t y)
{
    auto const* px = &image.rgba[(std::size_t(y) * image.width + x) * 4];
    return {px[0], px[1], px[2], px[3]};
}

// ------------------------------------------------------------------ building

TEST(TrayBuild, MenuFollowsTheStoredCloseBehaviour)
{
    TrayShell shell({.stored_behavior = CloseBehavior::Tray});
    ASSERT_TRUE(shell.tray->has_tray());
    auto const menu = shell.platform_tray()->menu();
    struct Expected {
        MenuItem::Kind kind;
        char const* id;
        char const* text;
        bool enabled;
        bool checked;
    };
    // The rows stand in menu order. Of the three close items just the one matching the stored Tray
    // behaviour is checked, and the status row is disabled because it is a label rather than a
    // command.
    std::vector<Expected> const expected{
        {MenuItem::Kind::Normal, "tray-status", "Tessoric · 空闲", false, false},
        {MenuItem::Kind::Normal, "tray-toggle-window", "显示 / 隐藏窗口", true, false},
        {MenuItem::Kind::Check, "tray-always-on-top", "窗口置顶", true, false},
        {MenuItem::Kind::Check, "tray-close-ask", "关闭时询问", true, false},
        {MenuItem::Kind::Check, "tray-close-to-tray", "关闭时最小化到托盘", true, true},
        {MenuItem::Kind::Check, "tray-close-quit", "关闭时直接退出", true, false},
        {MenuItem::Kind::Separator, "", "", true, false},
        {MenuItem::Kind::Normal, "tray-quit", "退出 Tessoric", true, false},
    };
    // This has to stop the test on a mismatch: the loop runs to the menu's size and would read
    // past the end of the expected rows if the menu were longer.
    ASSERT_EQ(menu.size(), expected.size());
    for (std::size_t i = 0; i < menu.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(menu[i].kind, expected[i].kind);
        // For a separator the kind alone matters; the other columns of its row are fillers.
        if (menu[i].kind == MenuItem::Kind::Separator)
            continue;
        EXPECT_EQ(menu[i].id, expected[i].id);
        EXPECT_EQ(menu[i].text, expected[i].text);
        EXPECT_EQ(menu[i].enabled, expected[i].enabled);
        EXPECT_EQ(menu[i].checked, expected[i].checked);
    }
    EXPECT_EQ(shell.platform_tray()->tooltip(), "Tessoric");
    EXPECT_EQ(shell.platform_tray()->icon().width, 16u);
    EXPECT_FALSE(shell.tray->pinned());
    EXPECT_FALSE(shell.tray->hint_shown());
    EXPECT_EQ(shell.tray->hint_marker_path(), shell.marker());
}

TEST(TrayBuild, IconSizeComesFromThePrimaryScaleAndAMarkerCountsAsShown)
{
    // Scale 2.0 doubles the 16-pixel icon of the default shell to 32. The marker is there from the
    // start, so the hint counts as shown before the window has ever been hidden.
    TrayShell shell({.marker_present = true, .scale = 2.0});
    EXPECT_EQ(shell.platform_tray()->icon().width, 32u);
    EXPECT_TRUE(shell.tray->hint_shown());
}

TEST(TrayBuild, AFailedTrayLeavesTheShellWithoutOneAndClosingQuits)
{
    TrayShell shell({.tray_fails = true, .stored_behavior = CloseBehavior::Tray});
    EXPECT_FALSE(shell.tray->has_tray());
    shell.reveal_main();
    shell.bind();
    shell.window_close->handle_close_request(*shell.app);
    // Tray is the stored behaviour, but without an icon the window is not hidden there: the close
    // request falls through to quitting.
    EXPECT_TRUE(shell.quitting->load());
    // Operations that need the icon do nothing.
    shell.app->clear_calls();
    // These arguments all ask for a real change: running helpers instead of idle, twice the scale,
    // and Quit instead of the stored Tray. The empty call list below therefore comes from the
    // missing tray, not from values that were already in place.
    shell.tray->update_tray_status({3, 0, false, 0});
    shell.tray->refresh_tray_icon_for_scale(2.0);
    shell.tray->sync_close_behavior_checks(CloseBehavior::Quit);
    EXPECT_TRUE(tray_calls(*shell.app).empty());
}

TEST(TrayBuild, SmokeFormHasNoTrayButKeepsTheMarkerPath)
{
    TempDir dir;
    // No marker file is made in this fresh folder, yet the state reports the hint as shown, so
    // this form has no hint left to give. The path is still the given folder plus the marker's
    // name.
    auto tray = smoke_tray_state(dir.path());
    EXPECT_FALSE(tray->has_tray());
    EXPECT_TRUE(tray->hint_shown());
    EXPECT_EQ(tray->hint_marker_path(), dir / "desktop-tray-hint-shown");
}

// ------------------------------------------------------- status and the icon

TEST(TrayStatusUpdate, SetsTextTooltipAndBadgeOnceForTheSameMetrics)
{
    TrayShell shell;
    // The first metric, 2, is the number in both texts; the 5 appears in neither. The menu row
    // joins its parts with a middle dot and the tooltip with a dash, and the tooltip drops to the
    // bare name when idle.
    shell.tray->update_tray_status({2, 5, false, 0});
    auto const menu = shell.platform_tray()->menu();
    EXPECT_EQ(menu[0].text, "Tessoric · 2 个助手运行中");
    EXPECT_EQ(shell.platform_tray()->tooltip(), "Tessoric — 2 个助手运行中");
    framework::Image const icon = shell.platform_tray()->icon();
    ASSERT_EQ(icon.width, 16u);
    // In a 16-pixel icon (13, 13) falls inside the badge near the last row and column. Running
    // helpers give this green, while pending items give the amber checked in the tests below.
    EXPECT_EQ(pixel(icon, 13, 13), (std::array<int, 4>{16, 185, 129, 255}));

    shell.app->clear_calls();
    shell.tray->update_tray_status({2, 5, false, 0});
    // Metrics equal to the ones already applied must cause no platform calls at all.
    EXPECT_TRUE(tray_calls(*shell.app).empty());

    // Back to idle: the unbadged icon and the idle texts.
    shell.tray->update_tray_status({});
    EXPECT_EQ(shell.platform_tray()->menu()[0].text, "Tessoric · 空闲");
    EXPECT_EQ(shell.platform_tray()->tooltip(), "Tessoric");
    // Comparing the whole buffer with a freshly made plain icon shows that no badge pixel was left
    // behind.
    EXPECT_EQ(shell.platform_tray()->icon().rgba, tray_icon_image(16).rgba);
}

TEST(TrayStatusUpdate, FailedChangesAreRetriedNextTime)
{
    TrayShell shell;
    // Two of the three parts of an update are made to fail, which shows that the tooltip does not
    // depend on the other two.
    shell.app->fail("tray.set_icon");
    shell.app->fail("tray.set_item_text");
    shell.tray->update_tray_status({0, 0, true, 0});
    // The tooltip is set even when the item's text failed.
    EXPECT_EQ(shell.platform_tray()->tooltip(), "Tessoric — 1 项待处理");
    shell.app->heal("tray.set_icon");
    shell.app->heal("tray.set_item_text");

    shell.app->clear_calls();
    shell.tray->update_tray_status({0, 0, true, 0});
    EXPECT_EQ(shell.platform_tray()->menu()[0].text, "Tessoric · 1 项待处理");
    EXPECT_EQ(pixel(shell.platform_tray()->icon(), 13, 13), (std::array<int, 4>{217, 119, 6, 255}));
    // The metrics are the same as before, so a full cache hit would give zero calls. After a
    // failure the whole set is sent again, including the tooltip that had already succeeded.
    EXPECT_EQ(tray_calls(*shell.app).size(), 3u); // icon, text, tooltip
}

TEST(TrayScale, ChangesTheIconSizeAndKeepsTheBadge)
{
    TrayShell shell;
    shell.tray->update_tray_status({0, 0, false, 2}); // amber
    shell.tray->refresh_tray_icon_for_scale(2.0);
    framework::Image const icon = shell.platform_tray()->icon();
    ASSERT_EQ(icon.width, 32u);
    // The point (13, 13) of the small icon doubles to (26, 26) here. The badge is there without a
    // new status update, so the size change has to redraw it from the remembered status.
    EXPECT_EQ(pixel(icon, 26, 26), (std::array<int, 4>{217, 119, 6, 255}));

    shell.app->clear_calls();
    // 16 * 2.2 would be 35.2, but the chosen size stays at 32, so there is no new icon to send.
    shell.tray->refresh_tray_icon_for_scale(2.2); // still 32 pixels
    EXPECT_TRUE(tray_calls(*shell.app).empty());

    // A failed change keeps the old base: the next request tries again.
    shell.app->fail("tray.set_icon");
    // If the new size were remembered in spite of the failure, the second request for 1.0 would
    // look like no change and the icon would stay at 32 pixels.
    shell.tray->refresh_tray_icon_for_scale(1.0);
    shell.app->heal("tray.set_icon");
    shell.tray->refresh_tray_icon_for_scale(1.0);
    EXPECT_EQ(shell.platform_tray()->icon().width, 16u);
    // The badge of the new size is drawn on the unbadged base.
    shell.tray->update_tray_status({});
    EXPECT_EQ(shell.platform_tray()->icon().rgba, tray_icon_image(16).rgba);
}

// -------------------------------------------------------------- menu events

struct CloseItemCase {
    char const* id;
    CloseBehavior behavior;
};

// Failure lines name the case instead of dumping its bytes.
void PrintTo(CloseItemCase const& c, std::ostream* os) { *os << c.id; }

// GoogleTest builds a new fixture and shell for each menu item, so no stored preference carries
// over from one case to the next.
class TrayCloseItem : public ::testing::TestWithParam<CloseItemCase> {};

TEST_P(TrayCloseItem, StoresTheBehaviourChecksItAndWithdrawsAnOpenRequest)
{
    // The shell starts with a behaviour other than the one to be chosen, so the check mark has to
    // move. For the Tray and Quit items that start is Ask, which also lets a close request be
    // opened. The Ask item starts from Quit, where a close request would quit instead of asking,
    // so that case skips it.
    TrayShell shell({.stored_behavior = GetParam().behavior == CloseBehavior::Ask ? CloseBehavior::Quit
                                                                                   : CloseBehavior::Ask});
    shell.reveal_main();
    shell.bind();
    if (GetParam().behavior != CloseBehavior::Ask) {
        shell.window_close->handle_close_request(*shell.app); // asks the page
        ASSERT_TRUE(shell.window_close->pending_close());
    }
    // The id is copied before the item is chosen, because choosing clears the pending request and
    // it could not be read afterwards. It stays empty in the Ask case, which then skips the
    // cancellation check at the end.
    std::string const open_id =
        shell.window_close->pending_close() ? shell.window_close->pending_close()->request_id : "";

    shell.choose(GetParam().id);

    auto const snapshot = shell.close_preferences->snapshot();
    EXPECT_EQ(snapshot.behavior, GetParam().behavior);
    // Picking an item marks the preference as explicit, which tells a user's choice apart from a
    // default.
    EXPECT_TRUE(snapshot.is_explicit);
    EXPECT_EQ(shell.checked("tray-close-ask"), GetParam().behavior == CloseBehavior::Ask);
    EXPECT_EQ(shell.checked("tray-close-to-tray"), GetParam().behavior == CloseBehavior::Tray);
    EXPECT_EQ(shell.checked("tray-close-quit"), GetParam().behavior == CloseBehavior::Quit);
    auto const prefs = shell.events("desktop:prefs-changed");
    ASSERT_EQ(prefs.size(), 1u);
    // The text is compared whole, so key order counts, and the revision must be that of the
    // snapshot taken after the choice.
    EXPECT_EQ(prefs[0].payload.dump(), R"({"closeBehavior":")" + std::string(close_behavior_text(GetParam().behavior)) +
                                           R"(","revision":)" + std::to_string(snapshot.revision) + "}");
    EXPECT_FALSE(shell.window_close->pending_close());
    if (!open_id.empty()) {
        auto const cancelled = shell.events("desktop:close-cancelled");
        ASSERT_EQ(cancelled.size(), 1u);
        // The page gets back the id it was asked with, so it can tell which of its close questions
        // no longer needs an answer.
        EXPECT_EQ(cancelled[0].payload.dump(), R"({"requestId":")" + open_id + "\"}");
    }
}

// The ids contain hyphens, which GoogleTest does not accept in test names, so they go through
// case_name first.
INSTANTIATE_TEST_SUITE_P(Items, TrayCloseItem,
                         ::testing::Values(CloseItemCase{"tray-close-ask", CloseBehavior::Ask},
                                           CloseItemCase{"tray-close-to-tray", CloseBehavior::Tray},
                                           CloseItemCase{"tray-close-quit", CloseBehavior::Quit}),
                         [](auto const& info) { return test::case_name(info.param.id); });

TEST(TrayMenu, AFailedSaveKeepsTheStoredBehaviourChecked)
{
    TrayShell shell({.stored_behavior = CloseBehavior::Tray});
    // The preference file cannot be replaced: a directory stands in its way.
    std::filesystem::path const file = shell.dir / std::string(close_preference_file_name);
    std::filesystem::remove(file);
    // The stored preference has to be removed before a directory can take its name. The child
    // keeps that directory from being empty, so a plain delete cannot clear the way either.
    std::filesystem::create_directories(file / "child");

    ::testing::internal::CaptureStderr();
    // Output is captured around this one click, so the line count below covers what the failed
    // save printed and nothing from the shell's start.
    shell.choose("tray-close-quit");
    std::string const errors = ::testing::internal::GetCapturedStderr();

    EXPECT_TRUE(errors.starts_with("Tessoric Desktop: could not save close preference: ")) << errors;
    EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 1);
    EXPECT_EQ(shell.close_preferences->snapshot().behavior, CloseBehavior::Tray);
    EXPECT_EQ(shell.checked("tray-close-quit"), false);
    // The checks follow the stored value and not the click, so the menu keeps agreeing with what
    // closing the window will do.
    EXPECT_EQ(shell.checked("tray-close-to-tray"), true);
    auto const prefs = shell.events("desktop:prefs-changed");
    // The event is sent even though the save failed, and it carries the kept value.
    ASSERT_EQ(prefs.size(), 1u);
    EXPECT_EQ(prefs[0].payload["closeBehavior"], "tray");
}

TEST(TrayMenu, AlwaysOnTopFollowsTheToggledCheck)
{
    TrayShell shell;
    shell.choose("tray-always-on-top");
    EXPECT_TRUE(shell.tray->pinned());
    // One click must bring three places into line: the tray's own record, the shared flag and the
    // window itself.
    EXPECT_TRUE(shell.state->always_on_top.load());
    EXPECT_TRUE(shell.main()->snapshot().always_on_top);
    shell.choose("tray-always-on-top");
    EXPECT_FALSE(shell.main()->snapshot().always_on_top);
    auto const prefs = shell.events("desktop:prefs-changed");
    ASSERT_EQ(prefs.size(), 2u);
    EXPECT_EQ(prefs[0].payload.dump(), R"({"alwaysOnTop":true})");
    EXPECT_EQ(prefs[1].payload.dump(), R"({"alwaysOnTop":false})");

    // An unreadable check state: the opposite of the remembered one.
    shell.app->fail("tray.is_item_checked");
    shell.choose("tray-always-on-top");
    // Two clicks have left the remembered state off, so its opposite is on.
    EXPECT_TRUE(shell.tray->pinned());
    EXPECT_TRUE(shell.main()->snapshot().always_on_top);
}

TEST(TrayMenu, PagePinPreferenceMovesTheCheck)
{
    TrayShell shell;
    // This is the other direction: the page changes the setting through a command, and the tray's
    // record and check mark must follow. The wait runs the app until the command has been
    // answered.
    ASSERT_TRUE(shell.app->invoke("desktop_set_window_prefs", {{"alwaysOnTop", true}}).wait(*shell.app));
    EXPECT_TRUE(shell.tray->pinned());
    EXPECT_EQ(shell.checked("tray-always-on-top"), true);
}

struct ToggleCase {
    char const* name;
    bool visible;
    bool minimized;
    bool service_bound;
    bool visible_after;
};

void PrintTo(ToggleCase const& c, std::ostream* os) { *os << c.name; }

class TrayToggleWindow : public ::testing::TestWithParam<ToggleCase> {};

// The item hides a window that is visible, not minimised and has a service bound. In the other
// cases it reveals the window, which also undoes minimising.
TEST_P(TrayToggleWindow, HidesOnlyWhatTheShellCanBringBack)
{
    TrayShell shell;
    shell.reveal_main();
    auto window = shell.main();
    auto state = window->snapshot();
    state.visible = GetParam().visible;
    state.minimized = GetParam().minimized;
    // The window is first revealed in the normal way and then given the case's flags directly, so
    // the shell already counts it as revealed whatever the flags say.
    window->set_state(state);
    if (GetParam().service_bound)
        shell.bind();

    shell.choose("tray-toggle-window");

    EXPECT_EQ(window->snapshot().visible, GetParam().visible_after);
    EXPECT_FALSE(window->snapshot().minimized);
    EXPECT_TRUE(shell.app->notifications().empty()); // a plain hide never shows the hint
}

// Each row after the first changes one input of the first, so together they show that every one of
// the three conditions is needed for hiding.
INSTANTIATE_TEST_SUITE_P(
    States, TrayToggleWindow,
    ::testing::Values(ToggleCase{"visible_bound_hides", true, false, true, false},
                      ToggleCase{"visible_before_any_service_reveals", true, false, false, true},
                      ToggleCase{"hidden_reveals", false, false, true, true},
                      ToggleCase{"minimised_reveals", true, true, true, true}),
    [](auto const& info) { return std::string(info.param.name); });

TEST(TrayMenu, QuitBeginsQuittingAndLaterItemsAreIgnored)
{
    TrayShell shell;
    shell.reveal_main();
    shell.choose("tray-quit");
    EXPECT_TRUE(shell.quitting->load());
    EXPECT_FALSE(shell.main()->snapshot().visible);
    // Quitting sets the flag, hides the window and asks for the stop, and the handlers of later
    // clicks go by that state: below, neither the preference nor the pin moves.
    EXPECT_TRUE(shell.stop_requested->load());

    shell.choose("tray-close-quit");
    shell.choose("tray-always-on-top");
    EXPECT_FALSE(shell.close_preferences->snapshot().is_explicit);
    EXPECT_FALSE(shell.tray->pinned());
}

// -------------------------------------------------------------- icon events

struct IconEventCase {
    char const* name;
    TrayIconEvent event;
    bool reveals;
};

void PrintTo(IconEventCase const& c, std::ostream* os) { *os << c.name; }

class TrayIconClick : public ::testing::TestWithParam<IconEventCase> {};

// The window is revealed first because a click does nothing before the first reveal. It is then
// hidden again, so if it is visible at the end the click did it.
TEST_P(TrayIconClick, RevealsOnReleasedLeftClicksAndDoubleClicks)
{
    TrayShell shell;
    shell.reveal_main();
    (void)shell.main()->hide();
    shell.platform_tray()->play_icon(GetParam().event);
    // The click's work is queued, so it has to run before the window is looked at.
    shell.app->drain();
    EXPECT_EQ(shell.main()->snapshot().visible, GetParam().reveals);
}

using Kind = TrayIconEvent::Kind;
using Button = TrayIconEvent::Button;
using State = TrayIconEvent::ButtonState;

// Press and release arrive as separate events, and acting on the release alone makes one click
// count once. A double click is accepted with its button down, but still just for the left button.
INSTANTIATE_TEST_SUITE_P(
    Events, TrayIconClick,
    ::testing::Values(IconEventCase{"left_up", {Kind::Click, Button::Left, State::Up}, true},
                      IconEventCase{"left_down", {Kind::Click, Button::Left, State::Down}, false},
                      IconEventCase{"right_up", {Kind::Click, Button::Right, State::Up}, false},
                      IconEventCase{"left_double", {Kind::DoubleClick, Button::Left, State::Down}, true},
                      IconEventCase{"middle_double", {Kind::DoubleClick, Button::Middle, State::Up}, false}),
    [](auto const& info) { return std::string(info.param.name); });

// This is the same event that reveals the window in the left_up case; the missing reveal_main() is
// the whole difference. The parameterised cases run under the Events/ prefix, so the shared suite
// name does not clash.
TEST(TrayIconClick, DoesNotRevealBeforeTheFirstReveal)
{
    TrayShell shell;
    shell.platform_tray()->play_icon({Kind::Click, Button::Left, State::Up});
    shell.app->drain();
    EXPECT_FALSE(shell.main()->snapshot().visible);
}

// ----------------------------------------------------------------- the hint

TEST(TrayHint, IsShownOnceAndLeavesTheMarker)
{
    TrayShell shell({.stored_behavior = CloseBehavior::Tray});
    shell.reveal_main();
    shell.bind();
    // With Tray stored, the close request hides the window and leaves the quitting flag alone.
    // This first hide is what shows the hint.
    shell.window_close->handle_close_request(*shell.app);
    EXPECT_FALSE(shell.main()->snapshot().visible);
    EXPECT_FALSE(shell.quitting->load());

    auto const shown = shell.app->notifications();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].id, 0x54455353);
    EXPECT_EQ(shown[0].title, "Tessoric");
    EXPECT_EQ(shown[0].body, "Tessoric 已最小化到菜单栏，点击通知或程序坞图标可恢复窗口。");
    EXPECT_EQ(shown[0].extra.dump(), R"({"tessoric":{"kind":"tray_hint"}})");
    EXPECT_EQ(read_text(shell.marker()), "1\n");
    struct stat info{};
    ASSERT_EQ(::stat(shell.marker().c_str(), &info), 0);
    // The process mask can be read only by replacing it, so it is set to zero and put back at
    // once. With a mask of 022, for example, the marker must have mode 0644.
    mode_t const mask = ::umask(0);
    ::umask(mask);
    EXPECT_EQ(info.st_mode & 0777, 0666 & ~mask);

    // Deleting the marker while the shell runs does not bring the hint back.
    std::filesystem::remove(shell.marker());
    shell.reveal_main();
    shell.window_close->handle_close_request(*shell.app);
    // The count is still one after a second hide, so the running shell goes by its own memory and
    // not by the file, and it does not write the marker again.
    EXPECT_EQ(shell.app->notifications().size(), 1u);
    EXPECT_FALSE(std::filesystem::exists(shell.marker()));
}

struct HintCase {
    char const* name;
    bool marker_present;
    bool marker_blocked; // the marker cannot be created
};

void PrintTo(HintCase const& c, std::ostream* os) { *os << c.name; }

class TrayHintSkipped : public ::testing::TestWithParam<HintCase> {};

TEST_P(TrayHintSkipped, HidesWithoutANotification)
{
    TrayShell shell({.marker_present = GetParam().marker_present});
    // The link is made after the shell has started, so the shell has not counted the hint as
    // shown. It points into a folder that does not exist, which makes creating the marker fail.
    if (GetParam().marker_blocked) {
        // A dangling link: the marker does not exist, yet cannot be created.
        std::filesystem::create_symlink(shell.dir / "missing" / "marker", shell.marker());
        ASSERT_FALSE(tray_hint_marker_exists(shell.marker()));
    }
    shell.reveal_main();
    shell.tray->hide_to_tray(*shell.app, *shell.main());
    EXPECT_FALSE(shell.main()->snapshot().visible);
    EXPECT_TRUE(shell.app->notifications().empty());
    // In the blocked case this turns true through the failed attempt. Without a marker the hint
    // would come back at each start, so it is withheld and not tried again in this run.
    EXPECT_TRUE(shell.tray->hint_shown());
}

INSTANTIATE_TEST_SUITE_P(Markers, TrayHintSkipped,
                         ::testing::Values(HintCase{"marker_present_at_start", true, false},
                                           HintCase{"marker_cannot_be_created", false, true}),
                         [](auto const& info) { return std::string(info.param.name); });

} // namespace
} // namespace traytest
