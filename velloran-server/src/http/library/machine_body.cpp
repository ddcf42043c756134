/*
 * Turns the JSON body of a machine write into a project::Machine, or into the text of the first
 * check that refuses it. read_machine_write starts the machine with read_name and passes it by
 * reference through a table of steps; a step reads its members, writes them into the machine, and
 * its error ends the run. Names, kinds and ranges come from the declarations in velloran_wire, so
 * the helpers are mostly templates over those tables. Nested records go through read_declared,
 * which picks a read_value overload by field type. Later steps rely on what earlier ones have
 * refused, so their order matters.
 */
#include "http/library/machine_body.hpp"

#include <array>
#include <cmath>
#include <limits>
#include <vector>

#include <fmt/format.h>

#include "http/operations/request_fields.hpp"
#include "lib_base/number_text.hpp"
#include "lib_base/saturate.hpp"
#include "lib_base/unicode.hpp"
#include "rid_uri/project/machine_rows.hpp"
#include "velloran_client/checks/work_area.hpp"
#include "velloran_server/http/library/machine_record.hpp"
#include "velloran_server/http/operations/request_values.hpp"
#include "velloran_server/http/operations/wire_kinds.hpp"
#include "velloran_server/http/support/client_text.hpp"
#include "velloran_server/http/support/value_limits.hpp"
#include "velloran_wire/machine.hpp"
#include "velloran_wire/operation.hpp"

namespace velloran_server::http::library {

namespace project = rid_uri::project;
namespace fields = operations::fields;
namespace wire = velloran_wire;
using Json = nlohmann::ordered_json;

namespace {

// The record's key of a member, as declared.
template <auto Member>
constexpr std::string_view key = wire::machine_field<Member>().name;

// The refusal of a number outside a declared range, naming `member`: a
// whole number's between its ends, a number's between them or, where the
// range leaves its lowest end out, above it.
std::optional<std::string> outside(std::string_view member, const wire::FieldInfo& field,
                                   double value) {
    const wire::Range& range = field.range;
    // An array is judged by the kind of its items, so one entry of a list of integers is checked
    // and worded like a lone integer.
    const bool whole = field.kind == wire::Kind::Integer ||
                       (field.kind == wire::Kind::Array && range.items == wire::Kind::Integer);
    // This branch returns before min_exclusive is looked at, so a lowest end left out has no
    // effect on an integer's range.
    if (whole)
        return support::count_out_of_range(member, lib_base::saturating_cast<int64_t>(value),
                                           static_cast<int64_t>(range.min),
                                           static_cast<int64_t>(range.max));
    if (range.min_exclusive) {
        // With a lowest end of 0 left out, 0 itself is refused and 0.001 passes the lower test.
        // Infinities and NaN are refused here too.
        if (std::isfinite(value) && value > range.min && value <= range.max)
            return std::nullopt;
        return fmt::format("{} must be a finite number above {} and at most {}, got {}", member,
                           lib_base::format_number_text(range.min),
                           lib_base::format_number_text(range.max),
                           lib_base::format_number_text(value));
    }
    return support::number_out_of_range(member, value, range.min, range.max);
}

// The refusal of a number outside its member's declared range.
template <auto Member>
std::optional<std::string> out_of_range(double value) {
    // Name and range come from one declaration, so the message can't name one member and quote the
    // limits of another.
    return outside(key<Member>, wire::machine_field<Member>(), value);
}

// Changes only the bytes a to z, whatever the locale. The bytes of a multi-byte UTF-8 character
// lie outside that range and stay as they are.
std::string upper_ascii(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    }
    return out;
}

// The member, or null when it is absent.
const Json* member(const Json& body, std::string_view key) {
    const auto it = body.find(std::string(key));
    // The pointer leads into `body` and nothing is copied, so it holds only while the body lives
    // unchanged.
    return it == body.end() ? nullptr : &*it;
}

bool absent_or_null(const Json* value) {
    return value == nullptr || value->is_null();
}

// A number member, or the fallback when it is absent or null (its kind was
// checked against the declaration).
double number_or(const Json& body, std::string_view key, double fallback) {
    const Json* value = member(body, key);
    if (value == nullptr)
        return fallback;
    return fields::number_value(*value).value_or(fallback);
}

// A flag member, or the fallback when it is absent or null.
bool flag_or(const Json& body, std::string_view key, bool fallback) {
    const Json* value = member(body, key);
    return value != nullptr && value->is_boolean() ? value->get<bool>() : fallback;
}

// A JSON integer as written (never a fraction), when it fits 64 bits.
std::optional<int64_t> whole_number(const Json& value) {
    if (value.is_number_integer())
        return value.get<int64_t>();
    if (value.is_number_unsigned()) {
        const uint64_t n = value.get<uint64_t>();
        if (n <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max()))
            return static_cast<int64_t>(n);
    }
    return std::nullopt;
}

