/*
 * Settles which value of a cutting setting applies when an operation, its tool preset and the
 * groups around it may all hold one. operation_chain looks at the operation and then hands over to
 * group_chain, which climbs from group to parent group. The first stored value wins, even a false
 * or a zero, because the test is for presence. Group resolvers return an empty optional when
 * nothing is set, whereas several operation resolvers end in a default. resolved_common_property
 * offers the results by string key, letting a settings object that claims the key answer before
 * the chains do.
 */
#include "rid_uri/operation/effective_values.hpp"

#include <algorithm>
#include <string>

#include "rid_uri/operation/common_properties.hpp"
#include "rid_uri/operation/operation_group.hpp"
#include "rid_uri/operation/operation_node.hpp"

namespace rid_uri::operation {
namespace {

using property::PropertyValue;
using tool::PresetFields;

// Pointers to members let one search serve all the settings: the caller names the field to read in
// the parameters and its counterpart in the preset. A null ParamField means the value exists in
// presets only.
template <typename T>
using ParamField = std::optional<T> OperationParams::*;
template <typename T>
using PresetField = std::optional<T> PresetFields::*;

// A value of a preset, read under the preset's lock.
template <typename T>
std::optional<T> preset_value(const tool::SharedToolPreset& preset, PresetField<T> field) {
    // Having no preset is normal and simply lets the search move on.
    if (!preset) {
        return std::nullopt;
    }
    return preset->field(field);
}

// The group chain: the group's default settings (when the key is one a
// group hands down), then its own preset, then its parent's chain.
template <typename T>
std::optional<T> group_chain(const OperationGroup& group, ParamField<T> param,
                             PresetField<T> preset) {
    // Holding a shared pointer keeps the group alive while it is read and its parent is fetched.
    // shared_from_this requires the group to be owned by a shared_ptr already.
    for (std::shared_ptr<const OperationGroup> g = group.shared_from_this(); g;
         g = g->core().parent()) {
        // Nearness beats kind: a group's own setting wins over its preset, but that preset wins
        // over a setting on the parent. If a group has no feed, its preset says 800 and its parent
        // says 1200, the result is 800.
        if (param != nullptr) {
            if (auto v = g->core().read_param(param)) {
                return v;
            }
        }
        if (auto v = preset_value(g->core().tool_preset(), preset)) {
            return v;
        }
    }
    return std::nullopt;
}

// The operation chain: own value, own preset, then the parent's group chain.
template <typename T>
std::optional<T> operation_chain(const OperationCore& core, ParamField<T> param,
                                 PresetField<T> preset) {
    // The operation's own value comes first, so a user's entry overrides the preset of the tool.
    if (param != nullptr) {
        if (auto v = core.read_param(param)) {
            return v;
        }
    }
    if (auto v = preset_value(core.tool_preset(), preset)) {
        return v;
    }
    const auto parent = core.parent();
    // Without a parent the search ends empty, and the resolver decides whether a default applies.
    return parent ? group_chain(*parent, param, preset) : std::nullopt;
}

}  // namespace

// ---- group resolvers: no defaults ----

std::optional<double> OperationGroup::effective_h_feed_rate() const {
    return group_chain(*this, &OperationParams::h_feed_rate, &PresetFields::h_feed_rate);
}
std::optional<double> OperationGroup::effective_v_feed_rate() const {
    return group_chain(*this, &OperationParams::v_feed_rate, &PresetFields::v_feed_rate);
}
std::optional<double> OperationGroup::effective_depth_of_cut() const {
    return group_chain(*this, &OperationParams::depth_of_cut, &PresetFields::depth_of_cut);
}
std::optional<double> OperationGroup::effective_stepover() const {
    return group_chain(*this, &OperationParams::stepover, &PresetFields::stepover);
}
std::optional<double> OperationGroup::effective_chipload() const {
    // The type is spelled out because it cannot be deduced from nullptr, which is passed since
    // chipload is not searched for among the parameters.
    return group_chain<double>(*this, nullptr, &PresetFields::chipload);
}
std::optional<bool> OperationGroup::effective_use_chipload_feed() const {
    // Three outcomes are possible here: a stored false stops the climb and differs from an empty
    // result, which means nobody decided.
    return group_chain<bool>(*this, nullptr, &PresetFields::use_chipload_feed);
}
std::optional<int32_t> OperationGroup::effective_rpm() const {
    return group_chain(*this, &OperationParams::rpm, &PresetFields::rpm);
}
std::optional<property::EntryStrategy> OperationGroup::effective_entry_strategy() const {
    return group_chain(*this, &OperationParams::entry_strategy, &PresetFields::entry_strategy);
}
std::optional<property::CutDirection> OperationGroup::effective_direction() const {
    return group_chain(*this, &OperationParams::direction, &PresetFields::direction);
}
std::optional<double> OperationGroup::effective_finish_pass() const {
    return group_chain(*this, &OperationParams::finish_pass, &PresetFields::finish_pass);
}
std::optional<bool> OperationGroup::effective_spring_pass() const {
    return group_chain(*this, &OperationParams::spring_pass, &PresetFields::spring_pass);
}
std::optional<bool> OperationGroup::effective_clear_shoulders() const {
    return group_chain(*this, &OperationParams::clear_shoulders, &PresetFields::clear_shoulders);
}
std::optional<property::Coolant> OperationGroup::effective_coolant() const {
    return group_chain(*this, &OperationParams::coolant, &PresetFields::coolant);
}
std::optional<property::LeadType> OperationGroup::effective_lead_type() const {
    return group_chain(*this, &OperationParams::lead_type, &PresetFields::lead_type);
}
std::optional<double> OperationGroup::effective_lead_radius() const {
    return group_chain(*this, &OperationParams::lead_radius, &PresetFields::lead_radius);
}
std::optional<double> OperationGroup::effective_lead_length() const {
    return group_chain(*this, &OperationParams::lead_length, &PresetFields::lead_length);
}
std::optional<double> OperationGroup::effective_lead_overlap() const {
    return group_chain(*this, &OperationParams::lead_overlap, &PresetFields::lead_overlap);
}

// Packs the group's own settings into a new preset with a fresh id. Nothing is resolved: presets
// and parent groups are not consulted, and settings the group leaves unset stay unset. Chipload
// and its switch are not filled in. A setting added to OperationParams that groups hand down needs
// a line here too.
tool::SharedToolPreset OperationGroup::settings_as_preset() const {
    // Works on one local copy of the parameters, so all the fields below come from the same
    // reading.
    const OperationParams p = core_.params();
    PresetFields fields;
    fields.h_feed_rate = p.h_feed_rate;
    fields.v_feed_rate = p.v_feed_rate;
    fields.depth_of_cut = p.depth_of_cut;
    fields.stepover = p.stepover;
    fields.rpm = p.rpm;
    fields.entry_strategy = p.entry_strategy;
    fields.direction = p.direction;
    fields.finish_pass = p.finish_pass;
    fields.spring_pass = p.spring_pass;
    fields.clear_shoulders = p.clear_shoulders;
    fields.coolant = p.coolant;
    fields.lead_type = p.lead_type;
    fields.lead_radius = p.lead_radius;
    fields.lead_length = p.lead_length;
    fields.lead_overlap = p.lead_overlap;
    auto preset = tool::ToolPreset::create(Uuid::new_v4(), "group-overrides", std::nullopt, nullptr,
                                           std::nullopt);
    preset->set_fields(std::move(fields));
    return preset;
}

// ---- operation resolvers ----

std::optional<int32_t> OperationCore::effective_rpm() const {
    return operation_chain(*this, &OperationParams::rpm, &PresetFields::rpm);
}

bool OperationCore::effective_use_chipload_feed() const {
    // Nobody having chosen counts as off, so the chipload feed has to be switched on explicitly.
    return operation_chain<bool>(*this, nullptr, &PresetFields::use_chipload_feed).value_or(false);
}

// Derives the horizontal feed as chipload times flutes times spindle speed: 0.05 * 2 * 10000 gives
// 1000. The inputs are resolved separately, so the chipload may come from the tool's preset and
// the speed from a group. If one is missing the result is empty.
std::optional<double> OperationCore::chipload_feed_rate() const {
    const auto chipload = operation_chain<double>(*this, nullptr, &PresetFields::chipload);
    if (!chipload) {
        return std::nullopt;
    }
    const auto rpm = effective_rpm();
    if (!rpm) {
        return std::nullopt;
    }
    const auto t = tool();
    // A tool without flutes would give a feed of zero or less; returning nothing lets the caller
    // fall back to a stored feed.
    if (!t || t->flutes() <= 0) {
        return std::nullopt;
    }
    return *chipload * static_cast<double>(t->flutes()) * static_cast<double>(*rpm);
}

std::optional<double> OperationCore::effective_h_feed_rate() const {
    // When the switch is on, the derived feed takes precedence even over a feed stored on the
    // operation itself. If it cannot be derived, the ordinary chain below answers, so a missing
    // speed or tool does not by itself leave the operation without a feed.
    if (effective_use_chipload_feed()) {
        if (auto derived = chipload_feed_rate()) {
            return derived;
        }
    }
    return operation_chain(*this, &OperationParams::h_feed_rate, &PresetFields::h_feed_rate);
}
std::optional<double> OperationCore::effective_v_feed_rate() const {
    // The chipload switch has no effect on the plunge feed, which is always looked up as stored.
    return operation_chain(*this, &OperationParams::v_feed_rate, &PresetFields::v_feed_rate);
}
std::optional<double> OperationCore::effective_depth_of_cut() const {
    return operation_chain(*this, &OperationParams::depth_of_cut, &PresetFields::depth_of_cut);
}
double OperationCore::effective_stepover() const {
    return operation_chain(*this, &OperationParams::stepover, &PresetFields::stepover)
        .value_or(0.5);
}
std::optional<double> OperationCore::effective_finish_pass() const {
    return operation_chain(*this, &OperationParams::finish_pass, &PresetFields::finish_pass);
}
property::CutDirection OperationCore::effective_direction() const {
    return operation_chain(*this, &OperationParams::direction, &PresetFields::direction)
        .value_or(property::CutDirection::Climb);
}
// Takes the operation's own value and the fallback as arguments, since the default differs between
// operation types. The search then follows the usual order of preset and parent groups. With no
// own value, no preset value, a group saying false and a fallback of true, the result is false.
bool OperationCore::effective_spring_pass(std::optional<bool> own, bool fallback) const {
    if (own) {
        return *own;
    }
    if (auto v = preset_value(tool_preset(), &PresetFields::spring_pass)) {
        return *v;
    }
    const auto group = parent();
    return group ? group->effective_spring_pass().value_or(fallback) : fallback;
}
bool OperationCore::effective_clear_shoulders() const {
    return operation_chain(*this, &OperationParams::clear_shoulders, &PresetFields::clear_shoulders)
        .value_or(false);
}
property::Coolant OperationCore::effective_coolant() const {
    return operation_chain(*this, &OperationParams::coolant, &PresetFields::coolant)
        .value_or(property::Coolant::Off);
}
std::optional<property::EntryStrategy> OperationCore::effective_entry_strategy() const {
    // Left without a default, so the caller has to handle an operation for which no entry strategy
    // was chosen.
    return operation_chain(*this, &OperationParams::entry_strategy, &PresetFields::entry_strategy);
}
// Gathers the lead fields, resolving them independently: the type may come from a group while the
// radius comes from the preset. Type and overlap get defaults, but radius and length can stay
// empty.
LeadSettings OperationCore::effective_lead_settings() const {
    LeadSettings lead;
    lead.lead_type = operation_chain(*this, &OperationParams::lead_type, &PresetFields::lead_type)
                         .value_or(property::LeadType::None);
    lead.radius = operation_chain(*this, &OperationParams::lead_radius, &PresetFields::lead_radius);
    lead.length = operation_chain(*this, &OperationParams::lead_length, &PresetFields::lead_length);
    lead.overlap =
        operation_chain(*this, &OperationParams::lead_overlap, &PresetFields::lead_overlap)
            .value_or(0.0);
    return lead;
}

// ---- resolved values by key ----

property::OptionalValue resolved_common_property(const OperationNode& node, std::string_view key) {
    const OperationCore& core = node.core();
    // Has to precede both the settings lookup and the later springPass case, because for these
    // nodes an undecided spring pass means on, while the later case resolves it to off.
    if (key == "springPass" && node.spring_pass_by_default()) {
        return PropertyValue::of_bool(core.effective_spring_pass(core.spring_pass(), true));
    }
    // A settings object that claims the key answers for it, and the shared chains below are not
    // tried even if it returns nothing.
    if (const OperationSettings* view = settings_for_key(node, key)) {
        const auto resolved = view->resolved_keys();
        // The settings list the keys they resolve themselves; for the others the stored value is
        // returned as it is, possibly empty.
        const bool own_fallback =
            std::find(resolved.begin(), resolved.end(), key) != resolved.end();
        return own_fallback ? view->resolved(key) : view->get(key);
    }
    // Keeps an unset number empty instead of turning it into zero, so the caller can tell the two
    // apart.
    const auto number = [](std::optional<double> v) -> property::OptionalValue {
        return v ? property::OptionalValue(PropertyValue::of_double(*v)) : std::nullopt;
    };
    // Start and end depth belong to the operation alone and are not inherited. A missing start
    // means the surface, 0, while a missing end stays empty.
    if (key == "startDepth") {
        return PropertyValue::of_double(core.start_depth().value_or(0.0));
    }
    if (key == "endDepth") {
        return number(core.end_depth());
    }
    // Goes through the resolver, so the number shown is the chipload-derived feed whenever that
    // one is in force.
    if (key == "hFeedRate") {
        return number(core.effective_h_feed_rate());
    }
    if (key == "vFeedRate") {
        return number(core.effective_v_feed_rate());
    }
    if (key == "depthOfCut") {
        return number(core.effective_depth_of_cut());
    }
    if (key == "stepover") {
        return PropertyValue::of_double(core.effective_stepover());
    }
    if (key == "rpm") {
        const auto rpm = core.effective_rpm();
        return rpm ? property::OptionalValue(PropertyValue::of_int(*rpm)) : std::nullopt;
    }
    if (key == "direction") {
        return PropertyValue::of_direction(core.effective_direction());
    }
    if (key == "finishPass") {
        return number(core.effective_finish_pass());
    }
    if (key == "springPass") {
        return PropertyValue::of_bool(core.effective_spring_pass(core.spring_pass(), false));
    }
    if (key == "clearShoulders") {
        return PropertyValue::of_bool(core.effective_clear_shoulders());
    }
    if (key == "coolant") {
        return PropertyValue::of_coolant(core.effective_coolant());
    }
    if (key == "entriesInWaste") {
        // Read from the operation only, with no preset or group involved, and on unless it was
        // turned off.
        return PropertyValue::of_bool(core.entries_in_waste().value_or(true));
    }
    // One chain per lead key: the form asks for them one at a time.
    if (key == "leadType") {
        const auto type =
            operation_chain(core, &OperationParams::lead_type, &PresetFields::lead_type);
        // The enum is passed on as its text name, with None standing for an unset lead type.
        return PropertyValue::of_enum(
            std::string(property::to_string(type.value_or(property::LeadType::None))));
    }
    if (key == "leadRadius") {
        return number(
            operation_chain(core, &OperationParams::lead_radius, &PresetFields::lead_radius));
    }
    if (key == "leadLength") {
        return number(
            operation_chain(core, &OperationParams::lead_length, &PresetFields::lead_length));
    }
    // The defaults for lead type and overlap are repeated here and in effective_lead_settings;
    // changing one without the other would show a value different from the one used there.
    if (key == "leadOverlap") {
        return PropertyValue::of_double(
            operation_chain(core, &OperationParams::lead_overlap, &PresetFields::lead_overlap)
                .value_or(0.0));
    }
    // An unknown key gives the same empty result as a known key without a value.
    return std::nullopt;
}

}  // namespace rid_uri::operation
