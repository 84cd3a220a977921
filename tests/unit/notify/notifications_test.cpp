// Notifications the page asks for: which requests are shown, how repeats are
// answered, and which clicks lead back to the page.

#include <gtest/gtest.h>

#include "ipc/page_events.h"
#include "notifications/notifications.h"
#include "unit/shell/shell_fixture.h"

namespace shelltest {
namespace {

// The defaults pass all the rules, so a test replaces just the field it is about. The id is a
// parameter because repeats are matched by it: a second request with the same id is answered from
// the record and shows nothing new.
Json request(std::string id = "n-1")
{
    return {{"id", std::move(id)},       {"body", "任务已完成"}, {"projectId", "proj-1"},
            {"conversationId", "conv_2"}, {"category", "completion"}};
}

NotificationInput input_of(Json const& args)
{
    // The values go in by position, so their order must follow the members of NotificationInput.
    // All are read as text, and swapping two of them would still compile.
    NotificationInput input{args["id"], args["body"], args["projectId"], args["conversationId"], args["category"], {}};
    // The task is optional, and absent is not the same as empty: a request without taskId is
    // accepted, while one with an empty taskId breaks the rules.
    if (args.contains("taskId"))
        input.task_id = args["taskId"].get<std::string>();
    return input;
}

// Tells a refusal from a failure. A reply that carries an error fails the test here, so expecting
// false from this helper means the command itself succeeded and answered that nothing was
// accepted.
bool accepted(std::expected<Json, std::string> const& reply)
{
    // The streamed part is evaluated only when the expectation fails, so error() is not called on
    // a reply that holds a value.
    EXPECT_TRUE(reply) << reply.error();
    return reply && (*reply)["accepted"] == true;
}

TEST(NotificationInputRules, AcceptsOnlyWellFormedRequests)
{
    struct Case {
        char const* key;
        std::string value;
        bool valid;
    };
    // Each row changes a single field of a valid request, so the verdict belongs to that field.
    // Lengths are tested on both sides of the limit: 128 and 129 for an id, 2048 and 2049 for a
    // body. The body limit counts bytes: 2046 letters and one Chinese character of three UTF-8
    // bytes make 2049, which is refused although it is 2047 characters.
    Case const cases[] = {
        {"id", std::string(36, '-'), true},
        {"id", "0A1b2C3d-0000-1111-2222-333344445555", true},
        {"id", "-abc", false},
        {"id", std::string(128, 'a'), true},
        {"id", std::string(129, 'a'), false},
        {"id", "", false},
        {"id", "n 1", false},
        {"body", std::string(2048, 'x'), true},
        {"body", std::string(2049, 'x'), false},
        {"body", "", false},
        {"body", std::string(682, 'x') + "完成", true}, // 2048 bytes, not characters
        {"body", std::string(2046, 'x') + "完", false},
        {"category", "Completion", false},
        {"category", "attention", true},
        {"category", "failures", true},
        {"projectId", "_p", false},
        {"projectId", std::string(129, 'p'), false},
        {"conversationId", "c.1", false},
        {"taskId", "task-9", true},
        {"taskId", "", false},
    };
    for (auto const& c : cases) {
        Json args = request();
        args[c.key] = c.value;
        EXPECT_EQ(is_valid_notification_input(input_of(args)), c.valid) << c.key << " = " << c.value;
    }
}

TEST(SendNotification, ShowsTheRequestWithItsOriginInTheExtra)
{
    Shell shell;
    // A distinctive value, so that the 7 expected in the extra below can only have come from the
    // page generation.
    shell.page_generation->value = 7;
    Json args = request();
    args["taskId"] = "task-1";
    EXPECT_TRUE(accepted(shell.call("desktop_send_notification", args)));
    ASSERT_TRUE(accepted(shell.call("desktop_send_notification", request("n-2"))));

    auto shown = shell.app->notifications();
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0].title, "Tessoric");
    EXPECT_EQ(shown[0].body, "任务已完成");
    EXPECT_GT(shown[0].id, 0);
    EXPECT_NE(shown[0].id, shown[1].id);
    // Comparing the dumped text catches a missing, additional or renamed key as well as a wrong
    // value. The nonce is spliced in because it differs from one process to the next.
    EXPECT_EQ(shown[0].extra.dump(),
              R"({"tessoric":{"category":"completion","conversationId":"conv_2","generation":7,"kind":"workbench",)"
              R"("projectId":"proj-1","sessionNonce":")" + process_nonce() + R"(","taskId":"task-1"}})");
    EXPECT_EQ(shown[1].extra["tessoric"]["taskId"], nullptr);
    // Searching backwards from position 0 can match at the start alone, so this is a prefix test:
    // process 4321 needs a nonce that begins with "4321-".
    EXPECT_EQ(process_nonce().rfind(std::to_string(::getpid()) + "-", 0), 0u);
}