// The enumeration whose text equals the value upper-cased; "unsupported
// <key>: " and the text as sent for any other string; the fallback for
// anything but a string.
template <class Enum, size_t N>
std::expected<Enum, std::string> read_enum(const Json& body, std::string_view key,
                                           const std::array<Enum, N>& values, Enum fallback) {
    const Json* value = member(body, key);
    // A wrong kind isn't reported here, as check_kinds has run before the steps that read
    // enumerations.
    if (value == nullptr || !value->is_string())
        return fallback;
    const std::string& text = value->get_ref<const std::string&>();
    const std::string upper = upper_ascii(text);
    // Only the sent text is upper-cased, so a candidate can match only if its own to_string text
    // has no lower-case ASCII letter. "grbl", "Grbl" and "GRBL" all become "GRBL" before they are
    // compared.
    for (const Enum candidate : values) {
        if (project::to_string(candidate) == upper)
            return candidate;
    }
    return std::unexpected(
        fmt::format("unsupported {}: {}", key, support::quote_client_text(text)));
}

using Refusal = std::optional<std::string>;

// A value read by the type of the member that takes it: an integer of 32
// bits (never a fraction), a number, a text; null for an optional only; a
// list as an array; a nested record by its own declaration, as an object or
// an array of its fields in order. The refusal is the JSON reader's wording.
Refusal read_value(const Json& value, int32_t& out) {
    // `out` is written after the read has succeeded, so a refusal leaves it as it was. The double,
    // text and optional readers do the same; the list reader does not.
    auto number = fields::read_i32(value);
    if (!number)
        return std::move(number.error());
    out = *number;
    return std::nullopt;
}

Refusal read_value(const Json& value, double& out) {
    auto number = fields::read_f64(value);
    if (!number)
        return std::move(number.error());
    out = *number;
    return std::nullopt;
}

Refusal read_value(const Json& value, std::string& out) {
    auto text = fields::read_string(value);
    if (!text)
        return std::move(text.error());
    out = std::move(*text);
    return std::nullopt;
}

// Declared ahead of the list reader, which calls it for a tool table's pockets. Ordinary lookup
// from a template sees only what is declared before it, and argument-dependent lookup doesn't see
// into an unnamed namespace.
Refusal read_value(const Json& value, ToolPocketDto& out);

template <class T>
Refusal read_value(const Json& value, std::vector<T>& out) {
    if (!value.is_array())
        return operations::invalid_type(value, "a sequence");
    // A refused item ends the read with the items before it still in `out`: for [1, 2, "x"] read
    // as integers, 1 and 2 stay. The callers drop the whole record on a refusal, so a list filled
    // in part goes no further.
    out.clear();
    for (const Json& item : value) {
        T read{};
        if (auto refusal = read_value(item, read))
            return refusal;
        out.push_back(std::move(read));
    }
    return std::nullopt;
}

