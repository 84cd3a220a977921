/*
 * Lets a test play drag-and-drop events into a DropState and watch the results without a display
 * or a server. FakeUpload supplies the upload function, which runs on the drop workers and can be
 * held there, so a test can act while uploads are in flight. DropFixture starts the headless
 * application, creates the window and wires up the state. A usual order is play, then settle, then
 * events. Held uploads must be released before settling, or the wait runs out.
 */
#pragma once

// A headless main window on the application's own page, a connected
// endpoint and a DropState whose uploads go where the test says. The test
// thread is the main thread; drop workers run for real.

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "connection/url.h"
#include "drag_drop/drop_state.h"
#include "framework/headless/headless.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

namespace droptest {

using namespace tessoric;
using framework::DragDrop;
using framework::Json;
using framework::headless::HeadlessApp;

inline ServiceEndpoint fake_endpoint()
{
    return ServiceEndpoint{*parse_url("http://127.0.0.1:43117/"), std::string(64, 'a'), "svc-1"};
}

// Records uploads and answers "stored/<name>:<size>"; `hold` keeps every
// upload waiting until `release`.
class FakeUpload {
public:
    struct Call {
        std::string project_id;
        std::string name;
        std::size_t size = 0;
    };

    // The returned function captures `this`, so the FakeUpload must outlive the fixture that uses
    // it; declaring it first ensures that.
    AttachmentUpload function()
    {
        return [this](ServiceEndpoint const&, std::string_view project, std::string_view name,
                      std::string_view bytes, Budget) -> std::expected<std::string, std::string> {
            // The wait below gives up the mutex, so several uploads can be held at once. When
            // nothing is held the lock is kept throughout, and wait_for_waiting never sees that
            // upload counted.
            std::unique_lock lock(m_mutex);
            // Name and project are copied because the arguments are only views; of the content
            // just the size is kept.
            m_calls.push_back({std::string(project), std::string(name), bytes.size()});
            ++m_waiting;
            m_changed.notify_all();
            m_changed.wait(lock, [&] { return !m_hold; });
            --m_waiting;
            if (name == failing_name)
                return std::unexpected(std::string("附件上传失败。"));
            return "stored/" + std::string(name) + ":" + std::to_string(bytes.size());
        };
    }

    // Call this before playing the drop, as an upload that has already passed the wait is not
    // stopped.
    void hold()
    {
        std::lock_guard lock(m_mutex);
        m_hold = true;
    }
    void release()
    {
        std::lock_guard lock(m_mutex);
        m_hold = false;
        m_changed.notify_all();
    }
    // Waits (generously bounded) until `count` uploads are held.
    bool wait_for_waiting(int count)
    {
        // Returns false if fewer than `count` uploads arrive within 20 seconds, so the result
        // needs checking.
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::seconds(20), [&] { return m_waiting >= count; });
    }
    std::vector<Call> calls() const
    {
        std::lock_guard lock(m_mutex);
        return m_calls;
    }

    // Workers read this under the mutex but tests set it directly, so change it before any upload
    // starts.
    std::string failing_name = "fails.txt";

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<Call> m_calls;
    int m_waiting = 0;
    bool m_hold = false;
};

class DropFixture {
public:
    // Failures are thrown because fatal gtest assertions cannot be used in a constructor. The
    // endpoint is stored before the DropState is created, so the state has a connection from the
    // start.
    explicit DropFixture(AttachmentUpload upload)
    {
        auto started = app->start([](framework::App&, framework::RunEvent const&) {});
        if (!started)
            throw std::runtime_error(started.error().message);
        framework::WindowOptions options;
        options.label = "main";
        auto created = app->create_window(std::move(options));
        if (!created)
            throw std::runtime_error(created.error().message);
        window = *created;
        endpoint_slot->endpoint.store(fake_endpoint());
        drop = new_drop_state(generation, endpoint_slot, quitting, std::move(upload));
    }

    // Waiting here lets workers finish while the members they may use still exist.
    ~DropFixture() { EXPECT_TRUE(settle()) << "a drop worker is still running"; }

    void play(DragDrop::Kind kind, std::vector<std::filesystem::path> paths = {})
    {
        drop->handle_drag_drop_event(*app, *window, DragDrop{kind, std::move(paths), {}});
    }

    // Waits (generously bounded) until no drop worker runs.
    bool settle()
    {
        // Up to 20000 sleeps of 1 ms, so at least 20 seconds before giving up.
        for (int i = 0; i < 20000 && drop->active_drops() != 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        // Drained after the wait, so that work queued by a finishing worker is included.
        app->drain();
        return drop->active_drops() == 0;
    }

    // Each entry is the event name, a space and the payload as compact JSON.
    std::vector<std::string> events() const
    {
        std::vector<std::string> out;
        for (auto const& event : app->emitted())
            out.push_back(event.event + " " + event.payload.dump());
        return out;
    }

    test::TempDir dir;
    std::shared_ptr<HeadlessApp> app = HeadlessApp::create();
    std::shared_ptr<framework::Window> window;
    // The generation, endpoint slot and quitting flag are shared with the DropState, so a test can
    // change them after construction to steer it.
    std::shared_ptr<PageGeneration> generation = std::make_shared<PageGeneration>();
    std::shared_ptr<EndpointSlot> endpoint_slot = std::make_shared<EndpointSlot>();
    std::shared_ptr<std::atomic<bool>> quitting = std::make_shared<std::atomic<bool>>(false);
    std::shared_ptr<DropState> drop;
};

} // namespace droptest
