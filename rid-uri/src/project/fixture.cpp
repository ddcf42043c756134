/*
 * Reads placed fixtures from TOML text and checks them on the way. The parser walks the fixtures
 * array, and each placement reads its nested definition, which in turn reads its solids, all
 * through a few typed field readers. Failures come back as invalid-argument errors, and the first
 * one ends the whole read, so a caller gets either the full list or no list. The order in which
 * keys are read therefore decides which of several mistakes is reported.
 */
#include "rid_uri/project/fixture.hpp"

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

#include <fmt/format.h>
#include <toml++/toml.h>

#include "lib_base/number_text.hpp"
#include "lib_base/toml_text.hpp"

namespace rid_uri::project {
namespace {

CamError fail(std::string message) {
    return CamError::invalid_argument(std::move(message));
}

// TOML integers arrive as 64 bits, but the numeric readers take only those that fit 32: 2147483647
// passes and 2147483648 does not.
bool fits_i32(int64_t v) {
    return v >= std::numeric_limits<int32_t>::min() && v <= std::numeric_limits<int32_t>::max();
}

// A value that is not a table where a table is expected reads as a table
// without keys, so its first required key is reported missing.
const toml::table& as_table(const toml::node* node) {
    // Static because the returned reference must outlive the call. A null node gets the same empty
    // table.
    static const toml::table empty;
    if (node != nullptr) {
        if (const toml::table* t = node->as_table()) {
            return *t;
        }
    }
    return empty;
}

// Scalars other than strings are turned into text, so name = 5 reads as "5" and name = true as
// "true". Integers are not held to 32 bits here. Arrays, tables, dates and times are refused.
[[nodiscard]] CamResult<std::string> text_field(const toml::table& t, std::string_view key) {
    const toml::node* node = t.get(key);
    if (node == nullptr) {
        return std::unexpected(fail(fmt::format("Missing required field: {}", key)));
    }
    if (const auto* s = node->as_string()) {
        return s->get();
    }
    if (const auto* i = node->as_integer()) {
        return fmt::format("{}", i->get());
    }
    if (const auto* f = node->as_floating_point()) {
        return lib_base::format_short(f->get());
    }
    if (const auto* b = node->as_boolean()) {
        return std::string(b->get() ? "true" : "false");
    }
    return std::unexpected(fail(fmt::format("Field {} must be a scalar", key)));
}

// A number, or nothing when the key is missing.
[[nodiscard]] CamResult<std::optional<double>> number_field(const toml::table& t,
                                                            std::string_view key) {
    const toml::node* node = t.get(key);
    if (node == nullptr) {
        return std::optional<double>();
    }
    if (const auto* i = node->as_integer()) {
        if (!fits_i32(i->get())) {
            return std::unexpected(fail(fmt::format("Field {} is out of range", key)));
        }
        return std::optional<double>(static_cast<double>(i->get()));
    }
    // TOML floats may be inf or nan, and this reader returns them as they are.
    if (const auto* f = node->as_floating_point()) {
        return std::optional<double>(f->get());
    }
    return std::unexpected(fail(fmt::format("Field {} must be a number", key)));
}

// The result has two layers: the outer one fails on a value of the wrong type or range, the inner
// one is empty when the key is missing. Here both become errors.
[[nodiscard]] CamResult<double> required_number(const toml::table& t, std::string_view key) {
    auto n = number_field(t, key);
    if (!n) {
        return std::unexpected(std::move(n.error()));
    }
    if (!*n) {
        return std::unexpected(fail(fmt::format("Missing required field: {}", key)));
    }
    return **n;
}

// Only a missing key reads as 0.0. A value that is present but not a number is still an error.
[[nodiscard]] CamResult<double> optional_number(const toml::table& t, std::string_view key) {
    auto n = number_field(t, key);
    if (!n) {
        return std::unexpected(std::move(n.error()));
    }
    return n->value_or(0.0);
}

// Elements after the second are ignored, so [1, 2, 3] reads as (1, 2). A missing key, a value that
// is not an array, a short array and a bad coordinate all give the same message.
[[nodiscard]] CamResult<Xy> point_field(const toml::table& t, std::string_view key) {
    const toml::node* node = t.get(key);
    const toml::array* array = node != nullptr ? node->as_array() : nullptr;
    const auto coordinate = [](const toml::node* n) -> std::optional<double> {
        if (n == nullptr) {
            return std::nullopt;
        }
        if (const auto* f = n->as_floating_point()) {
            return f->get();
        }
        // An integer beyond 32 bits counts as no coordinate, which makes the whole point fail.
        if (const auto* i = n->as_integer(); i != nullptr && fits_i32(i->get())) {
            return static_cast<double>(i->get());
        }
        return std::nullopt;
    };
    if (array != nullptr && array->size() >= 2) {
        const auto x = coordinate(array->get(0));
        const auto y = coordinate(array->get(1));
        if (x && y) {
            return Xy{*x, *y};
        }
    }
    return std::unexpected(fail(fmt::format("Field {} must be [x, y]", key)));
}

// Goes through text_field, so a missing key is reported as for any other text, and a parse error
// is prefixed with the key.
[[nodiscard]] CamResult<lib_base::Uuid> uuid_field(const toml::table& t, std::string_view key) {
    auto text = text_field(t, key);
    if (!text) {
        return std::unexpected(std::move(text.error()));
    }
    auto id = lib_base::Uuid::parse(*text);
    if (!id) {
        return std::unexpected(fail(fmt::format("Field {}: {}", key, id.error())));
    }
    return *id;
}

// The shape is read first because it decides which other keys are required; keys that belong to
// the other shape are not looked at. Whether min lies below max, or bottom below top, is left to
// check_definition.
[[nodiscard]] CamResult<FixtureSolid> read_solid(const toml::table& t) {
    FixtureSolid solid;
    auto shape = text_field(t, "shape");
    if (!shape) {
        return std::unexpected(std::move(shape.error()));
    }
    if (*shape == "RECTANGLE") {
        auto min = point_field(t, "min");
        if (!min) {
            return std::unexpected(std::move(min.error()));
        }
        auto max = point_field(t, "max");
        if (!max) {
            return std::unexpected(std::move(max.error()));
        }
        solid.shape = SolidRectangle{*min, *max};
    } else if (*shape == "CIRCLE") {
        auto centre = point_field(t, "centre");
        if (!centre) {
            return std::unexpected(std::move(centre.error()));
        }
        auto radius = required_number(t, "radius");
        if (!radius) {
            return std::unexpected(std::move(radius.error()));
        }
        solid.shape = SolidCircle{*centre, *radius};
    } else {
        return std::unexpected(fail(fmt::format("Unknown fixture solid shape: {}", *shape)));
    }
    auto name = text_field(t, "name");
    if (!name) {
        return std::unexpected(std::move(name.error()));
    }
    solid.name = std::move(*name);
    auto bottom = required_number(t, "bottom");
    if (!bottom) {
        return std::unexpected(std::move(bottom.error()));
    }
    auto top = required_number(t, "top");
    if (!top) {
        return std::unexpected(std::move(top.error()));
    }
    solid.bottom = *bottom;
    solid.top = *top;
    // Without this key the solid keeps the default of its type. Only a TOML boolean will do: the
    // string "true" is refused, although text_field would treat the two alike.
    if (const toml::node* jaw = t.get("movingJaw")) {
        const auto* b = jaw->as_boolean();
        if (b == nullptr) {
            return std::unexpected(fail("Field movingJaw must be true or false"));
        }
        solid.moving_jaw = b->get();
    }
    return solid;
}

// Tests each solid by building a keep-out from it with validate_keep_out and dropping the result,
// so a definition obeys the same rules as the keep-outs later made from it. No fixture position or
// jaw shift is applied here.
[[nodiscard]] CamResult<void> check_definition(const FixtureDefinition& d) {
    if (d.solids.empty()) {
        return std::unexpected(fail(fmt::format("Fixture {} has no solids", d.name)));
    }
    // The finite test is needed for inf, which would pass the comparison; nan fails both.
    const auto non_negative = [](double v) { return std::isfinite(v) && v >= 0.0; };
    if (!non_negative(d.margin) || !non_negative(d.jaw_opening)) {
        return std::unexpected(
            fail(fmt::format("Fixture {} needs a margin and jaw opening of zero or more", d.name)));
    }
    for (const FixtureSolid& solid : d.solids) {
        // Bodies may reach below the spoilboard in their own coordinates (a
        // clamp's bolt); the check sees them lifted to stand on it.
        const double shift = std::max(0.0, -solid.bottom);
        KeepOutShape shape;
        if (const auto* r = std::get_if<SolidRectangle>(&solid.shape)) {
            shape = KeepOutRectangle{r->min.x, r->min.y, r->max.x, r->max.y};
        } else if (const auto* c = std::get_if<SolidCircle>(&solid.shape)) {
            shape = KeepOutCircle{c->centre.x, c->centre.y, c->radius};
        } else {
            return std::unexpected(fail(fmt::format(
                "Fixture {}'s solid {} must be a rectangle or a circle", d.name, solid.name)));
        }
        // The id is a throwaway, since only success or failure is used.
        auto checked =
            validate_keep_out(lib_base::Uuid::new_v4(), solid.name, shape, solid.bottom + shift,
                              solid.top + shift, d.margin, Frame::Work);
        if (!checked) {
            return std::unexpected(std::move(checked.error()));
        }
    }
    return {};
}

// Fills the definition key by key and checks it as a whole at the end, when the name for the
// messages and the margin for the checks are known.
[[nodiscard]] CamResult<FixtureDefinition> read_definition(const toml::table& t) {
    FixtureDefinition d;
    auto kind = text_field(t, "kind");
    if (!kind) {
        return std::unexpected(std::move(kind.error()));
    }
    if (*kind == "CLAMP") {
        d.kind = FixtureKind::Clamp;
    } else if (*kind == "VISE") {
        d.kind = FixtureKind::Vise;
    } else {
        return std::unexpected(fail(fmt::format("Unknown fixture kind: {}", *kind)));
    }
    // A missing key, or a value that is not an array, leaves the list empty. That is refused later
    // by check_definition, after any error in the id, name, margin or jaw opening.
    if (const toml::node* solids = t.get("solids")) {
        if (const toml::array* list = solids->as_array()) {
            for (const toml::node& element : *list) {
                auto solid = read_solid(as_table(&element));
                if (!solid) {
                    return std::unexpected(std::move(solid.error()));
                }
                d.solids.push_back(std::move(*solid));
            }
        }
    }
    auto id = uuid_field(t, "id");
    if (!id) {
        return std::unexpected(std::move(id.error()));
    }
    d.id = *id;
    auto name = text_field(t, "name");
    if (!name) {
        return std::unexpected(std::move(name.error()));
    }
    d.name = std::move(*name);
    auto margin = optional_number(t, "margin");
    if (!margin) {
        return std::unexpected(std::move(margin.error()));
    }
    d.margin = *margin;
    auto jaw = optional_number(t, "jawOpening");
    if (!jaw) {
        return std::unexpected(std::move(jaw.error()));
    }
    d.jaw_opening = *jaw;
    if (auto checked = check_definition(d); !checked) {
        return std::unexpected(std::move(checked.error()));
    }
    return d;
}

// A missing key means no turn. Floats are rounded down, so 2.9 reads as 2, while -0.5 becomes -1
// and is refused.
[[nodiscard]] CamResult<uint8_t> quarter_turns_field(const toml::table& t) {
    const toml::node* node = t.get("quarterTurns");
    if (node == nullptr) {
        return uint8_t{0};
    }
    int64_t turns = 0;
    if (const auto* i = node->as_integer()) {
        turns = i->get();
    } else if (const auto* f = node->as_floating_point()) {
        const double floored = std::floor(f->get());
        // Must come before the cast, because converting a double that the integer type cannot hold
        // is undefined. The condition is written as a negated range so that nan, which fails every
        // comparison, is refused too.
        if (!(floored >= -2147483648.0 && floored <= 2147483647.0)) {
            return std::unexpected(fail("Field quarterTurns is out of range"));
        }
        turns = static_cast<int64_t>(floored);
    } else {
        return std::unexpected(fail("Field quarterTurns must be a number"));
    }
    if (!fits_i32(turns)) {
        return std::unexpected(fail("Field quarterTurns is out of range"));
    }
    // This bound only protects the narrowing to uint8_t, where 256 would wrap to 0. Values from 4
    // to 255 pass here and are refused in read_placement, which can name the fixture.
    if (turns < 0 || turns > 255) {
        return std::unexpected(fail("Field quarterTurns must be 0 to 3"));
    }
    return static_cast<uint8_t>(turns);
}

// Reads one element of the fixtures array: the frame, then the nested definition, then where and
// how it is placed. The definition has its own id and jaw opening, separate from those of the
// placement.
[[nodiscard]] CamResult<Fixture> read_placement(const toml::table& t) {
    Fixture f;
    auto frame = text_field(t, "frame");
    if (!frame) {
        return std::unexpected(std::move(frame.error()));
    }
    if (*frame == "WORK") {
        f.frame = Frame::Work;
    } else if (*frame == "MACHINE") {
        f.frame = Frame::Machine;
    } else {
        return std::unexpected(fail(fmt::format("Unknown fixture frame: {}", *frame)));
    }
    const toml::node* fixture = t.get("fixture");
    // Tested here because as_table would turn the null node into an empty table, and the error
    // would then name the missing kind instead of the fixture.
    if (fixture == nullptr) {
        return std::unexpected(fail("Missing required field: fixture"));
    }
    auto definition = read_definition(as_table(fixture));
    if (!definition) {
        return std::unexpected(std::move(definition.error()));
    }
    f.definition = std::move(*definition);
    auto turns = quarter_turns_field(t);
    if (!turns) {
        return std::unexpected(std::move(turns.error()));
    }
    f.quarter_turns = *turns;
    auto id = uuid_field(t, "id");
    if (!id) {
        return std::unexpected(std::move(id.error()));
    }
    f.id = *id;
    auto at = point_field(t, "at");
    if (!at) {
        return std::unexpected(std::move(at.error()));
    }
    f.at = *at;
    // Kept optional rather than read as 0.0: an empty value lets fixture_keep_outs fall back on
    // the definition's opening, while an explicit 0 means a closed jaw.
    auto jaw = number_field(t, "jawOpening");
    if (!jaw) {
        return std::unexpected(std::move(jaw.error()));
    }
    f.jaw_opening = *jaw;

    const std::string& name = f.definition.name;
    // point_field lets inf and nan through, so the position is tested here, once the name is
    // known.
    if (!std::isfinite(f.at.x) || !std::isfinite(f.at.y) || f.quarter_turns > 3) {
        return std::unexpected(
            fail(fmt::format("Fixture {} needs a position and zero to three quarter turns", name)));
    }
    if (f.jaw_opening && !(std::isfinite(*f.jaw_opening) && *f.jaw_opening >= 0.0)) {
        return std::unexpected(
            fail(fmt::format("Fixture {}'s jaw opening cannot be negative", name)));
    }
    return f;
}

}  // namespace

// These words must match the ones read_definition compares with, or a written document could not
// be read back.
std::string_view to_string(FixtureKind kind) {
    return kind == FixtureKind::Clamp ? "CLAMP" : "VISE";
}

// A document without a fixtures array is valid and gives an empty list. An array element that is
// not a table reads as an empty one and fails on its missing frame.
CamResult<std::vector<Fixture>> parse_fixtures_toml(std::string_view text) {
    // Runs on the raw text, so its message wins over whatever the parser would report.
    if (auto bad = lib_base::toml_text::non_ascii_outside_strings(text)) {
        return std::unexpected(fail(fmt::format("Bad TOML: {}", *bad)));
    }
    toml::table doc;
    // The parser signals bad syntax by throwing; the catch turns that into an error result like
    // the others.
    try {
        doc = toml::parse(text);
    } catch (const toml::parse_error& e) {
        return std::unexpected(fail(fmt::format("Bad TOML: {}", e.description())));
    }
    std::vector<Fixture> out;
    const toml::node* fixtures = doc.get("fixtures");
    const toml::array* list = fixtures != nullptr ? fixtures->as_array() : nullptr;
    if (list == nullptr) {
        return out;
    }
    for (const toml::node& element : *list) {
        auto placement = read_placement(as_table(&element));
        if (!placement) {
            return std::unexpected(std::move(placement.error()));
        }
        out.push_back(std::move(*placement));
    }
    return out;
}

// Memberwise, defined here once rather than in every includer.
bool operator==(const FixtureSolid&, const FixtureSolid&) = default;
bool operator==(const FixtureDefinition&, const FixtureDefinition&) = default;
bool operator==(const Fixture&, const Fixture&) = default;

}  // namespace rid_uri::project