template <class T>
Refusal read_value(const Json& value, std::optional<T>& out) {
    if (value.is_null()) {
        out.reset();
        return std::nullopt;
    }
    // The value goes into a local first, so a refusal keeps what `out` held. This template stands
    // after the list reader so that an optional list, such as the holes of a pin row, finds that
    // overload.
    T read{};
    if (auto refusal = read_value(value, read))
        return refusal;
    out = std::move(read);
    return std::nullopt;
}

// A record by its declared table `fields`, named `record` in a mismatch.
template <class R, class Fields>
Refusal read_declared(const Json& value, const Fields& fields, std::string_view record, R& out) {
    const auto names = wire::field_names(fields);
    return fields::read_record(value, names, record, [&](size_t index, const Json& field) {
        Refusal refusal;
        // Starts again at 0 for each field that read_record hands over, as the fold below counts
        // from the first declared field every time.
        size_t at = 0;
        // A tuple can't be subscripted by a run-time index, so the fold walks all declared fields
        // and reads just the one whose count equals `index`: for index 1 the counts 0, 1, 2 mean
        // skip, read, skip. The type of the member selects the read_value overload at compile
        // time, so a field type without one fails to build.
        std::apply(
            [&](const auto&... declared) {
                ((at++ == index ? (void)(refusal = read_value(field, out.*declared.member))
                                : (void)0),
                 ...);
            },
            fields);
        return refusal;
    });
}

// Closes the loop between the readers: a tool table's list leads from the list reader to here, and
// read_declared leads back to read_value for the pocket's own fields.
Refusal read_value(const Json& value, ToolPocketDto& out) {
    return read_declared(value, wire::tool_pocket_fields<ToolPocketDto>(), "struct ToolPocketDto",
                         out);
}

// A set value of a pin-row setting outside its declared range, named
// "pin_row <key>".
Refusal pin_setting_outside(const wire::FieldInfo& field, const std::optional<double>& value) {
    // An unset setting has no value to check and passes; it stays unset in the row.
    if (!value)
        return std::nullopt;
    return outside(fmt::format("{} {}", key<&MachineDto::pin_row>, field.name), field, *value);
}

Refusal pin_setting_outside(const wire::FieldInfo& field,
                            const std::optional<std::vector<int32_t>>& holes) {
    // value_or gives a list by value, which the loop keeps alive until it ends; unset holes give
    // an empty list and so no check. A hole of 32 bits converts to double exactly, and the
    // explicit optional<double> picks the overload above, not this one. The first hole out of
    // range ends the loop.
    for (const int32_t hole : holes.value_or(std::vector<int32_t>{})) {
        if (auto refusal = pin_setting_outside(field, std::optional<double>(hole)))
            return refusal;
    }
    return std::nullopt;
}

// Checks the shape first and the ranges after it: a field that can't be read is refused as "is not
// a pin row", a readable value outside its range under the name of its setting.
std::expected<project::MachinePinRow, std::string> read_pin_row(const Json& value) {
    project::MachinePinRow row;
    constexpr auto fields = wire::pin_row_fields<project::MachinePinRow>();
    if (auto refusal = read_declared(value, fields, "struct PinRowDto", row))
        return std::unexpected(
            fmt::format("{} is not a pin row: {}", key<&MachineDto::pin_row>, *refusal));
    Refusal refusal;
    // Keeps the first refusal: once `refusal` is set, the conditional passes it on and later
    // settings aren't checked. With two settings out of range the message therefore names the one
    // declared first, whatever their order in the body. A field whose type fits neither
    // pin_setting_outside overload doesn't compile.
    std::apply(
        [&](const auto&... declared) {
            ((refusal =
                  refusal ? refusal : pin_setting_outside(declared.info, row.*declared.member)),
             ...);
        },
        fields);
    if (refusal)
        return std::unexpected(std::move(*refusal));
    return row;
}

