// The files the shell replaces while something may read them: a reader that
// runs against the writer never sees a torn or empty file, only one whole
// version or the other.

#include <gtest/gtest.h>

#include <atomic>
#include <fcntl.h>
#include <functional>
#include <thread>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "closing/close_preference.h"
#include "lifecycle/last_exit.h"
#include "support/case_names.h"
#include "unit/shell/shell_fixture.h"
#include "window/appearance.h"
#include "window/window_state.h"

namespace shelltest {
namespace {

// Everything the file held at one moment, read in one go from one open file;
// none while there is no file.
std::optional<std::string> read_whole(std::filesystem::path const& path)
{
    // The file is opened anew for each look. An open descriptor stays with the file it opened even
    // when another is renamed over the path, so the bytes gathered below cannot mix two files.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    std::string bytes;
    char buffer[4096];
    // Stops at the end of the file, where read gives 0, and on an error, where it gives -1.
    for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;)
        bytes.append(buffer, static_cast<std::size_t>(n));
    ::close(fd);
    return bytes;
}

// A writer of one file: `write(i)` stores version i, two versions of
// different length taking turns.
struct Writer {
    std::filesystem::path path;
    std::function<void(int)> write;
    // Held as void because each writer needs a different type, or nothing; the shared pointer
    // still destroys the real object correctly.
    std::shared_ptr<void> keep; // what the writer needs alive
};

// Builds the writer for a directory that already exists. Nothing is written until the test calls
// write.
struct WriterCase {
    char const* name;
    std::function<Writer(std::filesystem::path const& dir)> make;
};

Writer last_exit_writer(std::filesystem::path const& dir)
{
    return {dir / std::string(last_exit_file_name), [dir](int i) {
                // Even versions carry 40 letters after "svc-" and odd ones 80. With a shorter text
                // following a longer one, a file overwritten in place could show leftovers at its
                // end.
                LastExitRecord record{i % 2 == 0, "svc-" + std::string(std::size_t(1 + i % 2) * 40, 's'), {}};
                ASSERT_TRUE(write_last_exit_record(dir, record));
            }};
}

Writer close_preference_writer(std::filesystem::path const& dir)
{
    // Loaded once and used for all versions, so the writes go through one live object as they do
    // in the shell.
    auto preferences = ClosePreferences::load(dir / std::string(close_preference_file_name));
    return {dir / std::string(close_preference_file_name), [preferences](int i) {
                ASSERT_TRUE(preferences->set_close_behavior(i % 2 == 0 ? CloseBehavior::Tray : CloseBehavior::Quit));
            },
            preferences};
}

Writer appearance_writer(std::filesystem::path const& dir)
{
    auto path = dir / std::string(appearance_file_name);
    return {path, [path](int i) {
                SavedAppearance saved{{ThemePreference::Dark, ResolvedAppearance::Dark}, i % 2 == 0 ? 1.0 : 1.25};
                ASSERT_TRUE(save_appearance(path, saved));
            }};
}

Writer window_state_writer(std::filesystem::path const& dir)
{
    // Members are destroyed in reverse order: the saver goes first, then the window, and the app
    // last.
    struct Parts {
        std::shared_ptr<HeadlessApp> app = HeadlessApp::create();
        std::shared_ptr<framework::headless::HeadlessWindow> window;
        std::unique_ptr<WindowStateSaver> saver;
    };
    auto parts = std::make_shared<Parts>();
    EXPECT_TRUE(parts->app->start(nullptr));
    EXPECT_TRUE(parts->app->create_window(framework::WindowOptions{.label = "main"}));
    parts->window = parts->app->window("main");
    // The state is copied, changed and put back whole, so the other window fields keep their
    // values.
    auto state = parts->window->snapshot();
    state.visible = true;
    parts->window->set_state(state);
    auto path = dir / "desktop-window-state.json";
    parts->saver = std::make_unique<WindowStateSaver>(path);
    // The lambda shares ownership of the parts, so app, window and saver stay alive as long as the
    // writer can be called. Each version hands over a new size and position and then asks for the
    // save at once.
    return {path, [parts](int i) {
                std::uint32_t const width = i % 2 == 0 ? 800 : 1000000; // clamped, but a longer line
                parts->saver->schedule_save(*parts->window, framework::PhysicalSize{width, 600},
                                            framework::PhysicalPosition{i % 2 == 0 ? 1 : -12345, 2}, 1.0);
                parts->saver->save_now();
            },
            parts};
}

void PrintTo(WriterCase const& c, std::ostream* os) { *os << c.name; }

class AtomicWrites : public ::testing::TestWithParam<WriterCase> {};

TEST_P(AtomicWrites, AReaderSeesOneWholeVersionOrTheOtherNeverAPart)
{
    TempDir dir;
    std::filesystem::create_directories(dir.path());
    Writer writer = GetParam().make(dir.path());
    // Version 0 is on disk before the reader starts, so the race is about replacing a file, not
    // about creating it.
    writer.write(0);

    std::atomic<bool> done{false};
    std::atomic<int> reads{0};
    std::vector<std::string> torn;
    std::thread reader([&] {
        while (!done.load()) {
            auto bytes = read_whole(writer.path);
            // No file at that moment counts as a good read. An empty file does not: empty text is
            // not valid JSON, so it lands in torn together with half-written ones.
            if (!bytes || nlohmann::json::accept(*bytes))
                reads.fetch_add(1);
            else if (torn.size() < 3)
                torn.push_back(*bytes);
        }
    });
    for (int i = 1; i <= 1000 && torn.empty(); ++i)
        writer.write(i);
    // Must come before join, because the reader loops until it sees the flag.
    done.store(true);
    reader.join();
    // The message is evaluated only when the check fails, so front() is not called on an empty
    // list.
    EXPECT_TRUE(torn.empty()) << "a reader saw: \"" << torn.front() << "\"";
    // Without this the test would also pass if the reader had never got to look at the file.
    EXPECT_GT(reads.load(), 0);
}

INSTANTIATE_TEST_SUITE_P(Files, AtomicWrites,
                         ::testing::Values(WriterCase{"last_exit_record", last_exit_writer},
                                           WriterCase{"close_preference", close_preference_writer},
                                           WriterCase{"appearance", appearance_writer},
                                           WriterCase{"window_state", window_state_writer}),
                         test::ByName());

} // namespace
} // namespace shelltest
