/*
 * Holds one preset's cutting parameters and serves them both as a typed record and as named
 * properties. A key is first looked up in a constant table that gives its value kind; that kind
 * then picks the branch that reads, writes or clears the matching member. Keys outside the table
 * give an error result, except "name", which can be read but not written. Reads and writes of the
 * record take the preset's mutex, while id, name and tool link are set by the constructor and read
 * without it. The rest builds the descriptor list shown to clients, prints debug text and parses a
 * stored laser mode.
 */
#include "rid_uri/tool/tool_preset.hpp"

#include <array>
#include <limits>
#include <type_traits>

#include <fmt/format.h>

#include "debug_text.hpp"
#include "lib_base/number_text.hpp"
#include "rid_uri/property/property_value.hpp"
#include "rid_uri/tool/list_text.hpp"
#include "rid_uri/tool/tool.hpp"
#include "tool/tool_text.hpp"

namespace rid_uri::tool {
namespace {

using property::PropertyValue;
using V = property::PropertyValue;

// How a key's value travels.
enum class KeyType : uint8_t {
    // Double, Int and Bool each cover several keys, so the key itself is still needed to find the
    // member. Each kind from Direction on belongs to a single key, and its branch names the member
    // directly.
    Double,
    Int,
    Bool,
    Direction,
    Coolant,
    LaserMode,
    Entry,
    LeadType,
    Materials
};

// The key views a string literal in kKeys, so an entry owns nothing and pointers to entries stay
// valid for the whole run.
struct KeyEntry {
    std::string_view key;
    KeyType type;
};

// Every key of the descriptor list (and so every key a preset knows besides "name").
constexpr std::array<KeyEntry, 26> kKeys = {{
    {"materials", KeyType::Materials},    {"hFeedRate", KeyType::Double},
    {"vFeedRate", KeyType::Double},       {"rpm", KeyType::Int},
    {"depthOfCut", KeyType::Double},      {"stepover", KeyType::Double},
    {"chipload", KeyType::Double},        {"useChiploadFeed", KeyType::Bool},
    {"direction", KeyType::Direction},    {"entryStrategy", KeyType::Entry},
    {"coolant", KeyType::Coolant},        {"finishPass", KeyType::Double},
    {"springPass", KeyType::Bool},        {"clearShoulders", KeyType::Bool},
    {"leadType", KeyType::LeadType},      {"leadRadius", KeyType::Double},
    {"leadLength", KeyType::Double},      {"leadOverlap", KeyType::Double},
    {"laserMode", KeyType::LaserMode},    {"power", KeyType::Int},
    {"numPasses", KeyType::Int},          {"zStep", KeyType::Double},
    {"cutDepthPerPass", KeyType::Double}, {"minBridgeX", KeyType::Double},
    {"minBridgeY", KeyType::Double},      {"minBridgeXY", KeyType::Double},
}};

// Linear scan with an exact, case-sensitive match: "rpm" is found, "RPM" is not. Null means the
// key is not in the table, which is also the answer for "name", so callers deal with that key
// before coming here.
const KeyEntry* find_key(std::string_view key) {
    for (const KeyEntry& e : kKeys) {
        if (e.key == key) {
            return &e;
        }
    }
    return nullptr;
}

// Also used on a const record through the template below.
template <typename Fields>
auto* double_field(Fields& f, std::string_view key) {
    using Field = std::conditional_t<std::is_const_v<Fields>, const std::optional<double>,
                                     std::optional<double>>;
    // A typed null keeps the deduced return type the same in every return statement; a bare
    // nullptr would not deduce as auto*.
    Field* none = nullptr;
    if (key == "hFeedRate")
        return &f.h_feed_rate;
    if (key == "vFeedRate")
        return &f.v_feed_rate;
    if (key == "depthOfCut")
        return &f.depth_of_cut;
    if (key == "stepover")
        return &f.stepover;
    if (key == "chipload")
        return &f.chipload;
    if (key == "finishPass")
        return &f.finish_pass;
    if (key == "leadRadius")
        return &f.lead_radius;
    if (key == "leadLength")
        return &f.lead_length;
    if (key == "leadOverlap")
        return &f.lead_overlap;
    if (key == "zStep")
        return &f.z_step;
    if (key == "cutDepthPerPass")
        return &f.cut_depth_per_pass;
    if (key == "minBridgeX")
        return &f.min_bridge_x;
    if (key == "minBridgeY")
        return &f.min_bridge_y;
    if (key == "minBridgeXY")
        return &f.min_bridge_xy;
    // Callers dereference the result without a check. A table row marked Double therefore needs
    // its own branch above, or reading, writing or clearing that key would go through a null
    // pointer.
    return none;
}

// Also used on a const record through the template below.
template <typename Fields>
auto* int_field(Fields& f, std::string_view key) {
    using Field = std::conditional_t<std::is_const_v<Fields>, const std::optional<int32_t>,
                                     std::optional<int32_t>>;
    // Typed for the same reason as in double_field: all returns must deduce one pointer type,
    // const or not to match the record.
    Field* none = nullptr;
    if (key == "rpm")
        return &f.rpm;
    if (key == "power")
        return &f.power;
    if (key == "numPasses")
        return &f.num_passes;
    // Not reached for the table's Int rows, which are rpm, power and numPasses; a new Int row
    // needs a branch here as well.
    return none;
}

// Also used on a const record through the template below.
template <typename Fields>
auto* bool_field(Fields& f, std::string_view key) {
    using Field =
        std::conditional_t<std::is_const_v<Fields>, const std::optional<bool>, std::optional<bool>>;
    Field* none = nullptr;
    if (key == "useChiploadFeed")
        return &f.use_chipload_feed;
    if (key == "springPass")
        return &f.spring_pass;
    if (key == "clearShoulders")
        return &f.clear_shoulders;
    // The table's Bool rows are the three keys tested above, so lookups that start from a table
    // entry do not get this null.
    return none;
}

// Turns a typed optional into a property value. The make function runs only when the field is set,
// so it need not handle the unset case itself.
template <typename T, typename Make>
property::OptionalValue wrap(const std::optional<T>& field, Make make) {
    if (!field) {
        return std::nullopt;
    }
    return make(*field);
}

// The value of a known key (none when unset).
property::OptionalValue read_field(const PresetFields& fields, const KeyEntry& entry) {
    // The record is const here, so the field lookups deduce a const type and hand back pointers to
    // const members.
    const PresetFields& f = fields;
    switch (entry.type) {
        case KeyType::Double:
            return wrap(*double_field(f, entry.key), V::of_double);
        case KeyType::Int:
            // Members are 32-bit while property integers are 64-bit. Widening here cannot fail;
            // the way back in write_field has to check the range.
            return wrap(*int_field(f, entry.key),
                        [](int32_t v) { return V::of_int(static_cast<int64_t>(v)); });
        case KeyType::Bool:
            return wrap(*bool_field(f, entry.key), V::of_bool);
        case KeyType::Direction:
            return wrap(fields.direction, V::of_direction);
        case KeyType::Coolant:
            return wrap(fields.coolant, V::of_coolant);
        case KeyType::LaserMode:
            return wrap(fields.laser_mode, V::of_laser_mode);
        case KeyType::Entry:
            return wrap(fields.entry_strategy, V::of_entry);
        case KeyType::LeadType:
            // The lead type is read out as an enum value carrying its name, which write_field
            // accepts again through if_enum, so a value that was read can be written back.
            return wrap(fields.lead_type, [](property::LeadType t) {
                return V::of_enum(std::string(property::to_string(t)));
            });
        case KeyType::Materials: {
            // Materials is a plain list with no optional around it, so an empty list is what
            // stands for unset and reads as null.
            if (fields.materials.empty()) {
                return std::nullopt;
            }
            std::string joined;
            // The separator goes before each name but the first, so Oak and MDF read as "Oak, MDF"
            // with no trailing comma.
            for (size_t i = 0; i < fields.materials.size(); ++i) {
                if (i > 0) {
                    joined += ", ";
                }
                joined += fields.materials[i];
            }
            return V::of_text(std::move(joined));
        }
    }
    // Each listed kind returns above; this covers a type value outside the enumeration and gives
    // the function a result on that path.
    return std::nullopt;
}

// The error for a value of the wrong kind. It quotes the key and the debug form of the value, so
// the message shows what was actually passed.
CamError cannot_hold(std::string_view key, const property::PropertyValue& value) {
    return CamError::invalid_argument(
        fmt::format("Property '{}' cannot hold {}", key, property::debug_string(value)));
}

// Shared by get_property and set_property, so both report an unknown key with the same error.
CamError unknown_key(std::string_view key) {
    return CamError::invalid_argument(fmt::format("Unknown property '{}' on BaseToolPreset", key));
}

// Stores a present value of a known key, or refuses it.
[[nodiscard]] CamResult<void> write_field(PresetFields& f, const KeyEntry& entry,
                                          const property::PropertyValue& value) {
    // In the switch below a branch assigns only after its value has passed the checks, so a
    // refused write leaves the old value in place. A mismatch breaks out to the common error at
    // the end.
    const std::string_view key = entry.key;
    switch (entry.type) {
        case KeyType::Double:
            if (const double* d = value.if_double()) {
                *double_field(f, key) = *d;
                return {};
            }
            break;
        case KeyType::Int:
            if (const int64_t* i = value.if_int()) {
                // The check must come before the cast, which would otherwise silently change the
                // number. An rpm of 3000000000 exceeds 2147483647 and is refused as out of range,
                // with a message of its own instead of the wrong-kind one.
                if (*i < std::numeric_limits<int32_t>::min() ||
                    *i > std::numeric_limits<int32_t>::max()) {
                    return std::unexpected(CamError::invalid_argument(
                        fmt::format("Property '{}' out of range: {}", key, *i)));
                }
                *int_field(f, key) = static_cast<int32_t>(*i);
                return {};
            }
            break;
        case KeyType::Bool:
            if (const bool* b = value.if_bool()) {
                *bool_field(f, key) = *b;
                return {};
            }
            break;
        case KeyType::Direction:
            if (const auto* d = value.if_direction()) {
                f.direction = *d;
                return {};
            }
            break;
        case KeyType::Coolant:
            if (const auto* c = value.if_coolant()) {
                f.coolant = *c;
                return {};
            }
            break;
        case KeyType::LaserMode:
            if (const auto* m = value.if_laser_mode()) {
                f.laser_mode = *m;
                return {};
            }
            break;
        case KeyType::Entry:
            if (const auto* e = value.if_entry()) {
                f.entry_strategy = *e;
                return {};
            }
            break;
        case KeyType::LeadType: {
            // Both plain text and an enum value are accepted. Text is tried first, and the pointer
            // stays null when the value is neither.
            const std::string* name = value.if_text();
            if (name == nullptr) {
                name = value.if_enum();
            }
            if (name != nullptr) {
                // A name that does not parse falls through to the same error as a value of the
                // wrong kind, and the stored lead type is kept.
                if (auto lead = property::parse_lead_type(*name)) {
                    f.lead_type = *lead;
                    return {};
                }
            }
            break;
        }
        case KeyType::Materials:
            if (const std::string* t = value.if_text()) {
                // The text replaces the whole list and adds nothing to the existing one.
                // set_materials uses the same splitter, so both routes store lists of the same
                // form.
                f.materials = tool::split_unique_list(*t);
                return {};
            }
            break;
    }
    return std::unexpected(cannot_hold(key, value));
}

// The null half of set_property. Afterwards read_field reports no value for the key. It has no
// failure result because the caller has already resolved the key to a table entry.
void clear_field(PresetFields& f, const KeyEntry& entry) {
    switch (entry.type) {
        case KeyType::Double:
            double_field(f, entry.key)->reset();
            return;
        case KeyType::Int:
            int_field(f, entry.key)->reset();
            return;
        case KeyType::Bool:
            bool_field(f, entry.key)->reset();
            return;
        case KeyType::Direction:
            f.direction.reset();
            return;
        case KeyType::Coolant:
            f.coolant.reset();
            return;
        case KeyType::LaserMode:
            f.laser_mode.reset();
            return;
        case KeyType::Entry:
            f.entry_strategy.reset();
            return;
        case KeyType::LeadType:
            f.lead_type.reset();
            return;
        case KeyType::Materials:
            f.materials.clear();
            return;
    }
}

// Renders a set value as "Some(...)" and an unset one as "None"; format is called only for a set
// value. An rpm of 18000 becomes "Some(18000)".
template <typename T, typename F>
std::string optional_with(const std::optional<T>& v, F format) {
    return v ? "Some(" + format(*v) + ")" : "None";
}

// For enums that property::to_string can name. The copy into a std::string is needed because
// optional_with joins the pieces with +.
std::string optional_name(const auto& v) {
    return optional_with(v, [](auto e) { return std::string(property::to_string(e)); });
}

// For values that fmt prints directly, here integers and booleans; a set flag comes out as
// "Some(true)".
std::string optional_plain(const auto& v) {
    return optional_with(v, [](auto x) { return fmt::format("{}", x); });
}

// Takes the default last, unlike the descriptor's constructor, so that rows without a default can
// leave it out. Preset rows are nullable because clearing any table key is allowed.
property::PropertyDescriptor nullable(std::string_view key, std::string_view type,
                                      std::optional<std::string_view> unit, std::string_view doc,
                                      std::optional<property::PropertyValue> def = std::nullopt) {
    property::PropertyDescriptor d(key, type, unit, std::move(def), doc);
    d.nullable = true;
    return d;
}

// The word lands in the middle of the sentence: "along X" gives "Thinnest strip left standing
// along X that survives cutting (mm)".
std::string bridge_doc(std::string_view word) {
    return fmt::format("Thinnest strip left standing {} that survives cutting (mm)", word);
}

}  // namespace

// Compares member by member with no tolerance. Doubles must match exactly, materials must be in
// the same order, and a NaN makes a record unequal even to itself.
bool operator==(const PresetFields&, const PresetFields&) = default;

std::string debug_string(const PresetFields& f) {
    // Doubles go through this helper, while integers and flags use optional_plain.
    const auto dbl = text::optional_double;
    // The doubled braces print as single ones. Arguments are matched to placeholders by position
    // and nearly all are strings, so swapping two would still compile and print values under the
    // wrong labels. A new field needs changes in both places.
    return fmt::format(
        "PresetFields {{ h_feed_rate: {}, v_feed_rate: {}, depth_of_cut: {}, stepover: {}, "
        "chipload: {}, use_chipload_feed: {}, rpm: {}, entry_strategy: {}, direction: {}, "
        "finish_pass: {}, spring_pass: {}, clear_shoulders: {}, coolant: {}, lead_type: {}, "
        "lead_radius: {}, lead_length: {}, lead_overlap: {}, laser_mode: {}, power: {}, "
        "num_passes: {}, z_step: {}, cut_depth_per_pass: {}, min_bridge_x: {}, min_bridge_y: {}, "
        "min_bridge_xy: {}, materials: {} }}",
        dbl(f.h_feed_rate), dbl(f.v_feed_rate), dbl(f.depth_of_cut), dbl(f.stepover),
        dbl(f.chipload), optional_plain(f.use_chipload_feed), optional_plain(f.rpm),
        optional_with(f.entry_strategy,
                      [](const property::EntryStrategy& e) { return property::debug_string(e); }),
        optional_name(f.direction), dbl(f.finish_pass), optional_plain(f.spring_pass),
        optional_plain(f.clear_shoulders), optional_name(f.coolant), optional_name(f.lead_type),
        dbl(f.lead_radius), dbl(f.lead_length), dbl(f.lead_overlap), optional_name(f.laser_mode),
        optional_plain(f.power), optional_plain(f.num_passes), dbl(f.z_step),
        dbl(f.cut_depth_per_pass), dbl(f.min_bridge_x), dbl(f.min_bridge_y), dbl(f.min_bridge_xy),
        text::text_list(f.materials));
}

// The member initialisers move the name and tool, so the body must use tool_ and not the emptied
// parameter.
ToolPreset::ToolPreset(Uuid id, std::string name, std::optional<Uuid> tool_id,
                       std::shared_ptr<Tool> tool, std::optional<std::string> material)
    : id_(id), name_(std::move(name)), tool_id_(tool_id), tool_(std::move(tool)) {
    // The id is taken from the tool only when none was given. An explicit id is kept even when a
    // tool is passed too, and with neither the link stays empty.
    if (!tool_id_ && tool_) {
        tool_id_ = tool_->id();
    }
    // A given material becomes the first, and so primary, entry. It is stored as one name without
    // going through the list splitter.
    if (material) {
        fields_.materials.push_back(std::move(*material));
    }
}

// Joins the names and splits them again, so a list given here is treated just like one written as
// text through set_property. A comma inside a name can no longer be told from a separator. An
// empty input yields an empty joined text.
void ToolPreset::set_materials(const std::vector<std::string>& names) {
    std::string joined;
    for (size_t i = 0; i < names.size(); ++i) {
        if (i > 0) {
            joined += ',';
        }
        joined += names[i];
    }
    std::vector<std::string> materials = split_unique_list(joined);
    // The joining and splitting are done before the lock is taken, so other threads wait only for
    // the move.
    std::lock_guard lock(mutex_);
    fields_.materials = std::move(materials);
}

// Fills in whichever of feed and chipload is missing from the other, using feed = chipload ×
// flutes × rpm. With 2 flutes at 18000 rpm there are 36000 teeth per minute, so a feed of 1800
// mm/min gives a chipload of 0.05 mm, and 0.05 mm gives back 1800.
void ToolPreset::reconcile_feed_with_chipload(int32_t flutes) {
    std::lock_guard lock(mutex_);
    PresetFields& f = fields_;
    // The emptiness test must come first, since the next one dereferences rpm. Positive rpm and at
    // least one flute also keep the divisor below above zero. A preset with any laser mode set is
    // left alone.
    if (!f.rpm || *f.rpm <= 0 || flutes < 1 || f.laser_mode) {
        return;
    }
    // Both factors are converted before multiplying, so a large product cannot overflow 32-bit
    // arithmetic.
    const double per_minute = static_cast<double>(flutes) * static_cast<double>(*f.rpm);
    // Zero or negative counts as missing, so such a value is overwritten when its partner is
    // positive.
    const bool feed = f.h_feed_rate && *f.h_feed_rate > 0.0;
    const bool chipload = f.chipload && *f.chipload > 0.0;
    // When both are positive they stay as they are, even if they disagree; when neither is, there
    // is nothing to derive from.
    if (feed && !chipload) {
        f.chipload = *f.h_feed_rate / per_minute;
    } else if (!feed && chipload) {
        f.h_feed_rate = *f.chipload * per_minute;
    }
}

std::shared_ptr<ToolPreset> ToolPreset::create(Uuid id, std::string name,
                                               std::optional<Uuid> tool_id,
                                               std::shared_ptr<Tool> tool,
                                               std::optional<std::string> material) {
    return std::make_shared<ToolPreset>(id, std::move(name), tool_id, std::move(tool),
                                        std::move(material));
}

// Returns a copy made under the lock. Callers get a consistent snapshot that later writes do not
// touch, and changing the copy does not change the preset.
PresetFields ToolPreset::fields() const {
    std::lock_guard lock(mutex_);
    return fields_;
}

// Replaces the whole record, so members left unset in the argument become unset in the preset.
// Nothing is checked or derived here. To change a single value use set_property, since a fields()
// and set_fields() pair can drop a write made in between.
void ToolPreset::set_fields(PresetFields fields) {
    std::lock_guard lock(mutex_);
    fields_ = std::move(fields);
}

// Accepts exactly the keys get_property can answer. A true result does not mean the key is
// writable: "name" is included.
bool ToolPreset::has_property(std::string_view key) {
    return key == "name" || find_key(key) != nullptr;
}

// An unknown key is an error, while a known key with nothing set is a success holding no value.
// Callers must tell the two apart.
CamResult<property::OptionalValue> ToolPreset::get_property(std::string_view key) const {
    if (key == "name") {
        return property::OptionalValue(V::of_text(name_));
    }
    const KeyEntry* entry = find_key(key);
    if (entry == nullptr) {
        return std::unexpected(unknown_key(key));
    }
    std::lock_guard lock(mutex_);
    return read_field(fields_, *entry);
}

CamResult<void> ToolPreset::set_property(std::string_view key,
                                         const property::OptionalValue& value) {
    // Refused before the table lookup, which would otherwise report the name as unknown. The error
    // is invalid_state, since the key exists but cannot change.
    if (key == "name") {
        return std::unexpected(CamError::invalid_state(fmt::format(
            "Preset identity field '{}' is immutable; construct a new preset to change it", key)));
    }
    const KeyEntry* entry = find_key(key);
    if (entry == nullptr) {
        return std::unexpected(unknown_key(key));
    }
    std::lock_guard lock(mutex_);
    // Null clears the field whatever its kind, so no type check applies; only a present value goes
    // on to write_field.
    if (!value) {
        clear_field(fields_, *entry);
        return {};
    }
    return write_field(fields_, *entry, *value);
}

// This and the typed setters below skip the key lookup and cannot fail. An empty optional unsets
// the field, and each call locks only for its own assignment.
void ToolPreset::set_coolant(std::optional<property::Coolant> value) {
    std::lock_guard lock(mutex_);
    fields_.coolant = value;
}

// Setting any mode also makes reconcile_feed_with_chipload do nothing; feeds already stored are
// not changed here.
void ToolPreset::set_laser_mode(std::optional<property::LaserMode> value) {
    std::lock_guard lock(mutex_);
    fields_.laser_mode = value;
}

// Only this value changes; a stored pass count is left as it was.
void ToolPreset::set_cut_depth_per_pass(std::optional<double> value) {
    std::lock_guard lock(mutex_);
    fields_.cut_depth_per_pass = value;
}

void ToolPreset::set_lead_radius(std::optional<double> value) {
    std::lock_guard lock(mutex_);
    fields_.lead_radius = value;
}

void ToolPreset::set_lead_length(std::optional<double> value) {
    std::lock_guard lock(mutex_);
    fields_.lead_length = value;
}

void ToolPreset::set_lead_overlap(std::optional<double> value) {
    std::lock_guard lock(mutex_);
    fields_.lead_overlap = value;
}

// The member shares its name with the fmt library, yet fmt::format still resolves, because lookup
// of a name before :: ignores functions. The record is printed from the copy returned by fields(),
// so formatting runs without the lock.
std::string ToolPreset::fmt() const {
    // The tool is shown by kind and id only: it lists its presets in turn.
    const std::string tool_text =
        tool_ ? fmt::format("Some({}({}))", tool_->kind_name(), tool_->id().to_string()) : "None";
    return fmt::format("ToolPreset {{ id: {}, name: {}, tool_id: {}, tool: {}, fields: {} }}",
                       id_.to_string(), debug_quoted(name_), text::optional_uuid(tool_id_),
                       tool_text, debug_string(fields()));
}

// The order of the rows is the order clients see. Each key listed here should also have a row in
// kKeys, or it would be advertised but refused as unknown.
std::vector<property::PropertyDescriptor> tool_preset_property_descriptors() {
    std::vector<property::PropertyDescriptor> out;
    out.reserve(26);
    out.push_back(nullable("materials", "string", std::nullopt,
                           "Materials this preset suits, separated by commas; the first is its "
                           "primary one"));
    out.push_back(nullable("hFeedRate", "double", "mm/min", "Horizontal cutting feed (mm/min)"));
    out.push_back(nullable("vFeedRate", "double", "mm/min", "Vertical plunge feed (mm/min)"));
    out.push_back(nullable("rpm", "int", "rpm", "Spindle speed (RPM)"));
    out.push_back(nullable("depthOfCut", "double", "mm", "Maximum depth removed per pass (mm)"));
    out.push_back(nullable("stepover", "double", "frac",
                           "Tool engagement as fraction of diameter (0\u20131)"));
    out.push_back(nullable("chipload", "double", "mm", "Per-tooth chip load (mm)"));
    out.push_back(nullable("useChiploadFeed", "bool", std::nullopt,
                           "Compute hFeedRate from chipload \u00d7 flutes \u00d7 RPM instead of "
                           "using explicit feed",
                           V::of_bool(false)));
    out.push_back(
        nullable("direction", "enum:CutDirection", std::nullopt, "CLIMB or CONVENTIONAL"));
    out.push_back(nullable("entryStrategy", "complex:EntryStrategy", std::nullopt,
                           "How the tool descends into the cut (Plunge / Ramp)"));
    out.push_back(nullable("coolant", "enum:Coolant", std::nullopt,
                           "Coolant mode (OFF / MIST / STREAM / AIR)"));
    out.push_back(nullable("finishPass", "double", "mm", "Spring-pass / finish allowance (mm)"));
    out.push_back(
        nullable("springPass", "bool", std::nullopt, "Emit a final zero-DOC finishing pass"));
    out.push_back(nullable("clearShoulders", "bool", std::nullopt,
                           "For variable-width tools, clear the shoulder between depth passes"));
    // The lead rows come from a shared list and are taken by copy, so marking them nullable
    // affects this list alone.
    for (property::PropertyDescriptor d : property::lead_property_descriptors()) {
        d.nullable = true;
        out.push_back(std::move(d));
    }
    out.push_back(nullable("laserMode", "enum:LaserMode", std::nullopt,
                           "Laser preset discriminator (CUT / ENGRAVE); null for spindle presets"));
    out.push_back(
        nullable("power", "int", std::nullopt, "Laser S-word power for constant-power cuts"));
    out.push_back(
        nullable("numPasses", "int", std::nullopt, "Number of laser passes for multi-pass cuts"));
    out.push_back(
        nullable("zStep", "double", "mm", "Z step (mm) between laser passes for stepped focus"));
    out.push_back(nullable("cutDepthPerPass", "double", "mm",
                           "Depth the beam removes each laser pass (mm); the pass count follows "
                           "from the stock thickness"));
    out.push_back(nullable("minBridgeX", "double", "mm", bridge_doc("along X")));
    out.push_back(nullable("minBridgeY", "double", "mm", bridge_doc("along Y")));
    out.push_back(nullable("minBridgeXY", "double", "mm", bridge_doc("diagonally")));
    return out;
}

// Reports an unknown name as a storage error and not as a bad argument, since the text comes from
// saved data.
CamResult<property::LaserMode> parse_stored_laser_mode(std::string_view text) {
    if (auto mode = property::parse_laser_mode(text)) {
        return *mode;
    }
    return std::unexpected(CamError::storage(fmt::format("Unknown laser mode: {}", text)));
}

}  // namespace rid_uri::tool