// Builds the table in three stages: the shape of the body, the pocket count, then the tools one by
// one. The empty table has to exist before the tools are read, as each is assigned to a pocket of
// it.
std::expected<project::ToolTable, std::string> read_tool_table(const Json& value) {
    ToolTableDto body;
    if (auto refusal = read_declared(value, wire::tool_table_fields<ToolTableDto>(),
                                     "struct ToolTableDto", body))
        return std::unexpected(
            fmt::format("{} is not a tool table: {}", key<&MachineDto::tool_table>, *refusal));
    // The wire declaration and the project's table each hold a limit on pockets. A change to only
    // one of them stops the build here, before the two can refuse different counts.
    static_assert(wire::kMaxToolPockets == project::ToolTable::kMaxPockets);
    auto table = project::ToolTable::create(body.pockets);
    if (!table)
        return std::unexpected(table.error().message());
    for (const ToolPocketDto& entry : body.tools) {
        // The id is parsed before the pocket is checked, so an entry wrong in both is refused for
        // its id. Entries are taken in body order and the first bad one ends the read.
        const auto tool = lib_base::Uuid::parse(entry.tool_id);
        if (!tool)
            return std::unexpected(fmt::format(
                "{} {} is not a UUID: {}", key<&MachineDto::tool_table>,
                wire::find_field<&ToolPocketDto::tool_id>(wire::tool_pocket_fields<ToolPocketDto>())
                    .name,
                support::quote_client_text(entry.tool_id)));
        // A pocket no changer has is refused by the declared range, one this
        // changer lacks by the table.
        constexpr auto pocket =
            wire::find_field<&ToolPocketDto::pocket>(wire::tool_pocket_fields<ToolPocketDto>());
        if (auto refusal = outside(fmt::format("{} {}", key<&MachineDto::tool_table>, pocket.name),
                                   pocket, entry.pocket))
            return std::unexpected(std::move(*refusal));
        if (auto loaded = table->assign(entry.pocket, *tool); !loaded)
            return std::unexpected(loaded.error().message());
    }
    // The result carries a string as its error, unlike the one from create, so the table is moved
    // out of the one and into the other.
    return std::move(*table);
}

// Takes its limits from the declaration but words its refusals itself, each under the prefix
// "invalid collet: ", and so doesn't go through `outside`.
std::expected<project::Collet, std::string> read_collet(const Json& value) {
    project::Collet collet;
    if (auto refusal = read_declared(value, wire::collet_fields<project::Collet>(),
                                     "struct ColletDto", collet))
        return std::unexpected("invalid collet: " + *refusal);
    constexpr auto fields = wire::collet_fields<project::Collet>();
    constexpr wire::Range diameter = wire::find_field<&project::Collet::diameter>(fields).range;
    constexpr wire::Range wall = wire::find_field<&project::Collet::wall_angle>(fields).range;
    // The messages below say "positive" and "from 0" in fixed words. Those are true only while the
    // declared diameter starts just above 0 and the wall angle at 0, so another declaration stops
    // the build until the texts follow.
    static_assert(diameter.min == 0.0 && diameter.min_exclusive && wall.min == 0.0);
    static_assert(wall.max == project::kMaxColletWallAngle);
    // The tests are negated conditions so that a NaN, for which every comparison is false, is
    // refused and not let through. A diameter of 0 fails `0 > 0`, while a wall angle of 0 meets `0
    // >= 0` and is accepted.
    if (!(collet.diameter > diameter.min))
        return std::unexpected("invalid collet: The collet diameter must be positive");
    if (!(collet.diameter <= diameter.max))
        return std::unexpected(
            fmt::format("invalid collet: The collet diameter must be at most {} mm",
                        lib_base::format_plain(diameter.max)));
    if (!(collet.wall_angle >= wall.min && collet.wall_angle <= wall.max))
        return std::unexpected(
            fmt::format("invalid collet: The collet wall angle must be from 0 to {} degrees",
                        lib_base::format_plain(wall.max)));
    return collet;
}

