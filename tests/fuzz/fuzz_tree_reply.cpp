// The tool's in-place reading of a reply's option trees against protobuf's own
// parse: any payload must read the same both ways, or be refused by both.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "tests/ctl/tree_reading.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view payload(reinterpret_cast<const char*>(data), size);
    if (tree_reading::in_place(payload) != tree_reading::by_protobuf(payload))
        std::abort();
    return 0;
}
