#pragma once

#include <filesystem>

namespace tessoric::test {

// A fresh directory under the system's temporary folder, removed with its contents.
class TempDir final {
public:
    TempDir();
    ~TempDir();
    TempDir(TempDir const&) = delete;
    TempDir& operator=(TempDir const&) = delete;

    std::filesystem::path const& path() const { return m_path; }
    std::filesystem::path operator/(std::filesystem::path const& child) const { return m_path / child; }

private:
    std::filesystem::path m_path;
};

void write_text(std::filesystem::path const& path, std::string_view text);
std::string read_text(std::filesystem::path const& path);

} // namespace tessoric::test