TEST(SendNotification, RepeatsAnswerTheRecordedResult)
{
    Shell shell;
    // An invalid request is not recorded: the corrected one is shown.
    Json bad = request("same");
    bad["category"] = "Completion";
    EXPECT_FALSE(accepted(shell.call("desktop_send_notification", bad)));
    EXPECT_TRUE(accepted(shell.call("desktop_send_notification", request("same"))));
    // The repeat is answered with true again, but the count below stays at 1: an accepted answer
    // does not mean that a further notification appeared.
    EXPECT_TRUE(accepted(shell.call("desktop_send_notification", request("same"))));
    EXPECT_EQ(shell.app->notifications().size(), 1u);

    // A refused request is recorded too, so it is not tried again.
    shell.app->fail("notification.show");
    EXPECT_FALSE(accepted(shell.call("desktop_send_notification", request("refused"))));
    shell.app->heal("notification.show");
    // Showing would work again by now, so a second false can only be the recorded answer. A page
    // that wants another try needs a new id.
    EXPECT_FALSE(accepted(shell.call("desktop_send_notification", request("refused"))));
    EXPECT_EQ(shell.app->notifications().size(), 1u);
}

TEST(SendNotification, OldestEntryIsForgottenBeyondTheCapacity)
{
    Shell shell;
    // Ids n0 to n128 are 129 requests, one more than the registry holds, so the last one pushes
    // out n0.
    for (int i = 0; i < 129; ++i)
        ASSERT_TRUE(accepted(shell.call("desktop_send_notification", request("n" + std::to_string(i)))));
    EXPECT_EQ(shell.state->notifications.read([](NotificationRegistry const& r) { return r.size(); }), 128u);
    EXPECT_TRUE(accepted(shell.call("desktop_send_notification", request("n0"))));
    // The forgotten n0 counts as new and is shown a second time: 129 + 1 = 130. Repeating n128
    // afterwards must leave the count there.
    EXPECT_EQ(shell.app->notifications().size(), 130u);
    EXPECT_TRUE(accepted(shell.call("desktop_send_notification", request("n128")))) << "n128 is still recorded";
    EXPECT_EQ(shell.app->notifications().size(), 130u);
}

TEST(SendNotification, OnlyForThePageThatAsked)
{
    Shell shell;
    shell.page_generation->value = 3;
    auto input = input_of(request());
    // Called directly, because the generation at the time of asking is an argument here: the page
    // asked in generation 2 and the current one is 3.
    EXPECT_FALSE(send_desktop_notification(*shell.app, *shell.webview(), input, *shell.page_generation, 2))
        << "the page was reloaded since it asked";
    ASSERT_TRUE(shell.webview()->play_navigation(service_page));
    EXPECT_FALSE(send_desktop_notification(*shell.app, *shell.webview(), input, *shell.page_generation, 3));
    EXPECT_TRUE(shell.app->notifications().empty());

    // Through the command the guard refuses a foreign page before anything is recorded.
    auto refused = shell.call("desktop_send_notification", request());
    // The guard answers with an error, not with accepted set to false, so accepted() would be the
    // wrong check here.
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "此桌面命令仅允许来自本地桌面页面。");
    ASSERT_TRUE(shell.webview()->play_navigation(app_page));
    // This is the same id n-1 that was just refused. Had the refusal been recorded, the repeat
    // would be answered with it.
    EXPECT_TRUE(accepted(shell.call("desktop_send_notification", request())));
}

TEST(SendNotification, PoisonedRegistryFailsTheCommand)
{
    Shell shell;
    // Throwing while the registry is being written leaves it poisoned. The catch keeps the
    // exception from ending the test, since the point is what the next command replies.
    try {
        shell.state->notifications.write([](NotificationRegistry&) { throw std::runtime_error("poisoned"); });
    } catch (std::runtime_error const&) {
    }
    auto reply = shell.call("desktop_send_notification", request());
    ASSERT_FALSE(reply);
    EXPECT_EQ(reply.error(), "无法访问通知状态。");
}

// ------------------------------------------------------------------ clicks

