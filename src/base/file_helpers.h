#pragma once

#include <cstdint>
#include <cstdio>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

namespace tessoric {

// An I/O failure: the system's error code, or one of our own kinds with its text.
struct IoError {
    enum class Kind { System, InvalidData, Other };
    Kind kind = Kind::System;
    std::error_code code; // set when kind == System
    std::string text;

    static IoError system(int errno_value);
    static IoError invalid_data(std::string text);
    static IoError other(std::string text);
    bool is_not_found() const;
    std::string message() const;
};

// An open file descriptor, closed on destruction.
class OpenFile final {
public:
    explicit OpenFile(int fd) : m_fd(fd) {}
    OpenFile(OpenFile&& other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}
    OpenFile& operator=(OpenFile&& other) noexcept;
    OpenFile(OpenFile const&) = delete;
    OpenFile& operator=(OpenFile const&) = delete;
    ~OpenFile();

    int fd() const { return m_fd; }
    // The file's size as the system reports it now; none when it cannot tell.
    std::optional<std::uint64_t> size() const;
    // Reads at most `limit` bytes; `truncated` tells whether more was there.
    std::expected<std::string, IoError> read_up_to(std::size_t limit, bool* truncated = nullptr) const;

private:
    int m_fd = -1;
};

// Replaces `path` so that readers see the old or the new bytes, never a torn file.
// Refuses to write through a symbolic link or over anything but a regular file.
std::expected<void, IoError> write_file_atomically(std::filesystem::path const& path,
                                                   std::string_view bytes);

// The same, but whatever entry stands at `path` (a symbolic link included) is
// itself replaced by the new file: the rename swaps the entry and never writes
// to where a link points. Fails only where a rename cannot, e.g. over a folder.
std::expected<void, IoError> replace_file_atomically(std::filesystem::path const& path,
                                                     std::string_view bytes);

// Opens `path` read-only if it is, also at the moment of opening, a regular file.
std::expected<OpenFile, IoError> open_regular_file(std::filesystem::path const& path);

// The canonical absolute path (links resolved), or none when it does not exist.
std::optional<std::filesystem::path> real_path_of(std::filesystem::path const& path);

// The text `same_path` compares: absolute, no "..", UTF-8, trailing "/" removed.
std::optional<std::string> normalized_path_text(std::filesystem::path const& path);
bool same_path(std::filesystem::path const& a, std::filesystem::path const& b);

// Fills `out` from the system's entropy source in one request.
std::expected<void, IoError> fill_random(std::span<unsigned char> out);

std::string lower_hex(std::span<unsigned char const> bytes);
bool is_valid_utf8(std::string_view text);
// Re-encodes `bytes` as UTF-8, each invalid sequence becoming U+FFFD.
std::string utf8_lossy(std::string_view bytes);

} // namespace tessoric
