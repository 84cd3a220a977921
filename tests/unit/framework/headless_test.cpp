/*
 * Runs the headless application from test code, which plays the page, the system and the user in
 * turn. A command enters through invoke or invoke_as, passes the layer's own checks, and is
 * answered either by a built-in plugin command or by the registered handler; wait then hands back
 * the reply. Work posted from another thread runs when the main thread pumps with drain, so a test
 * has to drain before it looks at the effects. What happened is read from recorded state such as
 * emitted events, window snapshots, open dialogs and the exit flag. The last parts check origin
 * matching and program launching, which need no app.
 */
#include "framework/headless/headless.h"
#include "framework/link_opener.h"

#include <ostream>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace tessoric::framework;
using tessoric::framework::headless::HeadlessApp;

namespace {

constexpr char const* app_page = "tessoric://localhost/index.html";

// A started app with one window labelled "main". The command handler captures this, so a Harness
// has to stay where it was built; a copy would leave the handler filling the first object's list.
struct Harness {
    std::shared_ptr<HeadlessApp> app = HeadlessApp::create();
    // Copies of the calls the handler claimed, in arrival order. Framework commands and refused
    // calls leave no entry here.
    std::vector<Invocation> seen;

    Harness()
    {
        // The predicate is the list of framework commands the page is granted.
        // "plugin:window|set_title" is left out on purpose of the table below, where it has to be
        // refused although the caller is the right one.
        app->set_page_source(PageSource{
            nullptr, "default-src 'none'", [](std::string_view c) {
                return c == "plugin:event|listen" || c == "plugin:event|unlisten" || c == "plugin:window|minimize" ||
                       c == "plugin:window|toggle_maximize" || c == "plugin:window|start_resize_dragging";
            }});
        app->set_command_handler([this](Invocation& call) {
            // Returning false leaves the call unclaimed, and it then ends as "not found". The
            // prefix test is case-sensitive, so "Desktop_bootstrap_state" takes this way out.
            if (!call.command.starts_with("desktop_")) {
                return false;
            }
            // Recorded before the answer goes out, so a test that holds the reply can already read
            // the entry.
            seen.push_back(call);
            call.responder.resolve(Json{{"label", call.caller.webview_label}, {"origin", call.caller.origin_url}});
            return true;
        });
        // The window is made during setup, so it exists once start returns and tests can ask for
        // "main" straight away. A failed creation becomes the setup error.
        app->set_setup([](App& a) -> Status {
            auto window = a.create_window(WindowOptions{.label = "main"});
            if (!window) {
                return std::unexpected(window.error());
            }
            return {};
        });
        // EXPECT and not ASSERT, because a fatal assertion returns from its function with a
        // statement that a constructor does not allow.
        EXPECT_TRUE(app->start(nullptr));
    }
};

} // namespace

TEST(HeadlessApp, ManagingOneTypeTwiceIsAProgrammingError)
{
    auto app = HeadlessApp::create();
    // Asking for a type nobody has managed yields null, not an exception.
    EXPECT_EQ(app->state<int>(), nullptr);
    app->manage(std::make_shared<int>(7));
    EXPECT_EQ(*app->state<int>(), 7);
    // State is keyed by type, so a second int is refused by throwing, and the first value 7 has to
    // survive the attempt.
    EXPECT_THROW(app->manage(std::make_shared<int>(8)), std::logic_error);
    EXPECT_EQ(*app->state<int>(), 7);
    app->manage(std::make_shared<std::string>("other type")); // a different type is fine
}

// One caller, one command and what should come of it. The two outcome fields are independent: a
// granted framework command has reaches_handler false and no refusal, because the framework
// answers it itself.
struct CallerCase {
    char const* name;
    Caller caller;
    char const* command;
    bool reaches_handler;
    std::optional<std::string> refusal; // substring of the rejection
};

// Failure lines name the case instead of dumping its bytes.
void PrintTo(CallerCase const& c, std::ostream* os) { *os << c.name; }

class PageCallerTest : public ::testing::TestWithParam<CallerCase> {};

