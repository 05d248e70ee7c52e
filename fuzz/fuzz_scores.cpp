// The score service's reply on arbitrary bytes: no crash, and no field ever holds a separator.
#include "leaderboard.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

void check(bool ok) {
    if (!ok) std::abort();
}

bool clean(const std::string& field) {
    return field.find_first_of("*~#|") == std::string::npos;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string body(reinterpret_cast<const char*>(data), size);
    for (const auto& r : leaderboard::parseScores(body)) {
        // Empty pieces are dropped, so fields move forward: a record without a name has no fields
        // at all (a record of separators only, such as "#").
        if (r.name.empty())
            for (const auto* f : {&r.rank, &r.score, &r.date, &r.location, &r.device, &r.platform})
                check(f->empty());
        for (const auto* f : {&r.name, &r.rank, &r.score, &r.date, &r.location, &r.device, &r.platform})
            check(clean(*f));
    }
    return 0;
}
