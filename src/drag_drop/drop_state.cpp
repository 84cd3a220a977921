#include "drag_drop/drop_state.h"

namespace tessoric {

namespace {

std::expected<std::optional<std::string>, std::string> optional_text(framework::Json const& value)
{
    if (value.is_null())
        return std::nullopt;
    if (!value.is_string())
        return std::unexpected(std::string("invalid type: expected a string or null for struct DropContext"));
    return value.get<std::string>();
}

} // namespace

std::expected<DropContext, std::string> decode_drop_context(framework::Json const& value)
{
    DropContext context;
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

} // namespace tessoric