TEST_P(PageCallerTest, TheLayerRefusesWhatTheCallerMayNotDo)
{
    Harness h;
    auto const& c = GetParam();
    // The payload is the same for each case. It holds what "plugin:event|listen" needs, an event
    // name and a handler number, while the harness's own handler ignores it.
    auto reply = h.app->invoke_as(c.caller, c.command, Json{{"event", "desktop:connection"}, {"handler", 3}})
                     .wait(*h.app);
    // There are two layers here: the outer value says that an answer came at all, the inner one
    // whether the call was resolved or rejected. A refusal is therefore still an answer.
    ASSERT_TRUE(reply.has_value());
    EXPECT_EQ(h.seen.size(), c.reaches_handler ? 1u : 0u);
    if (c.refusal) {
        ASSERT_FALSE(reply->has_value()) << reply->value().dump();
        EXPECT_NE(reply->error().find(*c.refusal), std::string::npos) << reply->error();
    } else {
        EXPECT_TRUE(reply->has_value()) << reply->error();
    }
    if (c.reaches_handler) {
        // The handler sees exactly who called.
        EXPECT_EQ(h.seen[0].caller.webview_label, c.caller.webview_label);
        EXPECT_EQ(h.seen[0].caller.origin_url, c.caller.origin_url);
    }
}

// The callers differ in label, origin and top-frame flag. Sub-frames are refused for both kinds of
// command, while label and origin are checked by this layer for "plugin:" commands only. An origin
// that differs just by port 8080 already counts as foreign.
INSTANTIATE_TEST_SUITE_P(
    Callers, PageCallerTest,
    ::testing::Values(
        CallerCase{"app_command_top_frame", {"main", app_page, true}, "desktop_bootstrap_state", true, {}},
        CallerCase{"app_command_sub_frame", {"main", app_page, false}, "desktop_bootstrap_state", false,
                   "sub-frames"},
        // Label and origin of app commands are the command guard's business.
        CallerCase{"app_command_other_label", {"other", app_page, true}, "desktop_bootstrap_state", true, {}},
        CallerCase{"app_command_other_origin", {"main", "http://127.0.0.1:4000/", true}, "desktop_bootstrap_state",
                   true, {}},
        CallerCase{"unknown_command", {"main", app_page, true}, "Desktop_bootstrap_state", false, "not found"},
        CallerCase{"granted_framework_command", {"main", app_page, true}, "plugin:event|listen", false, {}},
        CallerCase{"framework_command_sub_frame", {"main", app_page, false}, "plugin:event|listen", false,
                   "sub-frames"},
        CallerCase{"framework_command_other_label", {"second", app_page, true}, "plugin:event|listen", false,
                   "not allowed"},
        CallerCase{"framework_command_other_origin", {"main", "http://127.0.0.1:4000/#token=x", true},
                   "plugin:event|listen", false, "not allowed"},
        CallerCase{"framework_command_app_origin_with_port", {"main", "tessoric://localhost:8080/", true},
                   "plugin:event|listen", false, "not allowed"},
        CallerCase{"framework_command_not_granted", {"main", app_page, true}, "plugin:window|set_title", false,
                   "not allowed"}),
    [](auto const& info) { return std::string(info.param.name); });

