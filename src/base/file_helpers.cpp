/*
 * Wraps POSIX calls for opening, reading and replacing files, and holds helpers for random bytes,
 * hex, UTF-8 and path text. A read begins with open_regular_file, whose OpenFile owns the
 * descriptor that size and read_up_to then use. A write goes to a randomly named sibling of the
 * target, and a rename puts it in place; the two public writers differ only in whether the old
 * entry is checked first. Opening, reading and writing report failure as an IoError, while the
 * text and path helpers return a bool, an optional or repaired text.
 */
#include "base/file_helpers.h"

#include <cstdlib>
#include <algorithm>
#include <array>
#include <cerrno>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace tessoric {

IoError IoError::system(int errno_value)
{
    // The generic category gives errno numbers their POSIX meaning, which is_not_found relies on
    // when it compares with std::errc.
    return IoError{Kind::System, std::error_code(errno_value, std::generic_category()), {}};
}

IoError IoError::invalid_data(std::string text) { return IoError{Kind::InvalidData, {}, std::move(text)}; }

IoError IoError::other(std::string text) { return IoError{Kind::Other, {}, std::move(text)}; }

bool IoError::is_not_found() const
{
    // The kind is tested first because the other kinds leave `code` at its default and carry only
    // text.
    return kind == Kind::System && code == std::errc::no_such_file_or_directory;
}

std::string IoError::message() const
{
    if (kind == Kind::System) {
        // For ENOENT this gives "No such file or directory (os error 2)" with the usual C library
        // texts.
        return code.message() + " (os error " + std::to_string(code.value()) + ")";
    }
    return text;
}

OpenFile& OpenFile::operator=(OpenFile&& other) noexcept
{
    // Without this test a self-move would close the descriptor that the object is meant to keep.
    if (this != &other) {
        if (m_fd >= 0) {
            ::close(m_fd);
        }
        // Leaving -1 behind stops the other object's destructor from closing the descriptor a
        // second time.
        m_fd = std::exchange(other.m_fd, -1);
    }
    return *this;
}

OpenFile::~OpenFile()
{
    if (m_fd >= 0) {
        ::close(m_fd);
    }
}

std::optional<std::uint64_t> OpenFile::size() const
{
    struct stat info {};
    // Asks the descriptor, not a path, so renaming or replacing the directory entry does not
    // change which file is measured.
    if (::fstat(m_fd, &info) != 0 || info.st_size < 0)
        return std::nullopt;
    return static_cast<std::uint64_t>(info.st_size);
}

// Reads from the descriptor's current offset and moves it, so a second call does not start at the
// beginning again.
std::expected<std::string, IoError> OpenFile::read_up_to(std::size_t limit, bool* truncated) const
{
    std::string out;
    std::array<char, 16384> chunk{};
    if (truncated) {
        *truncated = false;
    }
    for (;;) {
        ssize_t n = ::read(m_fd, chunk.data(), chunk.size());
        if (n < 0) {
            // A signal arrived before any byte was read; nothing is lost by asking again.
            if (errno == EINTR) {
                continue;
            }
            return std::unexpected(IoError::system(errno));
        }
        if (n == 0) {
            return out;
        }
        // Cannot underflow: each pass appends at most `room` bytes, so `out` never grows past
        // `limit`.
        std::size_t room = limit - out.size();
        // Reaching the limit exactly is not truncation yet. With limit 10 and a 10-byte file, the
        // first pass appends all 10 and the next read returns 0, so `truncated` stays false; with
        // 11 bytes available, 11 > 10 keeps 10 and sets it.
        if (static_cast<std::size_t>(n) > room) {
            out.append(chunk.data(), room);
            if (truncated) {
                *truncated = true;
            }
            return out;
        }
        out.append(chunk.data(), static_cast<std::size_t>(n));
    }
}

std::expected<void, IoError> fill_random(std::span<unsigned char> out)
{
    ssize_t n;
    do {
        n = ::getrandom(out.data(), out.size(), 0);
    } while (n < 0 && errno == EINTR);
    // A short count is treated as a failure too, so success means that the whole span was filled.
    if (n != static_cast<ssize_t>(out.size())) {
        return std::unexpected(IoError::other("无法生成安全的本地启动标识。"));
    }
    return {};
}

std::string lower_hex(std::span<unsigned char const> bytes)
{
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (unsigned char b : bytes) {
        // The high nibble goes first: 0x3A becomes "3a".
        out.push_back(digits[b >> 4]);
        out.push_back(digits[b & 0xF]);
    }
    return out;
}

