// Home Assistant's templates rendered by the engine it uses (Jinja2, through
// python3 and tests/service/render_templates.py), for the discovery tests.
#pragma once
#include <nlohmann/json.hpp>

#include <cstdio>
#include <fstream>
#include <string>

namespace varnex::test {

// `cases`: a list of {"template", "variables"}; the answer a list of
// {"ok", "text"} or {"ok": false, "error"}, or a null when python3 failed.
inline nlohmann::json RenderTemplates(const nlohmann::json& cases, const std::string& folder) {
    const std::string in = folder + "/templates.json";
    std::ofstream(in) << cases.dump();
    const std::string command = "python3 " VARNEX_SOURCE_DIR "/tests/service/render_templates.py " + in;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return nullptr;
    std::string text;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) text.append(buffer, n);
    if (pclose(pipe) != 0) return nullptr;
    return nlohmann::json::parse(text, nullptr, false);
}

}  // namespace varnex::test