TEST(HeadlessApp, EmittedEventsReachListenersOfTheCurrentDocumentOnly)
{
    Harness h;
    // Registers a page-side handler number for an event. The resolved value is the id that
    // unlisten needs later.
    auto listen = [&](char const* event, int handler) {
        return h.app->invoke("plugin:event|listen", Json{{"event", event}, {"handler", handler}}).wait(*h.app);
    };
    auto first = listen("desktop:connection", 1);
    ASSERT_TRUE(first && first->has_value());
    ASSERT_TRUE(listen("desktop:connection", 2)->has_value());

    ASSERT_TRUE(h.app->emit("main", "desktop:connection", Json{{"state", "connecting"}}));
    // The count belongs to this one emit: two registrations for the event, so 2.
    EXPECT_EQ(h.app->emitted().back().listeners, 2u);

    // Unlisten takes the id returned by the first listen, not the handler number. Only that
    // registration goes, which leaves handler 2 and a count of 1.
    auto unlisten = h.app->invoke("plugin:event|unlisten",
                                  Json{{"event", "desktop:connection"}, {"eventId", first->value()}})
                        .wait(*h.app);
    ASSERT_TRUE(unlisten && unlisten->has_value());
    ASSERT_TRUE(h.app->emit("main", "desktop:connection", Json::object()));
    EXPECT_EQ(h.app->emitted().back().listeners, 1u);

    // A reload is a new document: its listeners start from nothing.
    ASSERT_TRUE(h.app->headless_webview("main")->play_navigation(app_page));
    // Emitting to a page without listeners still succeeds; it is recorded with a count of 0.
    ASSERT_TRUE(h.app->emit("main", "desktop:connection", Json::object()));
    EXPECT_EQ(h.app->emitted().back().listeners, 0u);

    // Refused because of the space in the name, in contrast to the emit above, which merely had no
    // listeners.
    EXPECT_FALSE(h.app->emit("main", "desktop:bad name", Json::object()));
}

TEST(HeadlessApp, FrameworkWindowCommandsActOnTheCallersWindow)
{
    Harness h;
    auto window = h.app->window("main");
    // The command flips the current state, so the first call maximizes and the second restores.
    EXPECT_TRUE(h.app->invoke("plugin:window|toggle_maximize", Json{{"label", "main"}}).wait(*h.app)->has_value());
    EXPECT_TRUE(window->snapshot().maximized);
    EXPECT_TRUE(h.app->invoke("plugin:window|toggle_maximize", Json{{"label", "main"}}).wait(*h.app)->has_value());
    EXPECT_FALSE(window->snapshot().maximized);

    // The harness has no window called "second". The call is rejected, and the minimized check at
    // the end shows that it did not fall back to the caller's own window.
    auto other = h.app->invoke("plugin:window|minimize", Json{{"label", "second"}}).wait(*h.app);
    EXPECT_FALSE(other->has_value());
    // Command and label are both acceptable here, so the rejection comes from the value: "Up" is
    // not a direction the command takes.
    auto bad = h.app->invoke("plugin:window|start_resize_dragging", Json{{"label", "main"}, {"value", "Up"}})
                   .wait(*h.app);
    EXPECT_FALSE(bad->has_value());
    EXPECT_FALSE(window->snapshot().minimized);
}

TEST(HeadlessApp, PostedWorkRunsOnTheMainThreadInArrivalOrder)
{
    Harness h;
    std::vector<int> order;
    std::thread::id ran_on;
    std::thread worker([&] {
        EXPECT_FALSE(h.app->is_main_thread());
        ASSERT_TRUE(h.app->post([&] { order.push_back(1); }));
        ASSERT_TRUE(h.app->post([&] { order.push_back(2); }));
        // Blocks the worker until the main thread has run the closure, then carries its return
        // value back. Joining the worker before pumping would deadlock, since each thread would
        // wait for the other.
        auto answer = h.app->post_and_wait([&] {
            ran_on = std::this_thread::get_id();
            return 42;
        });
        ASSERT_TRUE(answer);
        EXPECT_EQ(*answer, 42);
    });
    // The main thread pumps until the worker's wait has been served.
    while (order.size() < 2 || ran_on == std::thread::id{}) {
        h.app->drain();
        std::this_thread::yield();
    }
    worker.join();
    EXPECT_EQ(order, (std::vector<int>{1, 2}));
    EXPECT_EQ(ran_on, std::this_thread::get_id());

    bool inline_ran = false;
    // Called on the main thread, the closure runs at once. Queueing it and waiting would block the
    // very thread that has to serve the queue.
    ASSERT_TRUE(h.app->post_and_wait([&] { inline_ran = true; }));
    EXPECT_TRUE(inline_ran);

    // Posting from the main thread still waits for its turn.
    bool posted_ran = false;
    ASSERT_TRUE(h.app->post([&] { posted_ran = true; }));
    EXPECT_FALSE(posted_ran);
    h.app->drain();
    EXPECT_TRUE(posted_ran);
}

