// The close preference and the appearance as they are kept on disk.

#include <gtest/gtest.h>

#include "closing/close_preference.h"
#include "unit/shell/shell_fixture.h"
#include "window/appearance.h"

namespace shelltest {
namespace {

// Exercises the two small JSON files that keep user choices, each through its full cycle of load,
// change and save in a temporary directory. Loading falls back to defaults when the content does
// not qualify. Saving is checked by deleting the file and looking whether it comes back, which
// separates a real write from a skipped one. A directory placed at the file's path makes a save
// fail, and the tests then look at what the object in memory still holds.
std::filesystem::path close_file(TempDir const& dir)
{
    return dir / std::string(close_preference_file_name);
}

TEST(ClosePreference, ReadsOnlySmallValidFiles)
{
    // Valid content that is padded with spaces below. Trailing spaces are legal in JSON, so the
    // 4096 and 4097 byte cases differ in size alone and pin the limit as inclusive.
    std::string const tray = R"({"behavior":"tray"})";
    struct Case {
        char const* name;
        std::string content;
        CloseBehavior behavior;
        bool is_explicit;
    };
    // An explicit "ask" and the fallback Ask have the same behavior and differ in is_explicit.
    // With both keys present, a valid "behavior" wins over closeToTray, and closeToTray set to
    // false does not count as a choice.
    Case const cases[] = {
        {"exactly 4096 bytes", tray + std::string(4096 - tray.size(), ' '), CloseBehavior::Tray, true},
        {"4097 bytes", tray + std::string(4097 - tray.size(), ' '), CloseBehavior::Ask, false},
        {"quit among other keys", R"({"x":1,"behavior":"quit","closeToTray":true})", CloseBehavior::Quit, true},
        {"ask", R"({"behavior":"ask"})", CloseBehavior::Ask, true},
        {"closeToTray false", R"({"closeToTray":false})", CloseBehavior::Ask, false},
        {"behavior not text", R"({"behavior":2})", CloseBehavior::Ask, false},
        {"empty object", "{}", CloseBehavior::Ask, false},
        {"array", R"(["tray"])", CloseBehavior::Ask, false},
        {"not JSON", "tray", CloseBehavior::Ask, false},
        {"empty", "", CloseBehavior::Ask, false},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        write_text(close_file(dir), c.content);
        auto const loaded = ClosePreferences::load(close_file(dir))->snapshot();
        EXPECT_EQ(loaded.behavior, c.behavior);
        EXPECT_EQ(loaded.is_explicit, c.is_explicit);
        // Loading an existing choice is not a change, so the revision starts at 0.
        EXPECT_EQ(loaded.revision, 0u);
        EXPECT_EQ(read_text(close_file(dir)), c.content) << "reading never rewrites";
    }
}

TEST(ClosePreference, NotARegularFileGivesAsk)
{
    TempDir dir;
    // A directory under the file's name must not stop loading; it gives the default like unusable
    // content does.
    std::filesystem::create_directory(close_file(dir));
    EXPECT_EQ(ClosePreferences::load(close_file(dir))->snapshot().behavior, CloseBehavior::Ask);

    TempDir linked;
    write_text(linked / "real.json", R"({"behavior":"quit"})");
    // The link points to a valid file that says quit. Getting Ask shows that the link is not
    // followed.
    std::filesystem::create_symlink(linked / "real.json", close_file(linked));
    EXPECT_EQ(ClosePreferences::load(close_file(linked))->snapshot().behavior, CloseBehavior::Ask);
}

TEST(ClosePreference, LegacyCloseToTrayIsMigrated)
{
    TempDir dir;
    // "Tray" with a capital is not an accepted behavior, so the older closeToTray key decides.
    write_text(close_file(dir), R"({"behavior":"Tray","closeToTray":true})");
    auto const loaded = ClosePreferences::load(close_file(dir))->snapshot();
    EXPECT_EQ(loaded.behavior, CloseBehavior::Tray);
    EXPECT_TRUE(loaded.is_explicit);
    // Migration counts as a change, unlike a plain load: the revision goes to 1 and the file is
    // rewritten with the behavior key alone.
    EXPECT_EQ(loaded.revision, 1u);
    EXPECT_EQ(read_text(close_file(dir)), R"({"behavior":"tray"})");
}

TEST(ClosePreference, WritesOnlyRealChanges)
{
    TempDir dir;
    auto preferences = ClosePreferences::load(close_file(dir));
    // The behavior is Ask before and after, but it was a default and is now an explicit choice.
    // That is a real change, so the file is written and the revision becomes 1.
    ASSERT_TRUE(preferences->set_close_behavior(CloseBehavior::Ask));
    EXPECT_EQ(read_text(close_file(dir)), R"({"behavior":"ask"})");
    EXPECT_EQ(preferences->snapshot().revision, 1u);

    // With the file gone, any write by the next call would show as a new file.
    std::filesystem::remove(close_file(dir));
    ASSERT_TRUE(preferences->set_close_behavior(CloseBehavior::Ask));
    EXPECT_FALSE(std::filesystem::exists(close_file(dir))) << "the same explicit choice is not written again";
    EXPECT_EQ(preferences->snapshot().revision, 1u);

    ASSERT_TRUE(preferences->set_close_behavior(CloseBehavior::Quit));
    EXPECT_EQ(read_text(close_file(dir)), R"({"behavior":"quit"})");
    EXPECT_EQ(preferences->snapshot().revision, 2u);

    std::filesystem::remove(close_file(dir));
    // A directory in the file's place makes the write fail. The old choice and revision 2 must
    // survive, so memory does not run ahead of what could be stored.
    std::filesystem::create_directory(close_file(dir));
    EXPECT_FALSE(preferences->set_close_behavior(CloseBehavior::Tray));
    auto const kept = preferences->snapshot();
    EXPECT_EQ(kept.behavior, CloseBehavior::Quit);
    EXPECT_EQ(kept.revision, 2u);
}

std::filesystem::path appearance_file(TempDir const& dir)
{
    return dir / std::string(appearance_file_name);
}

TEST(SavedAppearance, LoadsValidFilesAndLimitsTheZoom)
{
    SavedAppearance const defaults{};
    struct Case {
        char const* name;
        std::string content;
        std::optional<SavedAppearance> loaded; // none: defaults, not loaded
    };
    // Zoom is limited to the range 0.8 to 1.5, so 2.0 loads as 1.5 and 0.1 as 0.8. An unknown key
    // is tolerated, but a missing zoom, a zoom given as text, a repeated key or a resolved value
    // of "system" rejects the whole file. The last case is valid JSON of 65 bytes plus 4940
    // spaces, refused for its size.
    Case const cases[] = {
        {"dark", R"({"appearance":{"preference":"dark","resolved":"dark"},"zoom":1.25})",
         SavedAppearance{{ThemePreference::Dark, ResolvedAppearance::Dark}, 1.25}},
        {"zoom 2.0", R"({"appearance":{"preference":"light","resolved":"light"},"zoom":2.0})",
         SavedAppearance{{ThemePreference::Light, ResolvedAppearance::Light}, 1.5}},
        {"zoom 0.1", R"({"appearance":{"preference":"system","resolved":"dark"},"zoom":0.1,"x":1})",
         SavedAppearance{{ThemePreference::System, ResolvedAppearance::Dark}, 0.8}},
        {"resolved system", R"({"appearance":{"preference":"system","resolved":"system"},"zoom":1.0})", std::nullopt},
        {"zoom missing", R"({"appearance":{"preference":"dark","resolved":"dark"}})", std::nullopt},
        {"zoom as text", R"({"appearance":{"preference":"dark","resolved":"dark"},"zoom":"1"})", std::nullopt},
        {"key twice", R"({"appearance":{"preference":"dark","resolved":"dark"},"zoom":1.0,"zoom":1.2})", std::nullopt},
        {"5000 bytes", R"({"appearance":{"preference":"dark","resolved":"dark"},"zoom":1.0})" + std::string(4940, ' '),
         std::nullopt},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        write_text(appearance_file(dir), c.content);
        auto const loaded = load_saved_appearance(appearance_file(dir));
        // The loaded flag is checked apart from the values, because a file could also hold the
        // defaults.
        EXPECT_EQ(loaded.loaded, c.loaded.has_value());
        EXPECT_EQ(loaded.saved, c.loaded.value_or(defaults));
    }
}

TEST(SavedAppearance, ApplyingSavesOnlyWhatChanged)
{
    Shell shell;
    auto const path = appearance_file(shell.dir);
    // The record starts from a file that does not exist yet, so it begins with the defaults.
    AppearanceRecord record = AppearanceRecord::from_loaded(path, load_saved_appearance(path));
    framework::Window& window = *shell.main();
    // Counts zoom calls in the app's call log. Reading the zoom value back would not show a
    // repeated call with the same number.
    auto zoom_calls = [&] {
        auto calls = shell.app->calls();
        return std::count_if(calls.begin(), calls.end(),
                             [](std::string const& line) { return line.starts_with("webview(main).set_zoom"); });
    };

    // A zoom of 0.5 is raised to 0.8 before it is applied and before it is saved, so the web view
    // and the file agree.
    ASSERT_TRUE(apply_appearance(record, window, ThemePreference::System, false, 0.5));
    EXPECT_DOUBLE_EQ(*shell.webview()->zoom(), 0.8);
    EXPECT_EQ(read_text(path), R"({"appearance":{"preference":"system","resolved":"light"},"zoom":0.8})");

    std::filesystem::remove(path);
    auto const before = zoom_calls();
    // Passes 0.8, the limited value and not the 0.5 asked for earlier. It counts as unchanged, so
    // neither the file nor the web view is touched.
    ASSERT_TRUE(apply_appearance(record, window, ThemePreference::System, false, 0.8));
    EXPECT_FALSE(std::filesystem::exists(path)) << "repeating the same appearance writes nothing";
    EXPECT_EQ(zoom_calls(), before);

    // Applying and saving have separate thresholds. A step of 0.0005 is too small to reach the web
    // view, which stays at 0.8, yet the exact value 0.8005 is written to the file.
    ASSERT_TRUE(apply_appearance(record, window, ThemePreference::System, false, 0.8005));
    EXPECT_EQ(zoom_calls(), before) << "a change of 0.0005 is not applied";
    EXPECT_DOUBLE_EQ(*shell.webview()->zoom(), 0.8);
    EXPECT_EQ(read_text(path), R"({"appearance":{"preference":"system","resolved":"light"},"zoom":0.8005})");

    ASSERT_TRUE(apply_appearance(record, window, ThemePreference::Dark, true, 0.8005));
    auto const snapshot = shell.main()->snapshot();
    EXPECT_EQ(snapshot.theme, framework::Theme::Dark);
    // The window and the web view must get the same background colour.
    EXPECT_EQ(snapshot.background, (framework::Color{0x0E, 0x0E, 0x10, 0xFF}));
    EXPECT_EQ(shell.webview()->background(), (framework::Color{0x0E, 0x0E, 0x10, 0xFF}));
}

TEST(SavedAppearance, FailedSaveIsRetriedByTheNextCall)
{
    Shell shell;
    auto const path = appearance_file(shell.dir);
    AppearanceRecord record = AppearanceRecord::from_loaded(path, load_saved_appearance(path));
    // A directory at the target path makes the save fail while the appearance itself can still be
    // applied.
    std::filesystem::create_directory(path);
    testing::internal::CaptureStderr();
    // The call still succeeds, and the failed save shows up as a log line on stderr.
    ASSERT_TRUE(apply_appearance(record, *shell.main(), ThemePreference::Light, false, 1.0));
    std::string const log = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(log.starts_with("Tessoric Desktop: could not save appearance: ")) << log;
    std::filesystem::remove(path);
    // The arguments are the same as before, so a record that had noted the failed save as done
    // would skip this write.
    ASSERT_TRUE(apply_appearance(record, *shell.main(), ThemePreference::Light, false, 1.0));
    EXPECT_EQ(read_text(path), R"({"appearance":{"preference":"light","resolved":"light"},"zoom":1.0})");
}

} // namespace
} // namespace shelltest
