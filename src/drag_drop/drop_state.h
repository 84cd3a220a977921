#pragma once

// Files dropped on the main window: the page tells where they may go.

#include <atomic>
#include <expected>
#include <memory>
#include <optional>
#include <string>

#include "framework/framework.h"
#include "main/guarded.h"
#include "main/shared_state.h"

namespace tessoric {

struct DropContext {
    std::optional<std::string> project_id;
    std::optional<std::string> workspace;
    bool can_attach_files = false;
};

// The `context` argument: an object or an array of the three values.
std::expected<DropContext, std::string> decode_drop_context(framework::Json const& value);

class DropState final {
public:
    DropState(std::shared_ptr<PageGeneration> generation, std::shared_ptr<EndpointSlot> endpoint,
              std::shared_ptr<std::atomic<bool>> quitting)
        : m_generation(std::move(generation)), m_endpoint(std::move(endpoint)), m_quitting(std::move(quitting))
    {
    }

    void set_drop_context(std::optional<DropContext> context) { m_context.store(std::move(context)); }
    std::optional<DropContext> drop_context() const { return m_context.snapshot(); }
    void handle_drag_drop_event(framework::App&, framework::Window&, framework::DragDrop const&) {}

private:
    std::shared_ptr<PageGeneration> m_generation;
    std::shared_ptr<EndpointSlot> m_endpoint;
    std::shared_ptr<std::atomic<bool>> m_quitting;
    Guarded<std::optional<DropContext>> m_context{std::nullopt};
};

} // namespace tessoric