// Rows 13 and 14: none for absent or null, else a whole number in the
// member's declared range.
template <auto Member>
std::expected<std::optional<int64_t>, std::string> read_bounded_whole(const Json& body) {
    constexpr wire::Range range = wire::machine_field<Member>().range;
    const auto low = static_cast<int64_t>(range.min);
    const auto high = static_cast<int64_t>(range.max);
    const Json* value = member(body, key<Member>);
    if (absent_or_null(value))
        return std::nullopt;
    const auto number = whole_number(*value);
    // A 3.0 is refused like a 3.5: JSON with a decimal point is parsed as a floating-point value,
    // which whole_number doesn't take. Both ends of the range are allowed.
    if (!number || *number < low || *number > high)
        return std::unexpected(
            fmt::format("{} must be a whole number from {} to {}", key<Member>, low, high));
    // The optional inside the result separates "not given", on which the caller keeps the
    // machine's own value, from a refusal.
    return number;
}

using Step = std::expected<void, std::string>;

// 1. The name, kept as sent: the machine the later steps fill in.
std::expected<project::Machine, std::string> read_name(const Json& body) {
    const Json* name = member(body, key<&MachineDto::name>);
    // Trimming serves this test alone: a name of three spaces is refused as empty, while " Mill "
    // goes to the length check and into the machine with its spaces.
    if (name == nullptr || !name->is_string() ||
        lib_base::unicode::trim_white_space(name->get_ref<const std::string&>()).empty())
        return std::unexpected(fmt::format("{} is required", key<&MachineDto::name>));
    if (auto long_name =
            support::name_too_long(key<&MachineDto::name>, name->get_ref<const std::string&>()))
        return std::unexpected(std::move(*long_name));
    // What create sets is the default for everything the later steps don't write.
    return project::Machine::create(name->get<std::string>());
}

// 2 and 3. The required group: the speed range, the feed and a work area.
Step read_required_group(const Json& body, project::Machine& m) {
    const Json* min_rpm = member(body, key<&MachineDto::min_rpm>);
    const Json* max_rpm = member(body, key<&MachineDto::max_rpm>);
    const Json* feed = member(body, key<&MachineDto::max_feed_rate>);
    const Json* area = member(body, key<&MachineDto::work_area>);
    const auto min_value = min_rpm ? fields::int32_toward_zero(*min_rpm) : std::nullopt;
    const auto max_value = max_rpm ? fields::int32_toward_zero(*max_rpm) : std::nullopt;
    const auto feed_value = feed ? fields::number_value(*feed) : std::nullopt;
    // For the work area only its presence counts here. A null or a text under that key passes this
    // test and is refused by read_work_area, with a message of its own.
    if (area == nullptr || !min_value || !max_value || !feed_value)
        return std::unexpected(fmt::format(
            "{}, {}, {}, and {} are required", key<&MachineDto::min_rpm>, key<&MachineDto::max_rpm>,
            key<&MachineDto::max_feed_rate>, key<&MachineDto::work_area>));
    // A range whose ends are crossed leaves no speed a program could run.
    // (Both are known here; value_or keeps GCC's -O1 from doubting it.)
    const int32_t low = min_value.value_or(0);
    const int32_t high = max_value.value_or(0);
    // The three checks are all made before the loop begins, and the first refusal in the order
    // minimum, maximum, feed is returned. `out` is a copy, since the elements of a braced list are
    // const and can't be moved from.
    for (auto out :
         {out_of_range<&MachineDto::min_rpm>(low), out_of_range<&MachineDto::max_rpm>(high),
          out_of_range<&MachineDto::max_feed_rate>(*feed_value)})
        if (out)
            return std::unexpected(std::move(*out));
    // Runs after the range checks, so an end outside its range is reported first. Equal ends pass:
    // 8000 and 8000 is a single speed, while 12000 and 8000 is refused.
    if (low > high)
        return std::unexpected(fmt::format("{} must not be above {}", key<&MachineDto::min_rpm>,
                                           key<&MachineDto::max_rpm>));
    m.min_rpm = low;
    m.max_rpm = high;
    m.max_feed_rate = *feed_value;
    return {};
}

