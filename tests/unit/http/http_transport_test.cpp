// The libcurl transport against a small scripted server on 127.0.0.1.
#include "connection/http.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tessoric {
namespace {

using namespace std::chrono_literals;

// Accepts connections and hands each request (head and body as received) to
// `respond`, which writes whatever raw bytes it likes. Stalled replies are
// released when the server is destroyed.
class ScriptedServer final {
public:
    using Respond = std::function<void(int fd, std::string const& request)>;

    // The port is left at zero, so the system picks a free one, and getsockname reads it back for
    // url().
    explicit ScriptedServer(Respond respond) : m_respond(std::move(respond))
    {
        m_listen = ::socket(AF_INET, SOCK_STREAM, 0);
        int one = 1;
        ::setsockopt(m_listen, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_listen, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        ::listen(m_listen, 8);
        socklen_t len = sizeof addr;
        ::getsockname(m_listen, reinterpret_cast<sockaddr*>(&addr), &len);
        m_port = ntohs(addr.sin_port);
        // Started last, when the port is known and the members declared after the thread, such as
        // the mutex and the worker list, have been constructed.
        m_accept = std::thread([this] { accept_loop(); });
    }

    // The order matters. Shutting down the listening socket ends the accept loop, and joining that
    // thread first means no worker can be added any more. Shutting down the open connections then
    // wakes replies that are stalled in recv, so the workers can be joined.
    ~ScriptedServer()
    {
        m_stopping = true;
        ::shutdown(m_listen, SHUT_RDWR);
        ::close(m_listen);
        m_accept.join();
        {
            // Held only for this block. A worker takes the same mutex to record its request, so
            // joining it with the lock held could deadlock.
            std::lock_guard lock(m_mutex);
            for (int fd : m_open) {
                ::shutdown(fd, SHUT_RDWR);
            }
        }
        for (auto& t : m_workers) {
            t.join();
        }
    }

    std::string url(std::string_view path) const
    {
        return "http://127.0.0.1:" + std::to_string(m_port) + std::string(path);
    }

    std::vector<std::string> requests() const
    {
        std::lock_guard lock(m_mutex);
        return m_requests;
    }

    // Blocks the calling (server) thread until the server is torn down.
    static void stall(int fd)
    {
        // Bytes that still arrive are thrown away. The loop ends when the client closes or when
        // the destructor shuts the socket down.
        char byte;
        while (::recv(fd, &byte, 1, 0) > 0) {
        }
    }

private:
    void accept_loop()
    {
        while (!m_stopping) {
            int fd = ::accept(m_listen, nullptr, nullptr);
            // The usual way out: the destructor has shut the listening socket down.
            if (fd < 0) {
                return;
            }
            std::lock_guard lock(m_mutex);
            m_open.push_back(fd);
            m_workers.emplace_back([this, fd] { serve(fd); });
        }
    }

    void serve(int fd)
    {
        std::string request;
        char buf[65536];
        // npos means that the end of the head has not been seen yet. After that it is the full
        // request size, so a head ending at offset 100 with a body of 5 bytes gives 100 + 4 + 5 =
        // 109.
        std::size_t expected = std::string::npos;
        while (expected == std::string::npos || request.size() < expected) {
            ssize_t n = ::recv(fd, buf, sizeof buf, 0);
            if (n <= 0) {
                break;
            }
            request.append(buf, static_cast<std::size_t>(n));
            auto head_end = request.find("\r\n\r\n");
            if (expected == std::string::npos && head_end != std::string::npos) {
                std::size_t length = 0;
                auto at = request.find("Content-Length: ");
                // A match behind the head belongs to the body and is ignored. Without the header
                // the length stays 0, and the request ends with its head. The 16 below is the
                // length of the searched text.
                if (at != std::string::npos && at < head_end) {
                    length = std::stoul(request.substr(at + 16));
                }
                expected = head_end + 4 + length;
            }
        }
        {
            std::lock_guard lock(m_mutex);
            // Recorded before the reply is written, so a client that has its reply will find its
            // request in the list.
            m_requests.push_back(request);
        }
        // After the reply only the sending side is shut down, which tells the client that no more
        // will come. Reading on until the client closes avoids a reset, which closing with unread
        // data could cause and which might cost the client the reply.
        m_respond(fd, request);
        ::shutdown(fd, SHUT_WR);
        stall(fd);
        ::close(fd);
    }

    Respond m_respond;
    int m_listen = -1;
    std::uint16_t m_port = 0;
    std::atomic<bool> m_stopping{false};
    std::thread m_accept;
    // Guards the lists below, which the accept thread, the workers and the test all use. It is
    // mutable so that the const requests() can lock it.
    mutable std::mutex m_mutex;
    std::vector<int> m_open;
    std::vector<std::thread> m_workers;
    std::vector<std::string> m_requests;
};

void write_all(int fd, std::string_view bytes)
{
    while (!bytes.empty()) {
        // Send may take only part of the bytes, hence the loop. MSG_NOSIGNAL turns a vanished
        // client into an error return, where SIGPIPE would end the test program; a client that
        // stops reading early is expected here.
        ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n <= 0) {
            return;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
}

// Each extra header must bring its own line ending, because the blank line that closes the head
// follows directly.
std::string reply_with(int status, std::string_view body, std::string_view extra_headers = "")
{
    return "HTTP/1.1 " + std::to_string(status) + " X\r\nContent-Length: " + std::to_string(body.size())
        + "\r\nConnection: close\r\n" + std::string(extra_headers) + "\r\n" + std::string(body);
}

HttpRequest get(std::string url, std::chrono::nanoseconds budget = 5s)
{
    HttpRequest request;
    request.method = "GET";
    request.url = std::move(url);
    request.headers = {{"Authorization", "Bearer secret-token"}};
    request.budget = budget;
    return request;
}

TEST(CurlTransport, SendsHeadersAndReturnsReplyWithoutUsingTheEnvironmentsProxy)
{
    ScriptedServer server([](int fd, std::string const&) {
        // The extra spaces around the header value are there to be trimmed. The lookup further
        // down uses capitals, so it also covers matching without regard to case.
        write_all(fd, reply_with(200, "{\"ok\":true}", "Content-Type:  text/html; charset=utf-8 \r\n"));
    });
    // A proxy that would refuse every connection: used, it would fail the request.
    ::setenv("http_proxy", "http://127.0.0.1:9", 1);
    ::setenv("HTTP_PROXY", "http://127.0.0.1:9", 1);
    ::setenv("ALL_PROXY", "http://127.0.0.1:9", 1);
    // Built and used while the proxy variables are set. They are removed right after the send and
    // before the first assertion, so a failing one cannot leave them behind for later tests.
    CurlTransport transport;
    auto reply = transport.send(get(server.url("/api/v1/service")));
    ::unsetenv("http_proxy");
    ::unsetenv("HTTP_PROXY");
    ::unsetenv("ALL_PROXY");

    ASSERT_TRUE(reply.has_value());
    EXPECT_EQ(reply->status, 200);
    EXPECT_EQ(reply->body, "{\"ok\":true}");
    EXPECT_EQ(reply->header("CONTENT-TYPE"), "text/html; charset=utf-8");
    auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_TRUE(requests[0].starts_with("GET /api/v1/service HTTP/1.1\r\n"));
    EXPECT_NE(requests[0].find("\r\nAuthorization: Bearer secret-token\r\n"), std::string::npos);
}

TEST(CurlTransport, RedirectIsTheReplyItself)
{
    ScriptedServer server([](int fd, std::string const& request) {
        if (request.starts_with("GET /start ")) {
            write_all(fd, reply_with(302, "moved", "Location: /elsewhere\r\n"));
        } else {
            write_all(fd, reply_with(200, "followed"));
        }
    });
    CurlTransport transport;
    auto reply = transport.send(get(server.url("/start")));
    ASSERT_TRUE(reply.has_value());
    EXPECT_EQ(reply->status, 302);
    EXPECT_EQ(reply->body, "moved");
    // The server would answer a followed redirect with 200, so both the status and the single
    // request show that the transport stopped at the first reply.
    EXPECT_EQ(server.requests().size(), 1u);
}

TEST(CurlTransport, StatusFourHundredAndAboveIsAFailureCarryingTheStatus)
{
    for (int status : {400, 401, 404, 503}) {
        ScriptedServer server([status](int fd, std::string const&) { write_all(fd, reply_with(status, "{}")); });
        CurlTransport transport;
        auto reply = transport.send(get(server.url("/")));
        ASSERT_FALSE(reply.has_value()) << status;
        EXPECT_EQ(reply.error().kind, HttpError::Kind::Status);
        EXPECT_EQ(reply.error().status, status);
    }
}

TEST(CurlTransport, BodyIsReadUpToTheLimitAndNoFurther)
{
    // Exactly at the limit the body is complete; one byte more sets the flag. Going over is not an
    // error: the reply still succeeds, but complete_body then yields nothing.
    for (std::size_t size : {reply_body_limit, reply_body_limit + 1, reply_body_limit * 4}) {
        ScriptedServer server([size](int fd, std::string const&) { write_all(fd, reply_with(200, std::string(size, 'a'))); });
        CurlTransport transport;
        auto reply = transport.send(get(server.url("/")));
        ASSERT_TRUE(reply.has_value()) << size;
        EXPECT_EQ(reply->body_over_limit, size > reply_body_limit) << size;
        EXPECT_EQ(reply->complete_body().has_value(), size <= reply_body_limit) << size;
        EXPECT_LE(reply->body.size(), reply_body_limit);
    }
}

TEST(CurlTransport, OneDeadlineCoversABodyThatStallsMidway)
{
    ScriptedServer server([](int fd, std::string const&) {
        // Promises 1000 bytes and sends 14 of them. Head and first bytes arrive well in time, so
        // only a deadline that also covers the body can end the request.
        write_all(fd, "HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\n{\"service_id\":");
        ScriptedServer::stall(fd);
    });
    CurlTransport transport;
    auto reply = transport.send(get(server.url("/"), 300ms));
    ASSERT_FALSE(reply.has_value());
    EXPECT_EQ(reply.error().kind, HttpError::Kind::Timeout);
}

TEST(CurlTransport, ARequestThatSkipsTheBodyEndsWithTheHeaders)
{
    ScriptedServer server([](int fd, std::string const&) {
        write_all(fd, "HTTP/1.1 202 Accepted\r\nContent-Length: 1000\r\n\r\npartial");
        ScriptedServer::stall(fd);
    });
    CurlTransport transport;
    // The budget is far longer than the exchange needs. A transport that waited for the other
    // bytes of the promised body would end in a timeout, not in this reply.
    auto request = get(server.url("/api/v1/service/shutdown"), 30s);
    request.method = "POST";
    request.body = std::string(2 * 1024 * 1024, 'x'); // large enough for curl to consider 100-continue
    request.headers.emplace_back("Content-Type", "application/octet-stream");
    request.read_body = false;
    auto reply = transport.send(request);
    ASSERT_TRUE(reply.has_value());
    EXPECT_EQ(reply->status, 202);
    auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].find("Expect:"), std::string::npos);
    // The reply being skipped must not cut the request short: all 2 MiB have to arrive.
    EXPECT_TRUE(requests[0].ends_with(request.body));
}

TEST(CurlTransport, RefusedConnectionAndSpentBudgetFail)
{
    int port = 0;
    {
        // Exists only to obtain a port. When the block ends, the server is gone and the port
        // refuses connections.
        ScriptedServer server([](int, std::string const&) {});
        port = std::stoi(server.url("").substr(17));
    }
    CurlTransport transport;
    auto refused = transport.send(get("http://127.0.0.1:" + std::to_string(port) + "/"));
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().kind, HttpError::Kind::Transport);

