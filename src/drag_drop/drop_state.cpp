/*
 * Turns files and folders dropped on the main window into events for the page.
 * handle_drag_drop_event answers hovering directly and hands a real drop to a detached worker,
 * limited in number by a shared counter. The worker settles a lone folder or symbolic link by
 * itself; otherwise it goes through the files one by one, and each becomes a workspace-relative
 * path, an upload or an error in one DropFilesPayload. Readiness is tested again between steps,
 * because the page may navigate or the shell may quit meanwhile, and a stale result is then not
 * sent.
 */
#include "drag_drop/drop_state.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <system_error>
#include <thread>

#include "base/file_helpers.h"
#include "base/identifiers.h"
#include "base/thread_start.h"
#include "ipc/page_events.h"

namespace tessoric {

namespace {

constexpr std::string_view busy_message = "上一个拖放操作仍在处理中，请稍后再试。";
constexpr std::string_view folder_unresolved_message = "无法解析文件夹路径。";
constexpr std::string_view symlink_message = "不支持拖入符号链接。";
constexpr std::string_view no_context_message = "当前页面暂不支持直接拖入文件，请先进入项目对话。";
constexpr std::string_view stat_failed_message = "无法读取文件信息。";
constexpr std::string_view mixed_folder_message = "同时拖入多项时仅支持文件；打开工作区请单独拖入一个文件夹。";
constexpr std::string_view not_regular_message = "仅支持常规文件。";
// The figure in this text is fixed, while the check uses max_dropped_file_bytes, so both have to
// change together.
constexpr std::string_view too_large_message = "文件超过 25 MiB 大小限制。";
constexpr std::string_view unresolved_message = "无法解析文件路径。";
constexpr std::string_view empty_message = "不支持上传空文件。";
constexpr std::string_view unreadable_message = "无法读取文件内容。";
constexpr std::string_view not_ready_message = "本地服务或当前 Project 尚未就绪，无法上传附件。";

std::expected<std::optional<std::string>, std::string> optional_text(framework::Json const& value)
{
    if (value.is_null())
        return std::nullopt;
    if (!value.is_string())
        return std::unexpected(std::string("invalid type: expected a string or null for struct DropContext"));
    return value.get<std::string>();
}

// What a drop needs of the shell, copied for its worker.
struct DropShared {
    // Shared owners keep these objects alive while the detached worker uses them.
    std::shared_ptr<framework::App> app;
    std::shared_ptr<framework::WebView> webview;
    std::shared_ptr<PageGeneration> generation;
    std::shared_ptr<EndpointSlot> endpoint;
    std::shared_ptr<std::atomic<bool>> quitting;
};

// Quitting, a navigation since the event arrived, a page that is not the
// application's own in "main", or no connected service: the drop is dropped.
bool drop_target_ready(DropShared const& shared, std::uint64_t generation)
{
    if (shared.quitting->load())
        return false;
    if (shared.generation->value.load() != generation)
        return false;
    if (!shared.webview || !may_receive_events(*shared.webview))
        return false;
    return shared.endpoint->endpoint.read([](auto const& endpoint) { return endpoint.has_value(); });
}

void emit(DropShared const& shared, std::string_view name, framework::Json payload)
{
    emit_page_event(*shared.app, shared.webview.get(), name, std::move(payload));
}

void emit_files(DropShared const& shared, DropFilesPayload const& payload)
{
    emit(shared, event_drop_files, to_json(payload));
}

DropFilesPayload single_error(std::string name, std::string_view message)
{
    DropFilesPayload payload;
    payload.errors.push_back({std::move(name), std::string(message)});
    return payload;
}

enum class EntryKind { Missing, Directory, Symlink, Regular, Other };

struct Entry {
    EntryKind kind = EntryKind::Missing;
    std::uint64_t size = 0;
};

// The entry itself, not what a link points to.
Entry look_at(std::filesystem::path const& path)
{
    struct stat info {};
    // Every lstat failure, not just a missing name, returns the default Entry, whose kind is
    // Missing.
    if (::lstat(path.c_str(), &info) != 0)
        return {};
    Entry entry;
    entry.size = static_cast<std::uint64_t>(info.st_size);
    if (S_ISDIR(info.st_mode))
        entry.kind = EntryKind::Directory;
    else if (S_ISLNK(info.st_mode))
        entry.kind = EntryKind::Symlink;
    else if (S_ISREG(info.st_mode))
        entry.kind = EntryKind::Regular;
    else
        entry.kind = EntryKind::Other;
    return entry;
}

// The path the open file has now, its folders' links resolved, as the system
// tracks it for the descriptor; none when the file was removed or has no path.
std::optional<std::filesystem::path> path_of_open_file(OpenFile const& file)
{
    std::error_code error;
    auto target = std::filesystem::read_symlink("/proc/self/fd/" + std::to_string(file.fd()), error);
    // Linux appends " (deleted)" to the link text of a removed file, so the existence test fails
    // for it, and pipes or sockets give text that is not an absolute path.
    if (error || !target.is_absolute() || !std::filesystem::exists(target, error) || error)
        return std::nullopt;
    return target;
}

// The last component as text, "" when the path ends in ".." or has none.
std::string file_name_of(std::filesystem::path const& path)
{
    std::string_view text = path.native();
    std::string_view last;
    std::size_t start = 0;
    // Walks the pieces between slashes and keeps the last that is neither empty nor a single dot:
    // /a/b/./ gives b. At the end of the text start becomes size plus one, which ends the loop.
    while (start <= text.size()) {
        std::size_t end = text.find('/', start);
        if (end == std::string_view::npos)
            end = text.size();
        auto piece = text.substr(start, end - start);
        if (!piece.empty() && piece != ".")
            last = piece;
        start = end + 1;
    }
    if (last == "..")
        return {};
    return utf8_lossy(last);
}

// The "/"-joined path of `resolved` below `root`, when it lies below it and
// each remaining component is a non-empty UTF-8 name.
std::optional<std::string> relative_below(std::filesystem::path const& resolved, std::filesystem::path const& root)
{
    // Compares whole components, not characters, so /work/app does not count as a parent of
    // /work/apple/x. With root /work/app, /work/app/src/a.c gives src/a.c, and the root itself
    // gives nothing because no component is left.
    auto r = resolved.begin();
    for (auto const& part : root) {
        if (part.empty())
            continue; // a trailing separator
        if (r == resolved.end() || *r != part)
            return std::nullopt;
        ++r;
    }
    std::string out;
    bool any = false;
    for (; r != resolved.end(); ++r) {
        auto const& name = r->native();
        if (name.empty() || !is_valid_utf8(name))
            return std::nullopt;
        if (any)
            out += '/';
        out += name;
        any = true;
    }
    if (!any)
        return std::nullopt;
    return out;
}

// Everything the worker needs, held by value, so that it does not reach back into DropState.
// context is the one in force at the moment of the drop.
struct DropJob {
    DropShared shared;
    std::uint64_t generation = 0;
    std::vector<std::filesystem::path> paths;
    std::optional<DropContext> context;
    AttachmentUpload upload;
};

// Step 2: a single dropped item that settles the drop by itself. Returns
// whether it did.
bool process_single_item(DropJob const& job)
{
    auto const& path = job.paths.front();
    auto const entry = look_at(path);
    if (entry.kind == EntryKind::Directory) {
        auto resolved = real_path_of(path);
        // The path goes to the page as JSON text, so a folder whose real path is not valid UTF-8
        // is reported as unresolved.
        bool const usable = resolved && is_valid_utf8(resolved->native());
        // Resolving may take time, so readiness is tested again. True is returned either way: the
        // drop is settled even when nothing is sent.
        if (!drop_target_ready(job.shared, job.generation))
            return true;
        if (usable)
            emit(job.shared, event_drop_folder, to_json(DropFolderPayload{resolved->native()}));
        else
            emit_files(job.shared, single_error(file_name_of(path), folder_unresolved_message));
        return true;
    }
    if (entry.kind == EntryKind::Symlink) {
        if (drop_target_ready(job.shared, job.generation))
            emit_files(job.shared, single_error(file_name_of(path), symlink_message));
        return true;
    }
    return false;
}

// What to do with one file: an error, a workspace path, or an upload.
void process_file(DropJob const& job, std::filesystem::path const& path,
                  std::optional<std::filesystem::path> const& root, std::optional<std::string> const& project_id,
                  std::optional<ServiceEndpoint> const& endpoint, DropFilesPayload& payload)
{
    // Each path through this function that returns adds exactly one entry to payload. The order of
    // the checks decides which error the user sees.
    std::string name = file_name_of(path);
    auto fail = [&](std::string_view message) { payload.errors.push_back({name, std::string(message)}); };

    auto const entry = look_at(path);
    switch (entry.kind) {
    case EntryKind::Missing:
        return fail(stat_failed_message);
    case EntryKind::Directory:
        return fail(mixed_folder_message);
    case EntryKind::Symlink:
        return fail(symlink_message);
    case EntryKind::Other:
        return fail(not_regular_message);
    case EntryKind::Regular:
        break;
    }
    if (entry.size > max_dropped_file_bytes)
        return fail(too_large_message);
    // The name is opened once, a final link refused, and from here on only
    // that open file counts: its type, size, resolved path and bytes. A name
    // swapped meanwhile changes nothing.
    auto file = open_regular_file(path);
    if (!file && file.error().kind == IoError::Kind::InvalidData)
        return fail(not_regular_message);
    // A link put in place after look_at makes the open fail with ELOOP, and gets the same message
    // as one seen there.
    if (!file && file.error().code == std::errc::too_many_symbolic_link_levels)
        return fail(symlink_message);
    // The open file's own size replaces the one from lstat, which remains the fallback when the
    // file could not be opened or its size not read.
    std::uint64_t const size = file ? file->size().value_or(entry.size) : entry.size;
    if (size > max_dropped_file_bytes)
        return fail(too_large_message);
    // A file that cannot be opened may still be named inside the workspace.
    auto resolved = file ? path_of_open_file(*file) : real_path_of(path);
    if (!resolved)
        return fail(unresolved_message);
    // Workspace files are named by relative path without being read. This comes before the empty
    // and unreadable checks, so an empty file inside the workspace is accepted, while one outside
    // is refused.
    if (root) {
        if (auto relative = relative_below(*resolved, *root)) {
            payload.workspace_files.push_back(std::move(*relative));
            return;
        }
    }
    if (size == 0)
        return fail(empty_message);
    if (!file)
        return fail(unreadable_message);
    // Asks for one byte more than allowed to notice growth: with a limit of 100, getting 101 bytes
    // proves the file too large without reading the rest.
    auto bytes = file->read_up_to(max_dropped_file_bytes + 1);
    if (!bytes)
        return fail(unreadable_message);
    if (bytes->empty())
        return fail(empty_message);
    if (bytes->size() > max_dropped_file_bytes)
        return fail(too_large_message); // it grew after the check
    // Only uploads need a project and a service, so the workspace files above succeed without a
    // valid project id.
    if (!project_id || !endpoint)
        return fail(not_ready_message);
    auto stored = job.upload(*endpoint, *project_id, name.empty() ? std::string_view("attachment") : name,
                             *bytes, attachment_upload_budget);
    if (stored)
        payload.uploaded.push_back(std::move(*stored));
    else
        fail(stored.error());
}

void process_dropped_paths(DropJob const& job)
{
    if (!drop_target_ready(job.shared, job.generation))
        return;
    if (job.paths.size() == 1 && process_single_item(job))
        return;

    DropFilesPayload payload;
    // Surplus paths give one error without a name, and the first ones are still handled. With a
    // limit of 10, 13 paths report 3 ignored.
    if (job.paths.size() > max_dropped_files) {
        payload.errors.push_back({"", "一次最多拖入 " + std::to_string(max_dropped_files) + " 个文件，已忽略其余 "
                                          + std::to_string(job.paths.size() - max_dropped_files) + " 个。"});
    }
    // Without a page context that takes attachments, the files are not examined further; the
    // errors so far go out in a single event.
    if (!job.context || !job.context->can_attach_files) {
        payload.errors.push_back({"", std::string(no_context_message)});
        if (drop_target_ready(job.shared, job.generation))
            emit_files(job.shared, payload);
        return;
    }

    std::optional<std::filesystem::path> root;
    // The real path is needed because it is compared with resolved file paths. If the workspace
    // cannot be resolved, root stays empty and the files are treated as uploads.
    if (job.context->workspace && !job.context->workspace->empty())
        root = real_path_of(*job.context->workspace);
    std::optional<std::string> project_id;
    // An invalid id is left out instead of ending the drop; a file that needs uploading then gets
    // the not-ready message.
    if (job.context->project_id && is_valid_identifier(*job.context->project_id, 128))
        project_id = job.context->project_id;
    // Taken once, so every upload of this drop uses the same service even if the slot changes.
    auto const endpoint = job.shared.endpoint->endpoint.snapshot();

    std::size_t const count = std::min(job.paths.size(), max_dropped_files);
    for (std::size_t i = 0; i < count; ++i) {
        if (!drop_target_ready(job.shared, job.generation))
            return;
        process_file(job, job.paths[i], root, project_id, endpoint, payload);
    }
    if (drop_target_ready(job.shared, job.generation))
        emit_files(job.shared, payload);
}

// Counts a new drop unless two already run.
bool try_count_drop(std::atomic<unsigned>& active)
{
    // A failed compare_exchange_weak reloads current, so the limit is tested again with the fresh
    // count. With a limit of 2 and a count of 1, two racing threads cannot both get in: the loser
    // then sees 2.
    unsigned current = active.load();
    while (current < max_active_drops) {
        if (active.compare_exchange_weak(current, current + 1))
            return true;
    }
    return false;
}

} // namespace

std::expected<DropContext, std::string> decode_drop_context(framework::Json const& value)
{
    DropContext context;
    // Defaults for keys the object form leaves out: an object with only projectId gives that
    // project, no workspace and no attachments. The array form must hold all three values in this
    // order. An explicit null for canAttachFiles is refused, since null is not a boolean.
    framework::Json project = nullptr;
    framework::Json workspace = nullptr;
    framework::Json attach = false;
    if (value.is_array()) {
        if (value.size() != 3)
            return std::unexpected(std::string("invalid length: expected struct DropContext with 3 elements"));
        project = value[0];
        workspace = value[1];
        attach = value[2];
    } else if (value.is_object()) {
        if (auto it = value.find("projectId"); it != value.end())
            project = *it;
        if (auto it = value.find("workspace"); it != value.end())
            workspace = *it;
        if (auto it = value.find("canAttachFiles"); it != value.end())
            attach = *it;
    } else {
        return std::unexpected(std::string("invalid type: expected struct DropContext"));
    }
    auto p = optional_text(project);
    auto w = optional_text(workspace);
    if (!p)
        return std::unexpected(p.error());
    if (!w)
        return std::unexpected(w.error());
    if (!attach.is_boolean())
        return std::unexpected(std::string("invalid type: expected a boolean for struct DropContext"));
    context.project_id = *p;
    context.workspace = *w;
    context.can_attach_files = attach.get<bool>();
    return context;
}

framework::Json to_json(DropHoverPayload const& payload)
{
    framework::Json out = framework::Json::object();
    out["active"] = payload.active;
    // Empty fields are left out rather than sent as null, so the end of a hover carries only
    // active, set to false.
    if (payload.kind)
        out["kind"] = *payload.kind;
    if (payload.count)
        out["count"] = *payload.count;
    return out;
}

framework::Json to_json(DropFilesPayload const& payload)
{
    framework::Json errors = framework::Json::array();
    for (auto const& error : payload.errors)
        errors.push_back(framework::Json{{"name", error.name}, {"message", error.message}});
    // All three keys are written even when their lists are empty.
    framework::Json out = framework::Json::object();
    out["workspaceFiles"] = payload.workspace_files;
    out["uploaded"] = payload.uploaded;
    out["errors"] = std::move(errors);
    return out;
}

framework::Json to_json(DropFolderPayload const& payload)
{
    return framework::Json{{"path", payload.path}};
}

AttachmentUpload real_attachment_upload()
{
    return [](ServiceEndpoint const& endpoint, std::string_view project_id, std::string_view file_name,
              std::string_view bytes, Budget budget) {
        return upload_attachment(endpoint, project_id, file_name, bytes, budget);
    };
}

// An empty upload function selects the real one, so m_upload can be called without a test.
DropState::DropState(std::shared_ptr<PageGeneration> generation, std::shared_ptr<EndpointSlot> endpoint,
                     std::shared_ptr<std::atomic<bool>> quitting, AttachmentUpload upload)
    : m_generation(std::move(generation)), m_endpoint(std::move(endpoint)), m_quitting(std::move(quitting)),
      m_upload(upload ? std::move(upload) : real_attachment_upload())
{
}

std::shared_ptr<DropState> new_drop_state(std::shared_ptr<PageGeneration> generation,
                                          std::shared_ptr<EndpointSlot> endpoint,
                                          std::shared_ptr<std::atomic<bool>> quitting, AttachmentUpload upload)
{
    return std::make_shared<DropState>(std::move(generation), std::move(endpoint), std::move(quitting),
                                       std::move(upload));
}

void DropState::handle_drag_drop_event(framework::App& app, framework::Window& window,
                                       framework::DragDrop const& event)
{
    DropShared shared{app.shared_from_this(), window.webview(), m_generation, m_endpoint, m_quitting};
    std::uint64_t const generation = m_generation->value.load();
    if (!drop_target_ready(shared, generation))
        return;

    using Kind = framework::DragDrop::Kind;
    auto const n = event.paths.size();
    switch (event.kind) {
    case Kind::Enter: {
        if (n == 0)
            return;
        DropHoverPayload hover{true, "files", std::min<std::uint64_t>(n, max_dropped_files)};
        if (n == 1 && look_at(event.paths.front()).kind == EntryKind::Directory)
            hover = {true, "folder", 1};
        emit(shared, event_drop_hover, to_json(hover));
        return;
    }
    case Kind::Over:
        return;
    case Kind::Leave:
        emit(shared, event_drop_hover, to_json(DropHoverPayload{false, {}, {}}));
        return;
    case Kind::Drop:
        break;
    }

    // Ends the hover display before anything else, so it is cleared for empty and refused drops
    // too.
    emit(shared, event_drop_hover, to_json(DropHoverPayload{false, {}, {}}));
    if (n == 0)
        return;
    if (!try_count_drop(*m_active)) {
        emit_files(shared, single_error("", busy_message));
        return;
    }
    // The context is copied now, so a change of page context during the work does not affect this
    // drop. shared is moved from here and must not be used below.
    DropJob job{std::move(shared), generation, event.paths, m_context.snapshot(), m_upload};
    bool const started = start_detached_thread([job = std::move(job), active = m_active]() {
        // The destructor gives the slot back when processing returns or throws. The worker reaches
        // the counter through its own copy of the pointer, not through DropState.
        struct Release {
            std::atomic<unsigned>& active;
            ~Release() { active.fetch_sub(1); }
        } release{*active};
        process_dropped_paths(job);
    });
    if (!started)
        end_for_thread_start_failure();
}

} // namespace tessoric
