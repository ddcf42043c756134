#pragma once
// Fixtures on the machine table: vises and clamps, each a definition of
// solid bodies placed at a position, turned by quarter turns. A project and a
// machine each keep their placements as one TOML document.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "lib_base/uuid.hpp"
#include "rid_uri/error.hpp"
#include "rid_uri/project/keep_out.hpp"
#include "rid_uri/project/setup.hpp"

namespace rid_uri::project {

enum class FixtureKind : uint8_t { Clamp = 0, Vise = 1 };
std::string_view to_string(FixtureKind kind);  // "CLAMP", "VISE"

struct SolidRectangle {
    Xy min;
    Xy max;
    friend bool operator==(const SolidRectangle&, const SolidRectangle&) = default;
};
struct SolidCircle {
    Xy centre;
    double radius = 0.0;
    friend bool operator==(const SolidCircle&, const SolidCircle&) = default;
};

struct FixtureSolid {
    std::string name;
    std::variant<SolidRectangle, SolidCircle> shape;
    double bottom = 0.0;
    double top = 0.0;
    bool moving_jaw = false;
    // Defaulted in the source, compiled once.
    friend bool operator==(const FixtureSolid&, const FixtureSolid&);
};

struct FixtureDefinition {
    lib_base::Uuid id;
    std::string name;
    FixtureKind kind = FixtureKind::Clamp;
    double margin = 0.0;       // clearance kept around every body, mm
    double jaw_opening = 0.0;  // of a vise, mm
    std::vector<FixtureSolid> solids;
    // Defaulted in the source, compiled once.
    friend bool operator==(const FixtureDefinition&, const FixtureDefinition&);
};

// One placement of a definition.
struct Fixture {
    lib_base::Uuid id;
    Frame frame = Frame::Work;
    Xy at;
    uint8_t quarter_turns = 0;
    std::optional<double> jaw_opening;  // the placement's own jaw opening
    FixtureDefinition definition;
    // Defaulted in the source, compiled once.
    friend bool operator==(const Fixture&, const Fixture&);
};

// The placements of a fixtures document, in document order, or the first
// failure as InvalidArgument.
[[nodiscard]] CamResult<std::vector<Fixture>> parse_fixtures_toml(std::string_view text);

// The placements as a fixtures document (an array of tables "fixtures",
// keys in the order the reader documents, every length a float) that
// parse_fixtures_toml reads back to the same list. A value TOML cannot carry
// (a non-finite number, text that is not UTF-8) fails with
// "Cannot write TOML: " and the reason.
[[nodiscard]] CamResult<std::string> write_fixtures_toml(const std::vector<Fixture>& fixtures);

}  // namespace rid_uri::project