    // A zero budget is already spent and reports Timeout, although the same address was refused
    // just above. It must not reach libcurl as it is, since a timeout of zero means no limit
    // there.
    auto spent = transport.send(get("http://127.0.0.1:" + std::to_string(port) + "/", 0s));
    ASSERT_FALSE(spent.has_value());
    EXPECT_EQ(spent.error().kind, HttpError::Kind::Timeout);
}

TEST(CurlTransport, WithoutItsLibraryEveryRequestFailsAsTransportAndTheNextNameIsTried)
{
    ScriptedServer server([](int fd, std::string const&) { write_all(fd, reply_with(204, "")); });
    // Building the transport does not fail; the missing library shows in each send.
    CurlTransport missing({"libtessoric-missing-curl.so.0"});
    // The second round checks that a failed load is still reported as a failure when the transport
    // is used again.
    for (int attempt = 0; attempt < 2; ++attempt) {
        auto sent = missing.send(get(server.url("/")));
        ASSERT_FALSE(sent.has_value());
        EXPECT_EQ(sent.error().kind, HttpError::Kind::Transport);
    }
    EXPECT_TRUE(server.requests().empty());

    CurlTransport fallback({"libtessoric-missing-curl.so.0", "libcurl.so.4"});
    auto sent = fallback.send(get(server.url("/")));
    ASSERT_TRUE(sent.has_value());
    EXPECT_EQ(sent->status, 204);
}

} // namespace
} // namespace tessoric