// 4 and 5. The work area (present: the required group saw it), an object
// only, then its travel.
Step read_work_area(const Json& body, project::Machine& m) {
    // Dereferenced without a test, so this step must stay behind read_required_group in the table
    // of steps; in front of it, a body without a work area would dereference null.
    const Json& area = *member(body, key<&MachineDto::work_area>);
    const std::string not_a_vec3 =
        fmt::format("{} must be a {}", key<&MachineDto::work_area>,
                    wire::machine_field<&MachineDto::work_area>().range.schema);
    // Unlike the pin row, tool table, collet and coolant records, an array of the values in order,
    // such as [300, 200, 80], is not accepted. A missing axis and one that isn't a number get this
    // same message.
    if (!area.is_object())
        return std::unexpected(not_a_vec3);
    std::array<double, 3> travel{};
    constexpr auto axes = wire::field_names(wire::vec3_fields<records::Vec3>());
    // `travel` has room for three values and is read by position below, so the declaration has to
    // list exactly the three axes, in the order x, y, z.
    for (size_t i = 0; i < axes.size(); ++i) {
        const Json* coordinate = member(area, axes[i]);
        const auto value = coordinate ? fields::number_value(*coordinate) : std::nullopt;
        if (!value)
            return std::unexpected(not_a_vec3);
        travel[i] = *value;
    }
    if (auto checked = velloran_client::checks::validate_work_area(travel[0], travel[1], travel[2]);
        !checked)
        return std::unexpected(std::move(checked.error()));
    m.work_area = {travel[0], travel[1], travel[2]};
    return {};
}

// Every other member of the declared kind, or null.
Step check_kinds(const Json& body, project::Machine&) {
    // Must come before the steps that use number_or, flag_or and read_enum, as these give their
    // fallback for a wrong kind as well. Without it, "yes" for supports_laser would be stored as
    // false and not refused. It comes after the required group and the work area, whose own
    // messages therefore win.
    if (auto wrong = operations::wrong_wire_kind(body, wire::machine_body_fields<MachineDto>()))
        return std::unexpected(std::move(*wrong));
    return {};
}

// 6. The dialect: a machine written here always has one.
Step read_dialect(const Json& body, project::Machine& m) {
    // A dialect added to the enumeration is refused as unsupported until it is listed here.
    static constexpr std::array<project::GcodeDialect, 4> kDialects = {
        project::GcodeDialect::Grbl, project::GcodeDialect::GrblHal,
        project::GcodeDialect::LinuxCnc, project::GcodeDialect::Haas};
    auto dialect =
        read_enum(body, key<&MachineDto::gcode_dialect>, kDialects, project::GcodeDialect::Grbl);
    if (!dialect)
        return std::unexpected(std::move(dialect.error()));
    m.gcode_dialect = *dialect;
    return {};
}

