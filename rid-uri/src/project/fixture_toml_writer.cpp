// The fixtures document written key by key in the order its readers expect:
// toml++ would sort the keys of every table, so the tree is rendered here,
// in the standard TOML layout (arrays of tables as sections, number pairs
// inline).

#include <cmath>
#include <optional>
#include <string>
#include <utility>

#include <fmt/format.h>

#include "lib_base/toml_text.hpp"
#include "rid_uri/project/fixture.hpp"

namespace rid_uri::project {
namespace {

struct TomlOut {
    std::string text;
    std::string error;

    // A TOML float: always with a fraction or an exponent (10.0, not 10).
    std::string number(double value) {
        if (!std::isfinite(value)) {
            error = fmt::format("a fixture value is not a finite number ({})", value);
            return "0.0";
        }
        return lib_base::toml_text::float_text(value);
    }

    // Text that is not UTF-8 has no TOML form.
    std::string string(std::string_view value) {
        std::optional<std::string> text = lib_base::toml_text::basic_string(value);
        if (!text) {
            error = "a fixture text is not valid UTF-8";
            return "\"\"";
        }
        return std::move(*text);
    }

    std::string pair(const Xy& xy) { return fmt::format("[{}, {}]", number(xy.x), number(xy.y)); }

    void line(std::string_view key, const std::string& value) {
        text += fmt::format("{} = {}\n", key, value);
    }
};

void write_solid(TomlOut& out, const FixtureSolid& solid) {
    out.text += "\n[[fixtures.fixture.solids]]\n";
    out.line("name", out.string(solid.name));
    if (const auto* rect = std::get_if<SolidRectangle>(&solid.shape)) {
        out.line("shape", out.string("RECTANGLE"));
        out.line("min", out.pair(rect->min));
        out.line("max", out.pair(rect->max));
    } else {
        const auto& circle = std::get<SolidCircle>(solid.shape);
        out.line("shape", out.string("CIRCLE"));
        out.line("centre", out.pair(circle.centre));
        out.line("radius", out.number(circle.radius));
    }
    out.line("bottom", out.number(solid.bottom));
    out.line("top", out.number(solid.top));
    out.line("movingJaw", solid.moving_jaw ? "true" : "false");
}

}  // namespace

CamResult<std::string> write_fixtures_toml(const std::vector<Fixture>& fixtures) {
    TomlOut out;
    for (const Fixture& f : fixtures) {
        if (!out.text.empty()) {
            out.text += "\n";
        }
        out.text += "[[fixtures]]\n";
        out.line("id", out.string(f.id.to_string()));
        out.line("frame", out.string(to_string(f.frame)));
        out.line("at", out.pair(f.at));
        out.line("quarterTurns", fmt::format("{}", f.quarter_turns));
        if (f.jaw_opening) {
            out.line("jawOpening", out.number(*f.jaw_opening));
        }
        const FixtureDefinition& d = f.definition;
        out.text += "\n[fixtures.fixture]\n";
        out.line("id", out.string(d.id.to_string()));
        out.line("name", out.string(d.name));
        out.line("kind", out.string(to_string(d.kind)));
        out.line("margin", out.number(d.margin));
        out.line("jawOpening", out.number(d.jaw_opening));
        if (d.solids.empty()) {
            out.line("solids", "[]");
        }
        for (const FixtureSolid& solid : d.solids) {
            write_solid(out, solid);
        }
    }
    if (!out.error.empty()) {
        return std::unexpected(
            CamError::invalid_argument(fmt::format("Cannot write TOML: {}", out.error)));
    }
    return out.text;
}

}  // namespace rid_uri::project
