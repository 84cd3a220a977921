#pragma once

// Which drags the main window takes for itself: files from outside the web
// view, handed over as local paths. Every other drag (a link, an image or
// text, from another program or from the page itself) belongs to the page,
// as it would in a browser.

#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

namespace tessoric::framework {

// The local path of a file:// URI of this machine ("file:///a%20b" is "/a b",
// "file://localhost/x" is "/x"); none for any other scheme or host, a query
// or fragment, an encoded NUL or slash-less path.
std::optional<std::filesystem::path> local_file_path(std::string_view uri);

// The paths of a "text/uri-list" (one URI a line, CR LF or LF, '#' starts a
// comment line) when the drag did not start in the web view and every URI in
// the list is a local file:// URI; none otherwise, also for an empty list.
std::optional<std::vector<std::filesystem::path>> claimed_file_paths(std::string_view uri_list,
                                                                     bool from_web_view);

} // namespace tessoric::framework