TEST(HeadlessApp, AResponderMayAnswerLaterFromAnotherThreadAndOnlyOnce)
{
    auto app = HeadlessApp::create();
    std::optional<Responder> kept;
    // Claims each command by returning true but leaves it unanswered. The kept copy of the
    // responder is what holds the call open after the handler returns.
    app->set_command_handler([&](Invocation& call) {
        kept = call.responder;
        return true;
    });
    ASSERT_TRUE(app->start(nullptr));
    auto pending = app->invoke("desktop_pick_directory");
    EXPECT_FALSE(pending.answered());
    // The thread works on its own copy of the responder, and the join makes sure that both
    // attempts are over before the reply is read. The resolve came first, so the later reject
    // changes nothing.
    std::thread([responder = *kept] {
        responder.resolve(Json{{"path", "/tmp"}});
        responder.reject("too late");
    }).join();
    auto reply = pending.wait(*app);
    ASSERT_TRUE(reply && reply->has_value());
    EXPECT_EQ((**reply)["path"], "/tmp");

    // A call dropped without an answer is rejected rather than left hanging.
    auto dropped = app->invoke("desktop_pick_executable");
    // The second invoke replaced the kept responder with its own, so this reset lets go of the
    // last copy the test holds. The rejection is there right after it, without any pumping.
    kept.reset();
    ASSERT_TRUE(dropped.get().has_value());
    EXPECT_FALSE(dropped.get()->has_value());
}

TEST(HeadlessApp, ExitRequestsCanBePreventedAndTheFirstUnpreventedOneEndsTheLoop)
{
    auto app = HeadlessApp::create();
    std::vector<std::string> events;
    // Switched between the two exit requests, so that one callback prevents the first and lets the
    // second through.
    bool allow = false;
    ASSERT_TRUE(app->start([&](App&, RunEvent const& e) {
        switch (e.kind()) {
        case RunEvent::Kind::Ready: events.push_back("ready"); break;
        case RunEvent::Kind::ExitRequested:
            // The code is empty for a request that comes from the system and set when request_exit
            // supplied one, here 3.
            events.push_back("exit-requested " + (e.code() ? std::to_string(*e.code()) : std::string("system")));
            if (!allow) {
                e.prevent_exit();
            }
            break;
        case RunEvent::Kind::Exit: events.push_back("exit"); break;
        case RunEvent::Kind::Reopen: events.push_back("reopen"); break;
        }
    }));
    // The played event is handed back after the callback ran, so the test can read whether
    // prevent_exit was called on it.
    EXPECT_TRUE(app->play_run_event(RunEvent::Kind::ExitRequested).exit_prevented());
    EXPECT_FALSE(app->exited());

    allow = true;
    // The request comes from a foreign thread, and its effects are looked at only after the main
    // thread has drained.
    std::thread([&] { app->request_exit(3); }).join();
    app->drain();
    EXPECT_TRUE(app->exited());
    EXPECT_EQ(app->exit_code(), 3);
    // The prevented request leaves no "exit" behind it. The unprevented one is followed by exactly
    // one, which is also the last event.
    EXPECT_EQ(events, (std::vector<std::string>{"ready", "exit-requested system", "exit-requested 3", "exit"}));
    // Once the loop has ended, post returns false instead of accepting work that nobody would run.
    EXPECT_FALSE(app->post([] {}));
}

