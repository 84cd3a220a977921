/*
 * Opens a native file or folder dialog and answers the page's call when the user is done. The
 * picker_open flag in DesktopState is taken before the dialog is shown and must be given back
 * however the dialog ends. Two shared objects captured by the dialog callback see to that: Release
 * clears the flag, and Answer rejects a call still unanswered when the last reference goes.
 */
#include "desktop/pickers.h"

#include "base/file_helpers.h"
#include "ipc/arguments.h"
#include "ipc/command_guard.h"

namespace tessoric {

namespace {

framework::Json pick_reply(std::optional<std::string> path)
{
    framework::Json out = framework::Json::object();
    out["path"] = path ? framework::Json(*path) : framework::Json(nullptr);
    return out;
}

// The first `limit` Unicode scalar values of valid UTF-8 text.
std::string first_characters(std::string const& text, std::size_t limit)
{
    std::size_t count = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Bytes of the form 10xxxxxx continue a character, so only the others are counted. With
        // limit 2, the text aéb is cut before b and keeps three bytes.
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
            if (count == limit)
                return text.substr(0, i);
            ++count;
        }
    }
    return text;
}

} // namespace

std::optional<std::string> picker_title(std::optional<std::string> const& title)
{
    if (!title)
        return std::nullopt;
    std::string trimmed = trim_unicode_space(*title);
    if (trimmed.empty())
        return std::nullopt;
    return first_characters(trimmed, 120);
}

void pick_path(framework::App& app, framework::WebView& webview, DesktopState& state,
               std::optional<std::string> const& title, framework::FileDialog::Kind kind,
               framework::Responder responder)
{
    if (auto refused = authorize_desktop_command(&webview)) {
        responder.reject(*refused);
        return;
    }
    // exchange tests and takes the flag in one step. A second call while a dialog is open gets a
    // null path, the same answer as a cancelled dialog.
    if (state.picker_open.exchange(true)) {
        responder.resolve(pick_reply(std::nullopt));
        return;
    }
    std::string const error_text =
        kind == framework::FileDialog::Kind::Folder ? "目录选择操作已中断。" : "文件选择操作已中断。";

    // Releases the flag however the picker ends, also when the answer is dropped.
    struct Release {
        std::shared_ptr<DesktopState> state;
        // Makes release idempotent: the destructor runs after the callback has already released,
        // and must not clear a flag that a newer dialog has taken meanwhile.
        std::atomic<bool> done{false};
        void release()
        {
            if (!done.exchange(true))
                state->picker_open.store(false);
        }
        ~Release() { release(); }
    };
    auto release = std::make_shared<Release>();
    release->state = app.state<DesktopState>();
    if (!release->state) {
        release->done.store(true);
        state.picker_open.store(false);
        responder.reject(error_text);
        return;
    }

    // A dialog torn down without an answer ends the call with the picker's
    // own text rather than the framework's.
    struct Answer {
        framework::Responder responder;
        std::string error_text;
        ~Answer() { responder.reject(error_text); } // nothing once answered
    };
    auto answer = std::make_shared<Answer>(responder, error_text);

    framework::FileDialog dialog;
    dialog.kind = kind;
    dialog.title = picker_title(title);
    dialog.parent_label = webview.label();
    auto shown = app.show_file_dialog(dialog, [answer, release](std::optional<std::filesystem::path> path) {
        std::optional<std::string> text;
        if (path)
            text = utf8_lossy(path->native());
        // Released before answering, so the page can open the next dialog as soon as it has the
        // reply.
        release->release();
        answer->responder.resolve(pick_reply(std::move(text)));
    });
    if (!shown)
        responder.reject(error_text);
}

} // namespace tessoric
