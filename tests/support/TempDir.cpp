/*
 * Makes a uniquely named folder on construction, fills it through Write and removes it in the
 * destructor; failing to create or write throws, failing to remove is ignored.
 */
#include "support/TempDir.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <system_error>
#include <vector>

namespace fs = std::filesystem;

namespace varnex::test {

TempDir::TempDir() {
    std::string pattern = (fs::temp_directory_path() / "varnex-test-XXXXXX").string();
    std::vector<char> name(pattern.begin(), pattern.end());
    // mkdtemp replaces the X's in place, so it needs a writable copy ending in a null.
    name.push_back('\0');
    if (mkdtemp(name.data()) == nullptr) throw std::runtime_error("cannot create a folder from " + pattern);
    m_path = name.data();
}

TempDir::~TempDir() {
    std::error_code ignored;
    fs::remove_all(m_path, ignored);
}

std::string TempDir::Write(const std::string& relativePath, const std::string& contents) const {
    const fs::path full = fs::path(m_path) / relativePath;
    if (full.has_parent_path()) fs::create_directories(full.parent_path());
    std::ofstream file(full, std::ios::binary | std::ios::trunc);
    file.write(contents.data(), static_cast<std::streamsize>(contents.size()));
    // Closing flushes, so the check below also catches a write that fails only then.
    file.close();
    if (!file) throw std::runtime_error("cannot write " + full.string());
    return full.string();
}

}  // namespace varnex::test
