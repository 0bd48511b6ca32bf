// Runs a fuzz target without the fuzzing engine: each file named on the
// command line is one input (a folder: every file in it); with none, a few
// built-in inputs are used.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <string>
#include <vector>

// Hands byte strings one after another to the single fuzz target linked into the program. Paths
// are all expanded to files before the first one runs, so an empty folder ends the run with code 2
// before any input is tried, while an unreadable file is noticed only when its turn comes. A
// failed check in a target aborts the process, so the closing count appears only after every input
// has returned.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

void Run(const std::string& input) {
    LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(input.data()), input.size());
}

// Appending byte by byte keeps zero bytes, and the cast keeps the low eight bits, so 0xFF becomes
// the single byte FF.
std::string Bytes(std::initializer_list<int> bytes) {
    std::string text;
    for (int b : bytes) text += static_cast<char>(b);
    return text;
}

std::vector<std::string> BuiltInInputs() {
    std::vector<std::string> inputs = {
        "",
        "~",
        "~10012A430000FDA4\r",
        "~10012A41E00200FD2F\r",
        "~10012AE7C0040100FCB7\r",
        "~20014602E00201fd35\r",
        "~20014602D00201FD35\r",
        std::string(20, '\xFF'),
        std::string(600, '~'),
    };
    std::string all;
    for (int c = 0; c < 256; ++c) all += static_cast<char>(c);
    inputs.push_back(all);
    // For the decoders: type, window, then len, firstBit, lastBit and index,
    // each a kind byte and its value, then the answer.
    for (int pick = 0; pick < 8; ++pick) {
        inputs.push_back(Bytes({pick, 80, 0, 8, 0, 0, 0, 7, 0, 0}) + "0000803F");
        inputs.push_back(Bytes({pick, 80, 2, 0xFF, 0xFF, 0xFF, 0x7F, 2, 0, 0, 0, 0x80, 0, 0xFE}) +
                         "FFFF7F7F");
        // Taken low byte first, 0x2C 0x01 is 300, the number of '7' characters that follow.
        inputs.push_back(Bytes({pick, 5, 1, 0x2C, 0x01, 0, 0, 0, 0x7F, 3, 0}) + std::string(300, '7'));
        inputs.push_back(Bytes({pick, 0, 0, 0xF8, 0, 0xFB, 0, 0xFE, 0, 0xFF}) + "80");
    }
    inputs.push_back(Bytes({0xF3, 80, 3, 4, 3, 0, 3, 3, 0, 0}) + "WORD" + std::string(4, '\0') + "0102");
    // For the profile reader: whole files.
    inputs.push_back("[cmd-1]\nSendCmd=42\ntype=WORD\nIndex=13\nLen=4\n");
    inputs.push_back("SendCmd=top\r\n[ cmd-1 ]\r\nSendCmd = \"quoted value\" \r\nIndex=0x1F\r\n");
    inputs.push_back("\xEF\xBB\xBF[CMD-1]\nsendcmd='ab'\n[cmd-1]\nSendCmd=second\n");
    inputs.push_back("[cmd-1\nSendCmd=no header\n[cmd-1]]\nSendCmd\nSendCmd=x\n");
    // The 400 characters exceed the profile target's largest buffer of 300, and -2147483649 is one
    // below the 32-bit minimum.
    inputs.push_back("[cmd-1]\nSendCmd=" + std::string(400, 'v') + "\nIndex=-2147483649\n");
    inputs.push_back("[cmd-1]\nIndex=0b101\nLen=  -0o17\nSendCmd=\"\"\n[]\n=\n");
    const char withNul[] = "[cmd-1]\nSendCmd=ab\0cd\n[x\0y]\nk\0=v\n";
    // The explicit size carries the inner NULs along, less one for the literal's own terminator;
    // the array alone would end after "ab".
    inputs.push_back(std::string(withNul, sizeof withNul - 1));
    // For the battery monitor: address pick, signal pick, then the answer.
    const std::string analog = "~20014600B0140000803F0102FFFF7F7FF926\r";
    inputs.push_back(Bytes({0, 0}) + "~20014600400C0000803F0102FB38\r");
    inputs.push_back(Bytes({0, 4}) + analog);
    inputs.push_back(Bytes({0, 0x80}) + analog);
    inputs.push_back(Bytes({20, 0}) + analog);
    // Against analog, 01 becomes 14 and 00 becomes 07, which raises the character sum by 4 + 7 =
    // 11, so the closing checksum drops from F926 to F91B.
    inputs.push_back(Bytes({19, 1}) + "~20144607B0140000803F0102FFFF7F7FF91B\r");
    inputs.push_back(Bytes({0, 2}) + "~20014600B0140000803F0102FFFF7F7Ff926\r");
    inputs.push_back(Bytes({0, 0}) + "~2001460180080000803FFC01\r");
    // The length digits 1E8 mean 488: the 12 characters before the fill plus 476 threes.
    inputs.push_back(Bytes({0, 0}) + "~2001460091E80000803F0102" + std::string(476, '3') + "9C54\r");
    return inputs;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::vector<std::string> inputs = BuiltInInputs();
        for (const std::string& input : inputs) Run(input);
        std::printf("%zu built-in inputs passed\n", inputs.size());
        return 0;
    }
    std::vector<std::string> paths;
    for (int i = 1; i < argc; ++i) {
        std::error_code error;
        // With an error code, a missing path yields false instead of throwing; it is then kept as
        // a file and reported when opening fails.
        if (std::filesystem::is_directory(argv[i], error)) {
            std::vector<std::string> files;
            for (const auto& entry : std::filesystem::directory_iterator(argv[i], error))
                if (entry.is_regular_file()) files.push_back(entry.path().string());
            // Directory iteration has no specified order, so sorting keeps runs repeatable.
            std::sort(files.begin(), files.end());
            if (files.empty()) {
                std::fprintf(stderr, "no inputs in %s\n", argv[i]);
                return 2;
            }
            paths.insert(paths.end(), files.begin(), files.end());
        } else {
            paths.emplace_back(argv[i]);
        }
    }
    for (const std::string& path : paths) {
        std::ifstream file(path, std::ios::binary);
        if (!file) {
            std::fprintf(stderr, "cannot read %s\n", path.c_str());
            return 2;
        }
        // Stream buffer iterators skip no whitespace, so the target gets the file's exact bytes.
        Run(std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()));
    }
    std::printf("%zu inputs passed\n", paths.size());
    return 0;
}
