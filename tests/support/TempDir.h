// A fresh folder under the system's temporary folder, removed with all it
// holds when the object goes.
#pragma once
#include <string>

namespace varnex::test {

// Any thread may call path and Write (for different files); it is made and
// destroyed by one thread while nobody uses it.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return m_path; }

    // Writes `contents` byte for byte to `relativePath` under the folder,
    // creating the folders on the way; returns the file's full path.
    std::string Write(const std::string& relativePath, const std::string& contents) const;

private:
    std::string m_path;
};

}  // namespace varnex::test
