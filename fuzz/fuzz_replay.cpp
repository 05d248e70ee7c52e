// Arbitrary bytes as a recorded game: the reader gives a recording or a reason, and a recording
// it gives has its records in frame order within the header's span, as many as it counts.
#include "GameReplay.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    auto read = gameReplay::read(text);
    if (!read.replay) {
        if (read.error.empty()) std::abort();
        return 0;
    }
    const auto& h = read.replay->header;
    if (read.replay->records.size() != h.records || h.endFrame <= h.startFrame) std::abort();
    int64_t last = h.startFrame;
    for (const auto& r : read.replay->records) {
        if (r.frame < last || r.frame > h.endFrame) std::abort();
        last = r.frame;
    }
    return 0;
}