struct ClickShell : Shell {
    // Puts the shell in the state the click tests start from: handler registered, window hidden,
    // generation 4. The handler is given the shared generation object, so tests can change the
    // value after registration.
    ClickShell()
    {
        EXPECT_TRUE(register_notification_click_handler(*app, page_generation));
        reveal->revealed = true; // shown once, then hidden to the tray
        page_generation->value = 4;
    }
    Json workbench(Json changes = Json::object()) const
    {
        // Built by the same function that makes real extras, with the current generation, so
        // without changes the result is a click that must work.
        Json extra = workbench_notification_extra(input_of(request()), page_generation->value.load());
        // Overwrites or adds keys but removes none: a null in the changes leaves the key present
        // with a null value.
        for (auto const& [key, value] : changes.items())
            extra[key] = value;
        return Json{{"tessoric", extra}};
    }
    // Plays the click and reports whether the window came back.
    bool click(Json const& extra, std::string const& action = "tap")
    {
        app->play_notification_action(action, extra);
        // Work the handler has queued must run before visibility is read, or a click that does
        // reveal the window could look ignored.
        app->drain();
        return main()->snapshot().visible;
    }
};

TEST(NotificationClick, WorkbenchClickOpensItsTarget)
{
    struct Case {
        char const* name;
        Json changes;
        char const* payload; // null: the click does nothing
    };
    // The task is treated more leniently than the rest: a taskId that is not text is left out and
    // the click still works, while a text that breaks the rule, such as "t 1", cancels it. The
    // generation must be the number 4; the text "4" does not count.
    Case const cases[] = {
        {"plain", Json::object(),
         R"({"projectId":"proj-1","conversationId":"conv_2","category":"completion"})"},
        {"with task", {{"taskId", "t-1"}},
         R"({"projectId":"proj-1","conversationId":"conv_2","category":"completion","taskId":"t-1"})"},
        {"task not a text", {{"taskId", 5}},
         R"({"projectId":"proj-1","conversationId":"conv_2","category":"completion"})"},
        {"earlier page load", {{"generation", 3}}, nullptr},
        {"generation as text", {{"generation", "4"}}, nullptr},
        {"generation negative", {{"generation", -4}}, nullptr},
        {"earlier process", {{"sessionNonce", "1-1"}}, nullptr},
        {"unknown kind", {{"kind", "other"}}, nullptr},
        {"kind not a text", {{"kind", 1}}, nullptr},
        {"bad category", {{"category", "Failures"}}, nullptr},
        {"bad project", {{"projectId", "-p"}}, nullptr},
        {"missing conversation", {{"conversationId", nullptr}}, nullptr},
        {"bad task", {{"taskId", "t 1"}}, nullptr},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        // A new shell for each row starts with a hidden window and no events, so both results
        // belong to this click.
        ClickShell shell;
        bool const revealed = shell.click(shell.workbench(c.changes));
        auto events = shell.events(event_notification_activated);
        if (!c.payload) {
            EXPECT_FALSE(revealed);
            EXPECT_TRUE(events.empty());
            continue;
        }
        EXPECT_TRUE(revealed);
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(events[0].webview_label, "main");
        // Compared as text, so the order of the keys matters too, and taskId must be absent, not
        // null, when there is no task.
        EXPECT_EQ(events[0].payload.dump(), c.payload);
    }
}

TEST(NotificationClick, OnlyTapsOnTheShellsOwnNotificationsOnItsOwnPage)
{
    // One shell serves all the steps because none may reveal the window; a wrong reveal would also
    // show up in the steps after it.
    ClickShell shell;
    EXPECT_FALSE(shell.click(shell.workbench(), "dismiss"));
    // The content is valid but sits under a foreign key. The next step has the right key with a
    // text where an object is needed.
    EXPECT_FALSE(shell.click(Json{{"other", shell.workbench()["tessoric"]}}));
    EXPECT_FALSE(shell.click(Json{{"tessoric", "workbench"}}));
    ASSERT_TRUE(shell.webview()->play_navigation(service_page));
    EXPECT_FALSE(shell.click(shell.workbench()));
    // Even the tray hint, which needs no generation, is ignored while the service page is loaded.
    EXPECT_FALSE(shell.click(Json{{"tessoric", {{"kind", "tray_hint"}}}}));
    EXPECT_TRUE(shell.events(event_notification_activated).empty());
}

TEST(NotificationClick, TrayHintRevealsTheWindowEvenAfterAReload)
{
    ClickShell shell;
    // The hint carries neither generation nor nonce, so moving on from 4 to 9 cannot make it
    // stale. It names no target either, hence no event for the page.
    shell.page_generation->value = 9;
    EXPECT_TRUE(shell.click(Json{{"tessoric", {{"kind", "tray_hint"}}}}));
    EXPECT_TRUE(shell.events(event_notification_activated).empty());
}

TEST(NotificationClick, RegistrationFailureIsReported)
{
    Shell shell;
    shell.app->fail("notification.set_action_handler");
    auto registered = register_notification_click_handler(*shell.app, shell.page_generation);
    ASSERT_FALSE(registered);
    EXPECT_EQ(registered.error(), "无法注册 macOS 通知点击处理器。");
}

} // namespace
} // namespace shelltest