// 7. The scalars, each with its fallback when absent or null, then their
// ranges.
Step read_scalars(const Json& body, project::Machine& m) {
    // This rate, spindle_control and spin_up_time fall back on the value the machine has from
    // create; the members further down name their default here.
    m.max_cutting_rate = number_or(body, key<&MachineDto::max_cutting_rate>, m.max_cutting_rate);
    m.spindle_control = flag_or(body, key<&MachineDto::spindle_control>, m.spindle_control);
    m.spin_up_time = number_or(body, key<&MachineDto::spin_up_time>, m.spin_up_time);
    // The pointers lead into `m`, so a channel that is read lands in the machine itself, and an
    // absent one is stored as none. A bad coolant record is refused ahead of any range below, even
    // that of max_cutting_rate, which was read before it.
    for (auto [channel, name] : {std::pair{&m.mist_coolant, key<&MachineDto::mist_coolant>},
                                 std::pair{&m.air_coolant, key<&MachineDto::air_coolant>}}) {
        auto read = read_coolant_config(body, name);
        if (!read)
            return std::unexpected(std::move(read.error()));
        *channel = std::move(*read);
    }
    // A body that names none of these three gives a machine with a spindle and with neither a
    // laser nor a tool changer.
    m.supports_tool_change = flag_or(body, key<&MachineDto::supports_tool_change>, false);
    m.supports_spindle = flag_or(body, key<&MachineDto::supports_spindle>, true);
    m.supports_laser = flag_or(body, key<&MachineDto::supports_laser>, false);
    m.x_acceleration = number_or(body, key<&MachineDto::x_acceleration>, 0.0);
    m.y_acceleration = number_or(body, key<&MachineDto::y_acceleration>, 0.0);
    m.z_acceleration = number_or(body, key<&MachineDto::z_acceleration>, 0.0);
    m.laser_scan_offset_mm = number_or(body, key<&MachineDto::laser_scan_offset_mm>, 0.0);
    m.accuracy_mm = number_or(body, key<&MachineDto::accuracy_mm>, 0.0);
    // The values are already in `m` when they are checked. That does no harm, as
    // read_machine_write drops the machine on a refusal. If several are out of range, the first in
    // this list is named.
    for (auto out : {out_of_range<&MachineDto::max_cutting_rate>(m.max_cutting_rate),
                     out_of_range<&MachineDto::spin_up_time>(m.spin_up_time),
                     out_of_range<&MachineDto::x_acceleration>(m.x_acceleration),
                     out_of_range<&MachineDto::y_acceleration>(m.y_acceleration),
                     out_of_range<&MachineDto::z_acceleration>(m.z_acceleration),
                     out_of_range<&MachineDto::accuracy_mm>(m.accuracy_mm),
                     out_of_range<&MachineDto::laser_scan_offset_mm>(m.laser_scan_offset_mm)})
        if (out)
            return std::unexpected(std::move(*out));
    m.emit_laser_mode_setting = flag_or(body, key<&MachineDto::emit_laser_mode_setting>, false);
    m.laser_power_limit = flag_or(body, key<&MachineDto::laser_power_limit>, true);
    return {};
}

// 8. The manufacturer, trimmed.
Step read_manufacturer(const Json& body, project::Machine& m) {
    const Json* manufacturer = member(body, key<&MachineDto::manufacturer>);
    // An absent or null manufacturer is passed on as the empty text. Otherwise the view refers to
    // the string inside `body`, so no copy is made for the call.
    m = m.with_manufacturer(manufacturer != nullptr && manufacturer->is_string()
                                ? manufacturer->get_ref<const std::string&>()
                                : std::string_view());
    return {};
}

// 9. The pin row, its values as sent.
Step read_pin_row_member(const Json& body, project::Machine& m) {
    const Json* pins = member(body, key<&MachineDto::pin_row>);
    // Keeps the pin row the machine was created with.
    if (absent_or_null(pins))
        return {};
    auto row = read_pin_row(*pins);
    if (!row)
        return std::unexpected(std::move(row.error()));
    m = m.with_pin_row(std::move(*row));
    return {};
}

// 10. The tool table.
Step read_tool_table_member(const Json& body, project::Machine& m) {
    const Json* table = member(body, key<&MachineDto::tool_table>);
    if (absent_or_null(table))
        return {};
    auto read = read_tool_table(*table);
    if (!read)
        return std::unexpected(std::move(read.error()));
    m = m.with_tool_table(std::move(*read));
    return {};
}

