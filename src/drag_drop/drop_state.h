#pragma once

// Files and folders dropped on the main window. A single folder goes to the
// page as a path; files become workspace files (inside the project's folder,
// referred to by relative path) or project attachments uploaded to the
// service. The page says beforehand, through the drop context, which project
// is open and whether files may be attached now.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/guarded.h"
#include "base/shared_state.h"
#include "connection/service_requests.h"
#include "framework/framework.h"

namespace tessoric {

struct DropContext {
    std::optional<std::string> project_id;
    std::optional<std::string> workspace;
    bool can_attach_files = false;
};

// The `context` argument: an object or an array of the three values.
std::expected<DropContext, std::string> decode_drop_context(framework::Json const& value);

inline constexpr std::size_t max_dropped_files = 8;
inline constexpr std::uint64_t max_dropped_file_bytes = max_attachment_bytes; // 25 MiB, itself allowed
inline constexpr unsigned max_active_drops = 2;
inline constexpr Budget attachment_upload_budget = std::chrono::seconds(30);

// Page payloads; keys in the order of the fields, absent ones left out.
struct DropHoverPayload {
    bool active = false;
    std::optional<std::string> kind; // "files" or "folder"
    std::optional<std::uint64_t> count;
};

struct DropError {
    std::string name; // "" for an error about the whole drop
    std::string message;
};

struct DropFilesPayload {
    std::vector<std::string> workspace_files;
    std::vector<std::string> uploaded;
    std::vector<DropError> errors;
};

struct DropFolderPayload {
    std::string path;
};

framework::Json to_json(DropHoverPayload const& payload);
framework::Json to_json(DropFilesPayload const& payload);
framework::Json to_json(DropFolderPayload const& payload);

// Stores one file as a project attachment: the stored path or a short error
// text for the user. The real one is `upload_attachment` on the shared
// libcurl transport.
using AttachmentUpload = std::function<std::expected<std::string, std::string>(
    ServiceEndpoint const& endpoint, std::string_view project_id, std::string_view file_name,
    std::string_view bytes, Budget budget)>;

AttachmentUpload real_attachment_upload();

class DropState final {
public:
    DropState(std::shared_ptr<PageGeneration> generation, std::shared_ptr<EndpointSlot> endpoint,
              std::shared_ptr<std::atomic<bool>> quitting, AttachmentUpload upload = {});
    DropState(DropState const&) = delete;
    DropState& operator=(DropState const&) = delete;

    // Replaces the context; a poisoned lock leaves it alone.
    void set_drop_context(std::optional<DropContext> context) { m_context.store(std::move(context)); }
    std::optional<DropContext> drop_context() const { return m_context.snapshot(); }

    // Every drag-and-drop event of the main window, on the main thread. A
    // drop's work runs on its own detached worker, at most two at a time.
    void handle_drag_drop_event(framework::App& app, framework::Window& window, framework::DragDrop const& event);

    // Drop workers now running.
    unsigned active_drops() const { return m_active->load(); }

private:
    std::shared_ptr<PageGeneration> m_generation;
    std::shared_ptr<EndpointSlot> m_endpoint;
    std::shared_ptr<std::atomic<bool>> m_quitting;
    AttachmentUpload m_upload;
    std::shared_ptr<std::atomic<unsigned>> m_active = std::make_shared<std::atomic<unsigned>>(0);
    Guarded<std::optional<DropContext>> m_context{std::nullopt};
};

std::shared_ptr<DropState> new_drop_state(std::shared_ptr<PageGeneration> generation,
                                          std::shared_ptr<EndpointSlot> endpoint,
                                          std::shared_ptr<std::atomic<bool>> quitting, AttachmentUpload upload = {});

} // namespace tessoric