TEST(HeadlessApp, WorkLeftQueuedAtTheExitIsReleasedWithoutRunning)
{
    auto app = HeadlessApp::create();
    ASSERT_TRUE(app->start(nullptr));
    // What a dropped closure holds may itself try to post when released.
    struct PostsOnRelease {
        HeadlessApp* app;
        bool* released;
        ~PostsOnRelease()
        {
            *released = true;
            EXPECT_FALSE(app->post([] {}));
        }
    };
    bool ran = false;
    bool released = false;
    // Queued before the closure below, so drain meets the exit first. The later post is still
    // accepted because the exit has not been processed yet.
    app->request_exit(0);
    auto holder = std::shared_ptr<PostsOnRelease>(new PostsOnRelease{app.get(), &released});
    ASSERT_TRUE(app->post([&ran, holder] { ran = true; }));
    // Leaves the queued closure as the only owner. From here on, released can turn true only when
    // the queue drops that closure.
    holder.reset();
    app->drain();
    EXPECT_TRUE(app->exited());
    EXPECT_FALSE(ran);
    EXPECT_TRUE(released);
}

TEST(HeadlessApp, ASetupErrorEndsRunWithoutReadyAndCloseNeverClosesByItself)
{
    auto failing = HeadlessApp::create();
    failing->set_setup([](App&) -> Status { return std::unexpected(Error{"no home directory"}); });
    bool ready = false;
    // Capturing has to begin before run, which writes the message. The comparison below is for the
    // whole text, so any further output on stderr would fail it too.
    testing::internal::CaptureStderr();
    // A failed setup makes run return 101 instead of entering the loop, and the callback sees no
    // Ready.
    EXPECT_EQ(failing->run([&](App&, RunEvent const& e) { ready = ready || e.kind() == RunEvent::Kind::Ready; }),
              101);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Tessoric Desktop: setup failed: no home directory\n");
    EXPECT_FALSE(ready);

    Harness h;
    int close_requests = 0;
    h.app->window("main")->on_window_event([&](WindowEvent const& e) {
        close_requests += std::holds_alternative<CloseRequested>(e);
    });
    // Close succeeds by telling the window's listener that closing was requested. The listener
    // here does nothing about it, so the window is still registered afterwards.
    ASSERT_TRUE(h.app->window("main")->close());
    EXPECT_EQ(close_requests, 1);
    EXPECT_NE(h.app->get_window("main"), nullptr);
}

TEST(AppOriginUrl, OnlyTheFrameworkSchemeOnLocalhostWithoutPortOrUser)
{
    struct Case {
        char const* url;
        bool app;
    };
    // Two forms pass: the tessoric scheme with host localhost, and http or https with host
    // tessoric.localhost. Path and fragment do not matter. A port, a user part, a longer host such
    // as localhost.evil or an empty string is enough to fail.
    for (auto [url, app] : {Case{"tessoric://localhost", true}, Case{"tessoric://localhost/index.html#x", true},
                            Case{"http://tessoric.localhost/", true}, Case{"https://tessoric.localhost", true},
                            Case{"tessoric://localhost:1/", false}, Case{"tessoric://u@localhost/", false},
                            Case{"tessoric://localhost.evil/", false}, Case{"http://localhost/", false},
                            Case{"http://127.0.0.1:4000/", false}, Case{"about:blank", false}, Case{"", false}}) {
        EXPECT_EQ(is_app_origin_url(url), app) << url;
    }
}

TEST(LinkOpener, StartsProgramsWithoutAShellAndRefusesOptionLikeUrls)
{
    // The second string reaches the program as one plain argument, semicolon included; a shell
    // would have split it into a second command.
    EXPECT_TRUE(spawn_detached({"true", "; touch /nonexistent-dir/x"}));
    EXPECT_FALSE(spawn_detached({"/nonexistent/program"}));
    // A leading dash would be read as an option by the program that opens links, so such a string
    // is refused.
    EXPECT_FALSE(open_with_default_application("--help"));
}

