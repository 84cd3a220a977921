/*
 * Turns JSON text from files and service replies into typed records. Readers that take bytes first
 * get a parsed top-level object from parse_object, then pull out their fields in turn, and the
 * first failure becomes the result of the whole read. Only presence and type are judged here;
 * whether the values fit this workspace, project or service is left to the callers.
 */
#include "connection/records.h"

namespace tessoric {

namespace {

using namespace strict_json;

// Valid JSON of another kind, such as [] or null, is refused here, so the readers can look up keys
// without checking the type again.
std::expected<nlohmann::json, RecordParseError> parse_object(std::string_view bytes)
{
    auto value = parse_strict_json(bytes);
    if (!value) {
        return std::unexpected(value.error());
    }
    if (!value->is_object()) {
        return std::unexpected(RecordParseError{"not an object"});
    }
    return std::move(*value);
}

// Unwraps a field or leaves the enclosing reader with the failure.
#define TAKE(target, expression)                        \
    do {                                                \
        auto taken_ = (expression);                     \
        if (!taken_) {                                  \
            return std::unexpected(taken_.error());     \
        }                                               \
        target = std::move(*taken_);                    \
    } while (false)

} // namespace

std::expected<Anchor, RecordParseError> read_anchor(std::string_view bytes)
{
    auto object = parse_object(bytes);
    if (!object) {
        return std::unexpected(object.error());
    }
    Anchor anchor;
    std::string workspace, ready_file;
    // TAKE contains a return: on failure the function ends on that line and the half-filled record
    // is dropped. If several fields are bad, the first in this order decides the error. The
    // version number is only read here; discovery compares it with 1.
    TAKE(anchor.schema_version, required_u32(*object, "schema_version"));
    TAKE(anchor.service_id, required_text(*object, "service_id"));
    TAKE(anchor.project_id, required_text(*object, "project_id"));
    TAKE(workspace, required_text(*object, "workspace"));
    TAKE(ready_file, required_text(*object, "ready_file"));
    anchor.workspace = std::move(workspace);
    anchor.ready_file = std::move(ready_file);
    return anchor;
}

std::expected<Ready, RecordParseError> read_ready(std::string_view bytes)
{
    auto object = parse_object(bytes);
    if (!object) {
        return std::unexpected(object.error());
    }
    Ready ready;
    std::string workspace;
    // The address stays plain text at this point; read_ready_file parses and checks it.
    TAKE(ready.url, required_text(*object, "url"));
    TAKE(ready.service_id, required_text(*object, "service_id"));
    TAKE(ready.project_id, required_text(*object, "project_id"));
    TAKE(workspace, required_text(*object, "workspace"));
    ready.workspace = std::move(workspace);
    return ready;
}

std::expected<BuildCapabilities, RecordParseError> read_build_capabilities(nlohmann::json const& value)
{
    if (!value.is_object()) {
        return std::unexpected(RecordParseError{"\"capabilities\" is not an object"});
    }
    BuildCapabilities capabilities;
    // The false is the fallback handed over for an object without this key.
    TAKE(capabilities.desktop_cors, optional_bool(value, "desktop_cors", false));
    return capabilities;
}

std::expected<BuildIdentity, RecordParseError> read_build_identity(std::string_view bytes)
{
    auto object = parse_object(bytes);
    if (!object) {
        return std::unexpected(object.error());
    }
    BuildIdentity identity;
    TAKE(identity.service_id, required_text(*object, "service_id"));
    TAKE(identity.schema_version, required_u32(*object, "schema_version"));
    TAKE(identity.backend_version, required_text(*object, "backend_version"));
    // A missing key leaves the capabilities as they were constructed. A key that is present must
    // hold an object, so an explicit null fails the whole identity, unlike "shutdown" in
    // read_status.
    auto it = object->find("capabilities");
    if (it != object->end()) {
        TAKE(identity.capabilities, read_build_capabilities(*it));
    }
    return identity;
}

std::expected<Status, RecordParseError> read_status(std::string_view bytes)
{
    auto object = parse_object(bytes);
    if (!object) {
        return std::unexpected(object.error());
    }
    Status status;
    std::string workspace;
    TAKE(status.service_id, required_text(*object, "service_id"));
    TAKE(status.project_id, required_text(*object, "project_id"));
    TAKE(workspace, required_text(*object, "workspace"));
    TAKE(status.version, required_text(*object, "version"));
    TAKE(status.phase, required_text(*object, "phase"));
    status.workspace = std::move(workspace);
    // This key is required, but an empty array is enough. The elements are not looked at, so code
    // that uses them must check their shape itself.
    auto projects = object->find("projects");
    if (projects == object->end()) {
        return std::unexpected(RecordParseError{"missing \"projects\""});
    }
    if (!projects->is_array()) {
        return std::unexpected(RecordParseError{"\"projects\" is not an array"});
    }
    status.projects = std::move(*projects);
    // Missing and null both leave the field as constructed. Any other value is taken over whatever
    // its type, so its reader has to check it.
    auto shutdown = object->find("shutdown");
    if (shutdown != object->end() && !shutdown->is_null()) {
        status.shutdown = std::move(*shutdown);
    }
    return status;
}

std::expected<UploadReply, RecordParseError> read_upload_reply(std::string_view bytes)
{
    auto object = parse_object(bytes);
    if (!object) {
        return std::unexpected(object.error());
    }
    UploadReply reply;
    // The path is taken as the service wrote it; only its being text is required.
    TAKE(reply.path, required_text(*object, "path"));
    return reply;
}

// The parser's detail is dropped on purpose: each format failure gives the same fixed sentence,
// whichever field caused it.
std::string record_format_error(RecordParseError const&) { return std::string(record_format_message); }

} // namespace tessoric
