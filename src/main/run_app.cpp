#include "main/run_app.h"

#include <cstdlib>
#include <chrono>
#include <exception>
#include <future>
#include <iostream>
#include <optional>
#include <pthread.h>

#include "config/app_config.h"
#include "config/asset_table.h"
#include "config/page_source.h"
#include "desktop/dispatcher.h"
#include "main/setup.h"
#include "window_close/run_events.h"
#include "window_close/window_close.h"

namespace tessoric {

namespace {

constexpr std::size_t context_stack_bytes = 8 * 1024 * 1024;

struct ContextJob {
    std::optional<config::AppContext> context;
    bool failed = false;
};

void* build_context(void* raw)
{
    auto* job = static_cast<ContextJob*>(raw);
    try {
        job->context = config::build_app_context(config::embedded_asset_table());
    } catch (...) {
        job->failed = true;
    }
    return nullptr;
}

// Builds the application context on a thread with an 8 MiB stack and waits for it.
config::AppContext build_context_on_large_stack()
{
    ContextJob job;
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, context_stack_bytes);
    pthread_t thread{};
    int const started = pthread_create(&thread, &attributes, build_context, &job);
    pthread_attr_destroy(&attributes);
    if (started != 0) {
        std::cerr << "unable to create thread with 8MiB stack\n";
        std::exit(101);
    }
    pthread_setname_np(thread, "app-context");
    pthread_join(thread, nullptr);
    if (job.failed || !job.context) {
        std::cerr << "Tessoric Desktop: the generated application context panicked during creation\n";
        std::exit(101);
    }
    return std::move(*job.context);
}

} // namespace

int run_app(std::shared_ptr<framework::App> app, std::vector<std::string> arguments)
{
    // The shared objects, in this order.
    auto [commands, receiver] = make_channel<SupervisorCommand>();
    auto quitting = std::make_shared<std::atomic<bool>>(false);
    auto pending_prompt = std::make_shared<PendingPrompt>(std::nullopt);
    auto stop_requested = std::make_shared<std::atomic<bool>>(false);
    auto window_close = WindowClose::create({commands, stop_requested, quitting, pending_prompt, nullptr, {}});

    // The application: managed close controller, commands, setup hook.
    app->manage(window_close);
    app->set_command_handler([weak = std::weak_ptr<framework::App>(app)](framework::Invocation& invocation) {
        auto strong = weak.lock();
        return strong && dispatch_command(*strong, invocation);
    });
    auto captures = std::make_shared<SetupCaptures>(SetupCaptures{
        std::move(arguments), commands, std::make_shared<Receiver<SupervisorCommand>>(std::move(receiver)),
        window_close, quitting, pending_prompt});
    app->set_setup([captures](framework::App& setup_app_handle) { return setup_app(setup_app_handle, *captures); });

    // The context: configuration, product, icon, policy and embedded page.
    config::AppContext const context = build_context_on_large_stack();
    app->set_page_source(config::page_source_for(context));

    if (!app->build()) {
        std::cerr << "Tessoric Desktop: 无法创建桌面窗口；请确认 macOS WebKit 运行环境正常，且桌面资源完整。\n";
        return 1;
    }
    // `commands` stays alive until the loop returns, so the supervisor's
    // queue never reports that every sender is gone while the shell runs.
    auto supervisor_finished = captures->supervisor_finished->get_future();
    int const status = app->run([window_close](framework::App& running, framework::RunEvent const& event) {
        handle_run_event(*window_close, running, event);
    });
    (void)commands;
    // The supervisor thread asks for the exit and then lets go of the
    // application; wait (briefly) so that the application is released here, on
    // the main thread, and not by that thread while the process exits.
    if (captures->supervisor_started->load())
        (void)supervisor_finished.wait_for(std::chrono::seconds(3));
    return status;
}

} // namespace tessoric
