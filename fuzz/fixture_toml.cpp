// Fuzz harness of the fixture TOML document: any text is read or refused
// with a message, never a crash; text that toml++ cannot parse (a non-ASCII
// bare key included) gives "Bad TOML: …", and every fixture read has a
// finite position and at most three quarter turns.

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "rid_uri/project/fixture.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto fixtures = rid_uri::project::parse_fixtures_toml(text);
    if (!fixtures) {
        if (fixtures.error().message().empty()) {
            std::abort();
        }
        return 0;
    }
    for (const rid_uri::project::Fixture& f : *fixtures) {
        if (!std::isfinite(f.at.x) || !std::isfinite(f.at.y) || f.quarter_turns > 3) {
            std::abort();
        }
    }
    return 0;
}
