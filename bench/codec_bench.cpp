// The per-answer work of a read: checking a frame and decoding one field.
#include <benchmark/benchmark.h>

#include <string>

#include "codec/FieldView.h"
#include "codec/Hex.h"
#include "codec/ValueDecoder.h"
#include "codec/YdtFrame.h"

using namespace varnex;

namespace {

// Builds a frame whose information field is infoChars zeros. The length BuildYdtRequest returns
// sets the string's size, so the frame has to fit the 1100-byte buffer; the longest one asked for
// here carries 480 information characters.
std::string AnswerOfInfo(int infoChars) {
    std::string info(static_cast<size_t>(infoChars), '0');
    char request[1100];
    // An answer has the request's shape with RTN where CID2 stands.
    int n = BuildYdtRequest(YdtHeader{"20", "46"}, 1, "00", info.data(), infoChars, request,
                            sizeof request);
    return std::string(request, static_cast<size_t>(n));
}

void BM_CheckAnswer(benchmark::State& state) {
    std::string answer = AnswerOfInfo(static_cast<int>(state.range(0)));
    // The null pointer closes the list, as no count goes along with it.
    const char* const refused[] = {"01", "02", nullptr};
    for (auto _ : state) {
        int rc = CheckYdtAnswer(answer.data(), static_cast<int>(answer.size()),
                                YdtCheckCodes{60205, 60203, 60204}, RtnRule{refused});
        // Without this the compiler could drop a check whose result nobody reads.
        benchmark::DoNotOptimize(rc);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(answer.size()));
}
// A short and a long information field, so that the part of the cost that grows with length shows.
BENCHMARK(BM_CheckAnswer)->Arg(60)->Arg(480);

void BM_DecodeFloat(benchmark::State& state) {
    // Taken low byte first, these digits are 0x3F800000, which is 1.0 in IEEE 754.
    const char field[] = "0000803F";
    char out[81];
    for (auto _ : state) {
        DecodeValue("FLOAT", FieldView(field, 8, 0), out, 80, 8, 0, 0);
        benchmark::DoNotOptimize(out);
    }
}
BENCHMARK(BM_DecodeFloat);

void BM_DecodeWord(benchmark::State& state) {
    const char field[] = "0102";
    char out[81];
    for (auto _ : state) {
        DecodeValue("WORD", FieldView(field, 4, 0), out, 80, 4, 0, 0);
        benchmark::DoNotOptimize(out);
    }
}
BENCHMARK(BM_DecodeWord);

}  // namespace
