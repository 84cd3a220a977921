// One fuzz target per reader of hostile input; the build picks the reader.
// Each must answer every input with a value or its failure, never a crash.

#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <string_view>
#include <unistd.h>

#include "connection/ready_file.h"
#include "connection/records.h"
#include "connection/url.h"

namespace {

[[noreturn]] void broken(char const* what)
{
    std::fputs(what, stderr);
    std::fputc('\n', stderr);
    std::abort();
}

#if defined(FUZZ_READER_url)
void check(std::string_view input)
{
    auto url = tessoric::parse_url(input);
    if (!url) {
        return;
    }
    // What the parser writes it must read back to the same URL (special schemes,
    // where no quirk of opaque or drive-letter paths applies).
    if (url->scheme == "http" || url->scheme == "https" || url->scheme == "ws" || url->scheme == "wss" ||
        url->scheme == "ftp") {
        auto again = tessoric::parse_url(url->href());
        if (!again || again->href() != url->href()) {
            broken("href does not read back to itself");
        }
    }
    (void)url->origin();
}
#elif defined(FUZZ_READER_ready_file)
// A fixed private state directory per process; the ready file is rewritten per input.
struct ReadyPlace {
    tessoric::WorkspaceContext context;
    std::filesystem::path file;

    ReadyPlace()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "tessoric-fuzz-XXXXXX").native();
        if (::mkdtemp(pattern.data()) == nullptr) {
            broken("mkdtemp failed");
        }
        std::filesystem::path root = std::filesystem::canonical(pattern);
        std::filesystem::create_directories(root / "state");
        context.workspace = "/w"; // compared by its text only
        context.private_state = root / "state";
        context.project_id = "p";
        file = context.private_state / "web-ready-desktop-fuzz.json";
    }
};

void check(std::string_view input)
{
    static ReadyPlace place;
    int fd = ::open(place.file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0 || ::write(fd, input.data(), input.size()) != static_cast<ssize_t>(input.size())) {
        broken("cannot write the ready file");
    }
    ::close(fd);
    auto result = tessoric::read_ready_file(place.file, place.context, std::nullopt);
    if (result.status == tessoric::ReadyStatus::Endpoint) {
        auto const& e = *result.endpoint;
        if (e.url.host != "127.0.0.1" || e.url.path != "/" || e.token.size() != 64 ||
            !tessoric::service_origin(e).starts_with("http://127.0.0.1")) {
            broken("accepted an endpoint that breaks its invariants");
        }
    } else if (result.status == tessoric::ReadyStatus::Invalid && result.message.empty()) {
        broken("refusal without a message");
    }
}
#else
void check(std::string_view input)
{
#if defined(FUZZ_READER_anchor)
    (void)tessoric::read_anchor(input);
#elif defined(FUZZ_READER_ready)
    (void)tessoric::read_ready(input);
#elif defined(FUZZ_READER_build_identity)
    (void)tessoric::read_build_identity(input);
#elif defined(FUZZ_READER_status)
    if (auto status = tessoric::read_status(input); status && !status->projects.is_array()) {
        broken("projects is not an array");
    }
#elif defined(FUZZ_READER_upload_reply)
    (void)tessoric::read_upload_reply(input);
#else
#error "no reader chosen"
#endif
}
#endif

} // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    check(std::string_view(reinterpret_cast<char const*>(data), size));
    return 0;
}