TEST(HeadlessApp, TrayCheckItemsToggleBeforeTheHandlerAndFailuresCanBeInjected)
{
    auto app = HeadlessApp::create();
    std::vector<std::pair<std::string, bool>> seen;
    // Declared ahead of the tray because the menu handler captures it by reference. It has to be
    // assigned before the first play_menu, as the handler dereferences it.
    std::shared_ptr<Tray> tray;
    auto made = app->create_tray(TrayOptions{
        "tessoric-tray", Image{16, 16, std::vector<std::uint8_t>(16 * 16 * 4)}, "Tessoric",
        {MenuItem{MenuItem::Kind::Normal, "tray-status", "Tessoric · 空闲", false},
         MenuItem{MenuItem::Kind::Check, "tray-always-on-top", "窗口置顶"}},
        [&](std::string const& id) { seen.emplace_back(id, tray->is_item_checked("tray-always-on-top").value()); },
        nullptr});
    ASSERT_TRUE(made);
    tray = *made;
    // The handler reads the check state while it runs, so the recorded true shows that the item
    // was toggled beforehand. The click on the status item below leaves the check alone and
    // records true again.
    app->tray()->play_menu("tray-always-on-top");
    app->tray()->play_menu("tray-status");
    EXPECT_EQ(seen, (std::vector<std::pair<std::string, bool>>{{"tray-always-on-top", true}, {"tray-status", true}}));
    EXPECT_FALSE(tray->is_item_checked("tray-status")); // not a check item

    // Makes the named operation fail until heal is called. The failed call must leave the old
    // tooltip in place.
    app->fail("tray.set_tooltip");
    EXPECT_FALSE(tray->set_tooltip("Tessoric — 2 个助手运行中"));
    EXPECT_EQ(app->tray()->tooltip(), "Tessoric");
    app->heal("tray.set_tooltip");
    EXPECT_TRUE(tray->set_tooltip("Tessoric — 2 个助手运行中"));
    EXPECT_EQ(app->tray()->tooltip(), "Tessoric — 2 个助手运行中");
    EXPECT_EQ(app->calls().back(), "tray.set_tooltip Tessoric — 2 个助手运行中");
}

TEST(HeadlessApp, DialogsWaitForTheirAnswerAndNotificationsHandTheirExtraBack)
{
    auto app = HeadlessApp::create();
    ASSERT_TRUE(app->start(nullptr));
    // The outer optional tells whether the callback ran, the inner one what it was given. A
    // cancelled dialog is thus an engaged outer value around an empty inner one.
    std::optional<std::optional<std::string>> pressed;
    std::optional<std::optional<std::filesystem::path>> chosen;
    ASSERT_TRUE(app->show_message_dialog(MessageDialog{MessageLevel::Info, "关闭 Tessoric", "…",
                                                       {"最小化到托盘", "直接退出", "取消"}},
                                         [&](std::optional<std::string> b) { pressed = b; }));
    ASSERT_TRUE(app->show_file_dialog(FileDialog{FileDialog::Kind::Folder, "打开文件夹", "main"},
                                      [&](std::optional<std::filesystem::path> p) { chosen = p; }));
    ASSERT_EQ(app->open_dialogs().size(), 2u);
    EXPECT_FALSE(pressed);

    // The file dialog was opened second and is answered first, so the two kinds do not wait for
    // each other.
    EXPECT_TRUE(app->answer_file_dialog(std::nullopt));
    EXPECT_TRUE(app->answer_message_dialog("直接退出"));
    // The text is one of the dialog's own buttons, so the refusal is due to the dialog being gone
    // and not to an unknown answer.
    EXPECT_FALSE(app->answer_message_dialog("取消")); // nothing open any more
    EXPECT_EQ(pressed, std::optional<std::optional<std::string>>("直接退出"));
    ASSERT_TRUE(chosen.has_value());
    EXPECT_FALSE(chosen->has_value());

    Json received;
    ASSERT_TRUE(app->set_notification_action_handler([&](std::string const& action, Json const& extra) {
        received = Json{{"action", action}, {"extra", extra}};
    }));
    Json extra = {{"tessoric", {{"kind", "tray_hint"}}}};
    ASSERT_TRUE(app->show_notification(Notification{0x54455353, "Tessoric", "…", extra}));
    // Plays the action with the extra taken from the recorded notification, so the comparison
    // covers the way out and the way back.
    app->play_notification_action("tap", app->notifications().back().extra);
    EXPECT_EQ(received, (Json{{"action", "tap"}, {"extra", extra}}));
}
