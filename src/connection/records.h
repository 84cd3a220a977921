#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/strict_json.h"

namespace tessoric {

// Records the companion service writes: two files in the private state directory
// and four HTTP replies. Readers only check shape and JSON types; whether a value
// is acceptable is for the caller to decide.

using RecordParseError = JsonParseError;

// web-service.json: the service currently serving this workspace.
struct Anchor {
    std::uint32_t schema_version = 0;
    std::string service_id;
    std::string project_id;
    std::filesystem::path workspace;
    std::filesystem::path ready_file;
};

// A ready file, written by the service once it listens.
struct Ready {
    std::string url;
    std::string service_id;
    std::string project_id;
    std::filesystem::path workspace;
};

struct BuildCapabilities {
    bool desktop_cors = false;
};

// GET /api/v1/service/build
struct BuildIdentity {
    std::string service_id;
    std::uint32_t schema_version = 0;
    std::string backend_version;
    BuildCapabilities capabilities; // all false when absent
};

// GET /api/v1/service
struct Status {
    std::string service_id;
    std::string project_id;
    std::filesystem::path workspace;
    std::string version;
    std::string phase;
    nlohmann::json projects = nlohmann::json::array(); // always an array
    std::optional<nlohmann::json> shutdown;            // absent and null both read as none
};

// The attachment upload's reply.
struct UploadReply {
    std::string path;
};

std::expected<Anchor, RecordParseError> read_anchor(std::string_view bytes);
std::expected<Ready, RecordParseError> read_ready(std::string_view bytes);
std::expected<BuildIdentity, RecordParseError> read_build_identity(std::string_view bytes);
std::expected<BuildCapabilities, RecordParseError> read_build_capabilities(nlohmann::json const& value);
std::expected<Status, RecordParseError> read_status(std::string_view bytes);
std::expected<UploadReply, RecordParseError> read_upload_reply(std::string_view bytes);

// The one sentence shown for any record read from a file that fails to parse.
inline constexpr std::string_view record_format_message = "本地服务记录不完整或格式无效。";
std::string record_format_error(RecordParseError const& error);

} // namespace tessoric
