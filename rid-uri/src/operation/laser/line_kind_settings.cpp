/*
 * Stores the settings of laser fill, engrave and contour work and serves them by key. get returns
 * what is stored, resolved the value in effect once core_ and line_ are taken together, and set
 * stores a value and passes core_'s events along for the change. Keys that LaserLine handles go to
 * line_; the others live in fill_ or state_ behind mutex_, which the getters lock only long enough
 * to take a copy. A new key therefore has to be added to the key list, get and set as well as to
 * the descriptors.
 */
#include "rid_uri/operation/laser/line_kind_settings.hpp"

#include <array>
#include <cmath>
#include <limits>
#include <utility>

#include "operation/settings_support.hpp"

namespace rid_uri::operation {
namespace {

using property::PropertyDescriptor;
using property::PropertyValue;

// Indexed by the value of LaserFillPattern: get casts the pattern to an index and set casts the
// index back, so the order must match the enum.
constexpr std::array<std::string_view, 3> kPatternNames{"RASTER", "CONCENTRIC", "AUTO"};

constexpr std::string_view kLaserSpeedHelp =
    "AS_SET runs the feed and power set; a feed the machine cannot reach is lowered and the "
    "power stays. FASTEST raises the power to full and the feed with it, keeping the energy per "
    "mm, as far as the machine's top cutting feed.";

PropertyDescriptor laser_speed_descriptor() {
    return PropertyDescriptor("laserSpeed", "enum:LaserSpeed", std::nullopt,
                              PropertyValue::of_enum("AS_SET"), kLaserSpeedHelp);
}

// Shared by the three kinds; a key other than laserSpeed has no list of choices here.
std::optional<std::vector<std::string>> line_values(std::string_view key) {
    if (key == "laserSpeed") {
        return settings::names_list(laser_speed_names());
    }
    return std::nullopt;
}

// The largest int32_t fits a double exactly, so a pass count can be compared with it before it is
// narrowed.
constexpr double kMaxPasses = static_cast<double>(std::numeric_limits<int32_t>::max());

}  // namespace

std::span<const std::string_view> laser_fill_pattern_names() {
    return kPatternNames;
}

// ---- laser fill ----

FillSettings LaserFillSettings::fill() const {
    std::lock_guard lock(mutex_);
    return fill_;
}

void LaserFillSettings::copy_from(const LaserFillSettings& source) {
    // The scoped_lock below must not be given the same mutex twice, so copying onto itself ends
    // here.
    if (&source == this) {
        return;
    }
    {
        // Takes both mutexes by a deadlock-free method, so two objects copied into each other at
        // the same time cannot block one another.
        std::scoped_lock lock(source.mutex_, mutex_);
        fill_ = source.fill_;
    }
    line_.copy_from(source.line_);
}

std::vector<std::string_view> LaserFillSettings::keys() const {
    return {"power",           "hatchAngle",       "lineSpacing", "numPasses",
            "zStep",           "overscanDistance", "laserSpeed",  "fillPattern",
            "concentricBelow", "pulseMs"};
}

// The keys that may be blank. set sends lineSpacing and pulseMs through the optional stores, while
// hatchAngle and concentricBelow need a number.
std::vector<std::string_view> LaserFillSettings::nullable_keys() const {
    return {"lineSpacing", "numPasses", "zStep", "pulseMs"};
}

// Reads the stored value without working out blanks. An unknown key gives none here, whereas set
// reports it as an error.
property::OptionalValue LaserFillSettings::get(std::string_view key) const {
    if (LaserLine::handles(key)) {
        return line_.get(key);
    }
    const FillSettings f = fill();
    if (key == "hatchAngle") {
        return PropertyValue::of_double(f.hatch_angle);
    }
    if (key == "lineSpacing") {
        return settings::number(f.line_spacing);
    }
    if (key == "fillPattern") {
        return settings::name_of(static_cast<uint8_t>(f.pattern), kPatternNames);
    }
    if (key == "concentricBelow") {
        return PropertyValue::of_double(f.concentric_below);
    }
    if (key == "pulseMs") {
        return settings::integer(f.pulse_ms);
    }
    return std::nullopt;
}

// power, numPasses and zStep are worked out from core_ and line_ together; the remaining keys read
// as stored.
property::OptionalValue LaserFillSettings::resolved(std::string_view key) const {
    if (key == "power") {
        return PropertyValue::of_int(effective_laser_power(core_, line_));
    }
    if (key == "numPasses") {
        return PropertyValue::of_int(effective_laser_num_passes(core_, line_));
    }
    if (key == "zStep") {
        return PropertyValue::of_double(effective_laser_z_step(core_, line_));
    }
    return get(key);
}

CamResult<void> LaserFillSettings::set(std::string_view key, property::OptionalValue value) {
    const property::PropertyChangeSupport& events = core_.events();
    if (LaserLine::handles(key)) {
        return line_.set(key, value, events);
    }
    if (key == "hatchAngle") {
        return settings::store_required_number(mutex_, fill_.hatch_angle, key, value, events);
    }
    if (key == "concentricBelow") {
        return settings::store_required_number(mutex_, fill_.concentric_below, key, value, events);
    }
    if (key == "lineSpacing") {
        return settings::store_optional_number(mutex_, fill_.line_spacing, key, value, events);
    }
    if (key == "pulseMs") {
        return settings::store_optional_integer(mutex_, fill_.pulse_ms, key, value, events);
    }
    if (key == "fillPattern") {
        auto index = property::parse_enum_choice(key, value, kPatternNames);
        if (!index) {
            return std::unexpected(index.error());
        }
        const auto pattern = static_cast<LaserFillPattern>(*index);
        // The swap returns the pattern it replaced, so the event can name the previous value
        // without a separate read that another thread could get in front of. A name that does not
        // parse has already returned above, with nothing stored.
        const LaserFillPattern old = property::exchange_locked(mutex_, fill_.pattern, pattern);
        // This event carries the pattern names.
        events.fire_text_change(key, std::string(kPatternNames[static_cast<size_t>(old)]),
                                std::string(kPatternNames[*index]));
        return {};
    }
    return std::unexpected(settings::unknown_key(key));
}

std::optional<std::vector<std::string>> LaserFillSettings::values(std::string_view key) const {
    if (key == "fillPattern") {
        return settings::names_list(kPatternNames);
    }
    return line_values(key);
}

std::vector<PropertyDescriptor> LaserFillSettings::extra_descriptors() const {
    static constexpr std::array<std::string_view, 3> kKeys{"endDepth", "vFeedRate", "rpm"};
    return property::extra_descriptors_for_keys(kKeys);
}

// power, numPasses and zStep have no default here; resolved reports the value in effect for them.
std::vector<PropertyDescriptor> LaserFillSettings::own_descriptors() {
    return {
        PropertyDescriptor("power", "int", std::nullopt, std::nullopt, "Laser power (0–1000)"),
        PropertyDescriptor("hatchAngle", "double", "deg", PropertyValue::of_double(0.0),
                           "Angle of the scan lines in degrees"),
        PropertyDescriptor("lineSpacing", "double", "mm", std::nullopt,
                           "Absolute scan-line spacing (mm); overrides the stepover fraction when "
                           "set"),
        PropertyDescriptor("numPasses", "int", std::nullopt, std::nullopt,
                           "Number of fill passes over the region"),
        PropertyDescriptor("zStep", "double", "mm", std::nullopt,
                           "Z step between passes (mm); 0 keeps every pass at the same Z"),
        PropertyDescriptor("overscanDistance", "double", "mm", PropertyValue::of_double(0.0),
                           "Distance the beam overshoots each scan-line end (mm) to even out edge "
                           "dwell"),
        laser_speed_descriptor(),
        PropertyDescriptor(
            "fillPattern", "enum:LaserFillPattern", std::nullopt, PropertyValue::of_enum("RASTER"),
            "RASTER burns back-and-forth rows at the hatch angle. CONCENTRIC burns each shape in "
            "rings stepping in from its outline at the line spacing, joined into a spiral: no "
            "reversals, for small shapes such as braille dots. AUTO burns the shapes narrower "
            "than Concentric Below in rings and the rest in rows."),
        PropertyDescriptor("concentricBelow", "double", "mm", PropertyValue::of_double(3.0),
                           "Under AUTO, a shape whose largest inscribed circle is narrower than "
                           "this (mm) is burnt in rings"),
        PropertyDescriptor("pulseMs", "int", "ms", std::nullopt,
                           "Under CONCENTRIC or AUTO, a shape no wider than the beam is burnt by "
                           "one pulse of this many milliseconds at its middle; blank burns it "
                           "round its outline"),
    };
}

// ---- laser engrave ----

property::OptionalValue LaserEngraveSettings::get(std::string_view key) const {
    // A key outside this kind's list reads as none, even if line_ holds a value for it.
    return settings::listed(keys(), key) ? line_.get(key) : std::nullopt;
}

property::OptionalValue LaserEngraveSettings::resolved(std::string_view key) const {
    if (key == "power") {
        return PropertyValue::of_int(effective_laser_power(core_, line_));
    }
    if (key == "numPasses") {
        // Engrave counts passes by its own rule, not by the effective_laser_num_passes that fill
        // uses.
        return settings::integer(effective_engrave_num_passes(core_, line_));
    }
    if (key == "zStep") {
        return PropertyValue::of_double(effective_laser_z_step(core_, line_));
    }
    return get(key);
}

CamResult<void> LaserEngraveSettings::set(std::string_view key, property::OptionalValue value) {
    // Checked before line_ sees the key, so set accepts the same keys that get answers.
    if (!settings::listed(keys(), key)) {
        return std::unexpected(settings::unknown_key(key));
    }
    return line_.set(key, value, core_.events());
}

std::optional<std::vector<std::string>> LaserEngraveSettings::values(std::string_view key) const {
    return line_values(key);
}

std::vector<PropertyDescriptor> LaserEngraveSettings::extra_descriptors() const {
    static constexpr std::array<std::string_view, 10> kKeys{
        "endDepth",  "vFeedRate",  "depthOfCut", "stepover",       "rpm",
        "direction", "finishPass", "springPass", "clearShoulders", "coolant"};
    return property::extra_descriptors_for_keys(kKeys);
}

// zStep has a default of 0 here, where fill and contour leave it blank.
std::vector<PropertyDescriptor> LaserEngraveSettings::own_descriptors() {
    return {
        PropertyDescriptor("power", "int", std::nullopt, std::nullopt, "Laser power (0–1000)"),
        PropertyDescriptor("numPasses", "int", std::nullopt, std::nullopt,
                           "Number of overlapping engrave passes"),
        PropertyDescriptor("zStep", "double", "mm", PropertyValue::of_double(0.0),
                           "Z drop between passes (mm)"),
        laser_speed_descriptor(),
    };
}

// ---- laser contour ----

LaserContourState LaserContourSettings::state() const {
    std::lock_guard lock(mutex_);
    return state_;
}

void LaserContourSettings::copy_from(const LaserContourSettings& source) {
    if (&source == this) {
        return;
    }
    {
        std::scoped_lock lock(source.mutex_, mutex_);
        state_ = source.state_;
    }
    line_.copy_from(source.line_);
}

// The first rule that applies wins: the stored numPasses, then the engrave rule if an end depth is
// set, then the stock thickness divided by the cut depth per pass. With no start depth, 6 mm stock
// and 2.5 mm per pass, 6 / 2.5 = 2.4 rounds up to 3, and one extra pass makes 4. Missing or
// unusable input leads back to the engrave rule.
std::optional<int32_t> LaserContourSettings::effective_num_passes() const {
    if (const std::optional<int32_t> own = line_.settings().num_passes) {
        return own;
    }
    const auto fallback = [&] { return effective_engrave_num_passes(core_, line_); };
    if (core_.end_depth()) {
        return fallback();
    }
    // The depth set on the operation comes before the one in the tool preset.
    std::optional<double> per_pass = state().cut_depth_per_pass;
    if (!per_pass) {
        if (const tool::SharedToolPreset preset = core_.effective_tool_preset()) {
            per_pass = preset->fields().cut_depth_per_pass;
        }
    }
    // The negated test turns NaN away together with zero and negative depths, none of which gives
    // a usable pass count.
    if (!per_pass || !(*per_pass > 0.0)) {
        return fallback();
    }
    const auto project = core_.project();
    if (!project) {
        return fallback();
    }
    // The start depth is added, so a start below the surface shortens the cut: -1 with 6 mm stock
    // leaves 5 mm.
    const double depth = core_.start_depth().value_or(0.0) + project->stock_thickness();
    if (!(depth > 0.0)) {
        return fallback();
    }
    const double passes = std::ceil(depth / *per_pass);
    // Tested before the cast, because converting a double outside the integer's range is undefined
    // behaviour.
    if (!(passes <= kMaxPasses)) {
        return fallback();
    }
    auto n = static_cast<int64_t>(passes);
    // Zero or negative extra passes are ignored. The sum is made in 64 bits, so it cannot overflow
    // before it is compared.
    if (const std::optional<int32_t> extra = state().extra_passes; extra && *extra > 0) {
        n += *extra;
        if (n > static_cast<int64_t>(kMaxPasses)) {
            return fallback();
        }
    }
    return static_cast<int32_t>(n);
}

// Splits the depth evenly when there is a pass count and an end depth below 0: from 0 to -6 in 3
// passes gives 2 mm. Without an end depth, or with start and end equal, the general laser Z step
// applies.
double LaserContourSettings::depth_per_pass() const {
    const std::optional<int32_t> passes = effective_num_passes();
    const std::optional<double> end = core_.end_depth();
    if (passes && *passes > 0 && end && *end < 0.0) {
        const double start = core_.start_depth().value_or(0.0);
        const double z = std::abs(start - *end) / static_cast<double>(*passes);
        if (z > 0.0) {
            return z;
        }
    }
    return effective_laser_z_step(core_, line_);
}

std::optional<Tabs> LaserContourSettings::tabs() const {
    std::lock_guard lock(mutex_);
    return state_.tabs;
}

void LaserContourSettings::set_tabs(std::optional<Tabs> tabs) {
    std::optional<Tabs> old;
    {
        std::lock_guard lock(mutex_);
        // tabs is copied in and not moved, because the event below still needs it.
        old = std::exchange(state_.tabs, tabs);
    }
    // Sent after the lock is released, so a listener can call tabs() without blocking on mutex_.
    fire_tabs_change(core_.events(), std::move(old), std::move(tabs));
}

// tabs has a descriptor but is not in this list, so set rejects it as unknown; it is read and
// changed through tabs and set_tabs.
std::vector<std::string_view> LaserContourSettings::keys() const {
    return {"power",  "numPasses", "cutDepthPerPass", "extraPasses", "zStep",
            "offset", "side",      "laserSpeed"};
}

// side is absent although state_ holds it as an optional: set either stores a side or fails, and
// has no way to clear it.
std::vector<std::string_view> LaserContourSettings::nullable_keys() const {
    return {"numPasses", "cutDepthPerPass", "extraPasses", "zStep", "offset"};
}

property::OptionalValue LaserContourSettings::get(std::string_view key) const {
    if (LaserLine::handles(key)) {
        // Contours do not offer overscanDistance, so it reads as none; set turns it away through
        // the key list.
        return key == "overscanDistance" ? std::nullopt : line_.get(key);
    }
    const LaserContourState s = state();
    if (key == "cutDepthPerPass") {
        return settings::number(s.cut_depth_per_pass);
    }
    if (key == "extraPasses") {
        return settings::integer(s.extra_passes);
    }
    if (key == "offset") {
        return settings::number(s.offset);
    }
    // An unset side falls through to none, the same answer an unknown key gets.
    if (key == "side" && s.side) {
        return settings::name_of(static_cast<uint8_t>(*s.side), contour_side_names());
    }
    return std::nullopt;
}

property::OptionalValue LaserContourSettings::resolved(std::string_view key) const {
    if (key == "power") {
        return PropertyValue::of_int(effective_laser_power(core_, line_));
    }
    if (key == "numPasses") {
        return settings::integer(effective_num_passes());
    }
    if (key == "zStep") {
        // depth_per_pass itself calls effective_num_passes, so with an end depth below 0 the
        // reported zStep follows from the reported numPasses.
        return PropertyValue::of_double(depth_per_pass());
    }
    return get(key);
}

CamResult<void> LaserContourSettings::set(std::string_view key, property::OptionalValue value) {
    const property::PropertyChangeSupport& events = core_.events();
    // Has to come first: the code after the last if takes what is left for the side, so a key
    // added to keys needs its own branch before that.
    if (!settings::listed(keys(), key)) {
        return std::unexpected(settings::unknown_key(key));
    }
    if (LaserLine::handles(key)) {
        return line_.set(key, value, events);
    }
    if (key == "cutDepthPerPass") {
        return settings::store_optional_number(mutex_, state_.cut_depth_per_pass, key, value,
                                               events);
    }
    if (key == "offset") {
        return settings::store_optional_number(mutex_, state_.offset, key, value, events);
    }
    if (key == "extraPasses") {
        return settings::store_optional_integer(mutex_, state_.extra_passes, key, value, events);
    }
    // The side.
    auto index = property::parse_enum_choice(key, value, contour_side_names());
    if (!index) {
        return std::unexpected(index.error());
    }
    const auto side = static_cast<ContourSide>(*index);
    const auto old = property::exchange_locked(mutex_, state_.side, side);
    // The side travels as its number, and an unset earlier side as none, unlike the fill pattern's
    // event, which carries names.
    events.fire_side_change(old ? std::optional<uint8_t>(static_cast<uint8_t>(*old)) : std::nullopt,
                            static_cast<uint8_t>(side));
    return {};
}

std::optional<std::vector<std::string>> LaserContourSettings::values(std::string_view key) const {
    if (key == "side") {
        return settings::names_list(contour_side_names());
    }
    return line_values(key);
}

std::vector<PropertyDescriptor> LaserContourSettings::extra_descriptors() const {
    static constexpr std::array<std::string_view, 9> kKeys{
        "vFeedRate",  "depthOfCut", "stepover",       "rpm",    "direction",
        "finishPass", "springPass", "clearShoulders", "coolant"};
    return property::extra_descriptors_for_keys(kKeys);
}

// numPasses and zStep are blank by default, and resolved supplies the values in effect. side has
// no default either, so it reads as none until it is set.
std::vector<PropertyDescriptor> LaserContourSettings::own_descriptors() {
    return {
        PropertyDescriptor("power", "int", std::nullopt, std::nullopt,
                           "Laser power (0–1000 typical S value)"),
        PropertyDescriptor("numPasses", "int", std::nullopt, std::nullopt,
                           "Number of passes; the cut depth is split evenly across them (Z step = "
                           "depth ÷ passes)"),
        PropertyDescriptor("cutDepthPerPass", "double", "mm", std::nullopt,
                           "Depth removed each pass (mm); with no end depth the pass count is the "
                           "stock thickness ÷ this, rounded up"),
        PropertyDescriptor("extraPasses", "int", std::nullopt, std::nullopt,
                           "Passes added beyond the stock thickness to be sure of cutting "
                           "through"),
        PropertyDescriptor("zStep", "double", "mm", std::nullopt,
                           "Z step between passes (mm); driven from cut depth ÷ passes when "
                           "unset"),
        PropertyDescriptor("offset", "double", "mm", PropertyValue::of_double(0.0),
                           "Extra kerf compensation (mm) on top of the standard tool offset"),
        PropertyDescriptor("side", "enum:ContourSide", std::nullopt, std::nullopt,
                           "OUTSIDE / ON_LINE / INSIDE — which side of the path the kerf "
                           "compensates for"),
        laser_speed_descriptor(),
        PropertyDescriptor("tabs", "complex:Tabs", std::nullopt, std::nullopt,
                           "Tab configuration: { mode, count, width, height }"),
    };
}

}  // namespace rid_uri::operation