namespace {

// On false, errno still holds the reason from write, and the caller reads it.
bool write_all(int fd, std::string_view bytes)
{
    while (!bytes.empty()) {
        ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        // write may accept only part of the bytes; the loop goes on with the rest.
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// Writes a temporary sibling and renames it over `path`; with `only_regular`
// an existing entry that is not a regular file is refused first.
std::expected<void, IoError> write_through_temporary(std::filesystem::path const& path, std::string_view bytes,
                                                     bool only_regular)
{
    auto parent = path.parent_path();
    if (!parent.empty()) {
        std::error_code ec;
        std::filesystem::create_directories(parent, ec);
        if (ec) {
            return std::unexpected(IoError{IoError::Kind::System, ec, {}});
        }
    }

    struct stat st{};
    if (!only_regular) {
        // whatever stands there, the rename below replaces it or fails
    } else if (::lstat(path.c_str(), &st) == 0) {
        // lstat does not follow links, so a symbolic link is refused here even when it points to a
        // regular file.
        if (!S_ISREG(st.st_mode)) {
            return std::unexpected(IoError::invalid_data("destination is not a supported regular file"));
        }
    } else if (errno != ENOENT) {
        return std::unexpected(IoError::system(errno));
    }

    std::array<unsigned char, 16> random{};
    if (auto ok = fill_random(random); !ok) {
        return std::unexpected(ok.error());
    }
    auto temporary = path;
    // The temporary file must be in the same folder because rename cannot cross file systems.
    // "config.json" becomes "config.json.", 32 hex digits and ".tmp".
    temporary.replace_filename(path.filename().string() + "." + lower_hex(random) + ".tmp");

    // O_EXCL makes open fail if the name already exists, a symbolic link included, instead of
    // writing into that entry. The process's umask narrows the mode 0666.
    int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
        // Saved at once, because the unlink that follows may overwrite errno.
        int err = errno;
        ::unlink(temporary.c_str());
        return std::unexpected(IoError::system(err));
    }
    bool written = write_all(fd, bytes);
    // Taken before close, which may change errno; it has a meaning only when `written` is false.
    int write_errno = errno;
    // Some file systems report a failed write only at close, so that counts as a failure as well.
    // An earlier write error keeps its own code.
    if (::close(fd) != 0 && written) {
        written = false;
        write_errno = errno;
    }
    if (!written) {
        ::unlink(temporary.c_str());
        return std::unexpected(IoError::system(write_errno));
    }
    // The switch happens in one step: until it succeeds, `path` still shows its old entry.
    if (::rename(temporary.c_str(), path.c_str()) != 0) {
        int err = errno;
        ::unlink(temporary.c_str());
        return std::unexpected(IoError::system(err));
    }
    return {};
}

} // namespace

std::expected<void, IoError> write_file_atomically(std::filesystem::path const& path, std::string_view bytes)
{
    return write_through_temporary(path, bytes, true);
}

std::expected<void, IoError> replace_file_atomically(std::filesystem::path const& path, std::string_view bytes)
{
    return write_through_temporary(path, bytes, false);
}

std::expected<OpenFile, IoError> open_regular_file(std::filesystem::path const& path)
{
    struct stat st{};
    // This first check keeps devices, pipes and links from being opened at all, as opening some of
    // them has side effects.
    if (::lstat(path.c_str(), &st) != 0) {
        return std::unexpected(IoError::system(errno));
    }
    if (!S_ISREG(st.st_mode)) {
        return std::unexpected(IoError::invalid_data("not a supported regular file"));
    }
    // The entry may change after lstat. O_NOFOLLOW then refuses a link, and O_NONBLOCK keeps the
    // open from hanging on a pipe that has no writer.
    int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return std::unexpected(IoError::system(errno));
    }
    // Owns the descriptor from here, so the error returns below close it.
    OpenFile file(fd);
    if (::fstat(fd, &st) != 0) {
        return std::unexpected(IoError::system(errno));
    }
    // Repeats the check on what was really opened, which may differ from what lstat saw.
    if (!S_ISREG(st.st_mode)) {
        return std::unexpected(IoError::invalid_data("not a supported regular file"));
    }
    return file;
}

