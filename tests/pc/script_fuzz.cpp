// Fuzz target: input scripts and start times are user input; parsing must never crash
// and an accepted script must be in time order.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "frontend/options.h"
#include "frontend/script.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    std::string error;
    auto script = pc::parse_script(text, &error);
    if (script) {
        for (size_t i = 1; i < script->events.size(); ++i)
            if (script->events[i].at < script->events[i - 1].at) std::abort();
    } else if (error.rfind("line ", 0) != 0) {
        std::abort();  // every error names its line
    }
    (void)pc::parse_start_time(text);
    (void)pc::parse_seconds(text);
    return 0;
}