// 11 and 12. Compensation and units.
Step read_compensation_and_units(const Json& body, project::Machine& m) {
    static constexpr std::array<project::CutterCompensation, 3> kCompensations = {
        project::CutterCompensation::Off, project::CutterCompensation::Control,
        project::CutterCompensation::Wear};
    // Compensation is settled before units, so a body with both unsupported is refused for its
    // cutter_comp.
    auto comp = read_enum(body, key<&MachineDto::cutter_comp>, kCompensations,
                          project::CutterCompensation::Off);
    if (!comp)
        return std::unexpected(std::move(comp.error()));
    m.cutter_comp = *comp;
    static constexpr std::array<project::GcodeUnits, 2> kUnits = {project::GcodeUnits::Mm,
                                                                  project::GcodeUnits::Inch};
    auto units = read_enum(body, key<&MachineDto::gcode_units>, kUnits, project::GcodeUnits::Mm);
    if (!units)
        return std::unexpected(std::move(units.error()));
    m.gcode_units = *units;
    return {};
}

// 13 and 14. Program number and decimals.
Step read_program_numbers(const Json& body, project::Machine& m) {
    auto program = read_bounded_whole<&MachineDto::program_number>(body);
    if (!program)
        return std::unexpected(std::move(program.error()));
    // Without a number the machine keeps the one from create. The cast loses nothing as long as
    // the declared range fits 32 bits.
    if (*program)
        m.program_number = static_cast<int32_t>(**program);
    auto decimals = read_bounded_whole<&MachineDto::output_decimals>(body);
    if (!decimals)
        return std::unexpected(std::move(decimals.error()));
    // The member holds 8 bits: a declared maximum above 255 would pass the check and be cut off
    // here, 256 becoming 0.
    if (*decimals)
        m.output_decimals = static_cast<uint8_t>(**decimals);
    return {};
}

// 15. The collet.
Step read_collet_member(const Json& body, project::Machine& m) {
    const Json* collet = member(body, key<&MachineDto::collet>);
    if (absent_or_null(collet))
        return {};
    auto read = read_collet(*collet);
    if (!read)
        return std::unexpected(std::move(read.error()));
    m.collet = *read;
    return {};
}

}  // namespace

std::expected<std::optional<project::CoolantConfig>, std::string> read_coolant_config(
    const Json& body, std::string_view key) {
    const Json* value = member(body, key);
    if (absent_or_null(value))
        return std::nullopt;
    project::CoolantConfig channel;
    // The record name in the reader's refusal is the same for mist and air, so the caller's key is
    // put in front to tell which channel was meant.
    if (auto refusal = read_declared(*value, wire::coolant_config_fields<project::CoolantConfig>(),
                                     "struct CoolantConfigDto", channel))
        return std::unexpected(fmt::format("{}: {}", key, *refusal));
    return channel;
}

// Two places in the table are fixed by more than the wording of refusals: read_required_group
// before read_work_area, which dereferences the member it found, and check_kinds before the steps
// that fall back on defaults. The rest of the order decides which of several faults in a body is
// reported.
std::expected<project::Machine, std::string> read_machine_write(const Json& body,
                                                                const lib_base::Uuid& id) {
    // The steps in the order their refusals are made.
    static constexpr std::array<Step (*)(const Json&, project::Machine&), 11> kSteps = {
        read_required_group,  read_work_area,         check_kinds,
        read_dialect,         read_scalars,           read_manufacturer,
        read_pin_row_member,  read_tool_table_member, read_compensation_and_units,
        read_program_numbers, read_collet_member,
    };
    // Stands outside the table because it makes the machine that the steps take by reference.
    auto m = read_name(body);
    if (!m)
        return m;
    // Calls every entry of kSteps, so the array's size has to equal the number of steps listed: a
    // size too large would leave null pointers at the end, and this loop would call them.
    for (const auto step : kSteps) {
        if (auto read = step(body, *m); !read)
            return std::unexpected(std::move(read.error()));
    }
    // 16. The route's id.
    m->id = id;
    return m;
}

}  // namespace velloran_server::http::library
