#include "cli/LineRecord.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <regex>
#include <sstream>

#include "cli/Environment.h"

namespace varnex::cli {

std::vector<LineExchange> ParseTrace(const std::string& text, int port) {
    // Matches, for example, "port 3 addr 1 -> 2 bytes: 7E 32" anywhere in a line. The byte count
    // is matched but not compared with the bytes that follow.
    static const std::regex kRecord(R"(port (-?\d+) addr (-?\d+) (->|<-) (\d+) bytes:((?: [0-9A-F]{2})*))");
    std::vector<LineExchange> exchanges;
    std::istringstream lines(text);
    std::string line;
    bool open = false;
    while (std::getline(lines, line)) {
        std::smatch m;
        if (!std::regex_search(line, m, kRecord) || std::stoi(m[1].str()) != port) continue;
        std::string bytes;
        const std::string hex = m[5].str();
        // Each byte is a space and two digits, so in " 7E 32" the digits start at 1 and 4.
        for (size_t at = 1; at + 1 < hex.size(); at += 3)
            bytes += static_cast<char>(std::stoi(hex.substr(at, 2), nullptr, 16));
        if (m[3].str() == "->") {
            exchanges.push_back(LineExchange{bytes, ""});
            open = true;
        } else if (open) {
            // Only the first answer after a request is kept. Further ones, or one before any
            // request, are dropped, and a request without an answer keeps an empty `received`.
            exchanges.back().received = bytes;
            open = false;
        }
    }
    return exchanges;
}

std::string MakeTempFolder(const std::string& prefix) {
    std::error_code error;
    const std::filesystem::path base = std::filesystem::temp_directory_path(error);
    if (error) return "";
    std::random_device seed;
    std::mt19937 random(seed());
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::filesystem::path folder = base / (prefix + "-" + std::to_string(random() % 100000000u));
        // True only if this call made the folder. A name already taken gives false, and the next
        // attempt draws another number.
        if (std::filesystem::create_directory(folder, error)) return folder.string();
    }
    return "";
}

TraceCapture::TraceCapture() {
#ifndef _WIN32
    // On Windows the trace goes to the logging library or the debugger, not to a file.
    m_folder = MakeTempFolder("varnex-trace");
    if (m_folder.empty()) return;
    const std::string file = (std::filesystem::path(m_folder) / "trace.log").string();
    // m_file is set only when both variables were, so otherwise Text returns an empty string.
    if (SetEnvironment("VARNEX_TRACE", "1") && SetEnvironment("VARNEX_LOG", file)) m_file = file;
#endif
}

TraceCapture::~TraceCapture() {
    std::error_code ignored;
    // The error code keeps a failed removal from throwing out of the destructor.
    if (!m_folder.empty()) std::filesystem::remove_all(m_folder, ignored);
}

std::string TraceCapture::Text() const {
    if (m_file.empty()) return "";
    std::ifstream file(m_file, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

}  // namespace varnex::cli
