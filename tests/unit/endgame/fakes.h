#pragma once

// Small stand-ins for the service and its process, driven by a ManualClock.

#include "base/clock.h"
#include "base/launch_options.h"
#include "connection/http.h"
#include "connection/ready_file.h"
#include "connection/url.h"
#include "lifecycle/process.h"
#include "support/temp_dir.h"

#include <nlohmann/json.hpp>

#include <csignal>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tessoric::test {

inline std::string const test_token(64, 'a');

inline ServiceEndpoint test_endpoint(std::string service_id = "svc-1", int port = 4321)
{
    auto url = parse_url("http://127.0.0.1:" + std::to_string(port) + "/#token=" + test_token);
    return ServiceEndpoint{*url, test_token, std::move(service_id)};
}

// Workspace and private state under one temporary directory.
struct TestWorkspace {
    TempDir dir;
    WorkspaceContext context;

    TestWorkspace()
    {
        std::filesystem::create_directories(dir / "ws");
        std::filesystem::create_directories(dir / "state");
        context.workspace = dir / "ws";
        context.private_state = dir / "state";
        context.project_id = "proj";
        context.agent_config_root = dir / "agents";
    }
};

// A service answering over a fake transport. `route` decides each reply; time
// moves on by `latency` per request.
class FakeTransport final : public HttpTransport {
public:
    using Route = std::function<std::expected<HttpReply, HttpError>(HttpRequest const&)>;

    FakeTransport(ManualClock& clock, Route route) : m_clock(clock), m_route(std::move(route)) {}

    std::expected<HttpReply, HttpError> send(HttpRequest const& request) override
    {
        requests.push_back(request);
        sent_at.push_back(m_clock.now());
        m_clock.advance(latency);
        return m_route(request);
    }
    std::chrono::steady_clock::time_point now() const override { return m_clock.now(); }

    // "METHOD path" of each request, the origin left out.
    std::vector<std::string> lines() const
    {
        std::vector<std::string> out;
        for (auto const& r : requests) {
            auto path = r.url.substr(r.url.find('/', std::string_view("http://").size()));
            out.push_back(r.method + " " + path);
        }
        return out;
    }

    std::vector<HttpRequest> requests;
    std::vector<Instant> sent_at;
    std::chrono::nanoseconds latency = std::chrono::milliseconds(5);

private:
    ManualClock& m_clock;
    Route m_route;
};

inline HttpReply json_reply(nlohmann::json const& body, int status = 200)
{
    HttpReply reply;
    reply.status = status;
    reply.headers.emplace_back("content-type", "application/json");
    reply.body = body.dump();
    return reply;
}

inline std::expected<HttpReply, HttpError> unreachable() { return std::unexpected(HttpError{HttpError::Kind::Transport, 0}); }

// A child process whose end is set by the test on the manual clock.
class FakeChild final : public ChildProcess {
public:
    explicit FakeChild(ManualClock& clock) : m_clock(clock) {}

    int pid() const override { return 4242; }
    void close_stdin() override
    {
        ++stdin_closes;
        if (m_stdin_open && exit_on_stdin_close) {
            exit_at(m_clock.now(), *exit_on_stdin_close);
        }
        m_stdin_open = false;
    }
    bool stdin_open() const override { return m_stdin_open; }
    std::expected<std::optional<int>, IoError> try_wait() override
    {
        if (!m_reaped && killed_at) {
            m_reaped = SIGKILL; // the wait status of a child ended by SIGKILL
        }
        if (!m_reaped && m_exit_at && m_clock.now() >= *m_exit_at) {
            m_reaped = m_exit_status;
        }
        return m_reaped;
    }
    std::optional<int> exit_status() const override { return m_reaped; }
    std::expected<void, IoError> kill() override
    {
        if (!m_reaped && !killed_at) {
            killed_at = m_clock.now();
        }
        return {};
    }
    bool kill_sent() const override { return killed_at.has_value(); }

    void exit_at(Instant when, int wait_status)
    {
        m_exit_at = when;
        m_exit_status = wait_status;
    }

    std::optional<int> exit_on_stdin_close; // wait status to exit with when stdin closes
    std::optional<Instant> killed_at;
    int stdin_closes = 0;

private:
    ManualClock& m_clock;
    bool m_stdin_open = true;
    std::optional<Instant> m_exit_at;
    int m_exit_status = 0;
    std::optional<int> m_reaped;
};

} // namespace tessoric::test