bool is_valid_utf8(std::string_view text)
{
    std::size_t i = 0;
    auto const n = text.size();
    while (i < n) {
        auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x80) {
            ++i;
            continue;
        }
        std::size_t len;
        std::uint32_t cp;
        // The lead byte's top bits give the length, and its remaining bits start the code point. A
        // stray continuation byte (10xxxxxx) matches no case and fails.
        if ((c & 0xE0) == 0xC0) {
            len = 2;
            cp = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            len = 3;
            cp = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            len = 4;
            cp = c & 0x07;
        } else {
            return false;
        }
        // The sequence would run past the end; this must come before the loop that reads text[i +
        // k].
        if (i + len > n) {
            return false;
        }
        for (std::size_t k = 1; k < len; ++k) {
            auto cc = static_cast<unsigned char>(text[i + k]);
            if ((cc & 0xC0) != 0x80) {
                return false;
            }
            // Each continuation byte adds six bits: E2 82 AC goes 0x2, 0x82, 0x20AC.
            cp = (cp << 6) | (cc & 0x3F);
        }
        // Rejects encodings longer than needed (C0 80 yields 0), values above U+10FFFF, and
        // surrogates, which UTF-8 does not allow.
        if ((len == 2 && cp < 0x80) || (len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000) ||
            cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
            return false;
        }
        i += len;
    }
    return true;
}

std::optional<std::string> normalized_path_text(std::filesystem::path const& path)
{
    std::string const& text = path.native();
    if (text.empty() || text.front() != '/') {
        return std::nullopt;
    }
    std::size_t start = 0;
    // `<=` permits a last empty component after a trailing "/"; once `end` is the text's size,
    // `start` passes it and the loop stops.
    while (start <= text.size()) {
        auto end = text.find('/', start);
        if (end == std::string::npos) {
            end = text.size();
        }
        // Whole components are compared, so "/a/..b" passes and "/a/.." does not.
        if (std::string_view(text).substr(start, end - start) == "..") {
            return std::nullopt;
        }
        start = end + 1;
    }
    if (!is_valid_utf8(text)) {
        return std::nullopt;
    }
    std::string out = text;
    // "/a/b/" becomes "/a/b", and the root "/" becomes an empty but present text.
    while (!out.empty() && out.back() == '/') {
        out.pop_back();
    }
    return out;
}

bool same_path(std::filesystem::path const& a, std::filesystem::path const& b)
{
    auto na = normalized_path_text(a);
    auto nb = normalized_path_text(b);
    // Two paths that cannot be normalized do not count as equal, even when their texts match.
    return na && nb && *na == *nb;
}

static void append_utf8(std::string& out, std::uint32_t cp)
{
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        // U+FFFD takes this branch and becomes EF BF BD.
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

std::string utf8_lossy(std::string_view bytes)
{
    std::string out;
    std::size_t i = 0;
    while (i < bytes.size()) {
        auto c = static_cast<unsigned char>(bytes[i]);
        // Length 0 marks a byte that cannot start a sequence.
        std::size_t len = c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 0;
        std::uint32_t cp = len == 1 ? c : len == 2 ? (c & 0x1F) : len == 3 ? (c & 0x0F) : (c & 0x07);
        std::size_t k = 1;
        // Stops at the first byte that is not a continuation, leaving in `k` how many bytes belong
        // to the sequence so far.
        for (; len > 1 && k < len && i + k < bytes.size(); ++k) {
            auto cc = static_cast<unsigned char>(bytes[i + k]);
            if ((cc & 0xC0) != 0x80) {
                break;
            }
            cp = (cp << 6) | (cc & 0x3F);
        }
        bool valid = len == 1 || (len > 1 && k == len && !(len == 2 && cp < 0x80) && !(len == 3 && cp < 0x800) &&
                                  !(len == 4 && cp < 0x10000) && cp <= 0x10FFFF && !(cp >= 0xD800 && cp <= 0xDFFF));
        if (valid) {
            out.append(bytes.substr(i, len));
            i += len;
        } else {
            append_utf8(out, 0xFFFD);
            // Skips just the bytes examined as one sequence. In E2 82 41, `k` stops at 2, so one
            // U+FFFD replaces E2 82 and the "A" survives.
            i += std::max<std::size_t>(1, len > 1 ? k : 1);
        }
    }
    return out;
}

std::optional<std::filesystem::path> real_path_of(std::filesystem::path const& path)
{
    // Given a null buffer, realpath allocates the result with malloc, hence the free below.
    char* resolved = ::realpath(path.c_str(), nullptr);
    if (resolved == nullptr) {
        return std::nullopt;
    }
    std::filesystem::path out(resolved);
    std::free(resolved);
    return out;
}

} // namespace tessoric
