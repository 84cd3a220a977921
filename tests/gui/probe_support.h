#pragma once

// What the GUI probes share: their ok/FAIL report lines, running a helper
// command, and serving a fixed set of small pages as the application's origin.

#include "framework/framework.h"

#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace gui_probe {

inline int failures = 0;

inline void check(bool ok, std::string const& what, std::string const& detail = {})
{
    std::printf("%s %s%s%s\n", ok ? "ok  " : "FAIL", what.c_str(), detail.empty() ? "" : ": ", detail.c_str());
    if (!ok) {
        ++failures;
    }
}

// The exit status of a probe that cannot run, after saying why: "skipped"
// (77) for a developer without a display, a failure where the test command
// requires the desktop checks to run (TESSORIC_REQUIRE_DESKTOP set).
inline int skip_probe(std::string const& why)
{
    bool const required = std::getenv("TESSORIC_REQUIRE_DESKTOP") != nullptr;
    std::printf("%s: %s\n", required ? "FAIL skipped where the desktop checks are required" : "skipped", why.c_str());
    return required ? 1 : 77;
}

// The standard output of a shell command; empty if it could not run.
inline std::string run_capture(std::string const& command)
{
    std::string out;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[256];
        while (std::fgets(buffer, sizeof buffer, pipe)) {
            out += buffer;
        }
        pclose(pipe);
    }
    return out;
}

// Serves `files` by path, "/" as "/index.html"; any other path is a 404.
inline auto serve_files(std::map<std::string, tessoric::framework::PageAsset> files)
{
    return [files = std::move(files)](std::string_view path) -> std::optional<tessoric::framework::PageAsset> {
        auto it = files.find(std::string(path == "/" ? "/index.html" : path));
        return it == files.end() ? std::nullopt : std::optional<tessoric::framework::PageAsset>(it->second);
    };
}

} // namespace gui_probe
