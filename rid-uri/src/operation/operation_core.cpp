/*
 * Holds the state that operations and groups share: identity links, own parameters and the path
 * selection, guarded by one mutex. Getters copy a value out under the lock, while the effective_
 * lookups try the own value first and then climb the parent groups. Most setters swap the new
 * value in, keep the old one and then hand both to events_ as a change notice. Project and parent
 * are weak references, so every lookup through them has to cope with null.
 */
#include "rid_uri/operation/operation_core.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "debug_text.hpp"
#include "rid_uri/operation/operation_group.hpp"

namespace rid_uri::operation {

// Values other than Back are written as "FRONT". parse_face is the inverse.
std::string_view to_string(Face face) {
    return face == Face::Back ? "BACK" : "FRONT";
}

std::optional<Face> parse_face(std::string_view text) {
    // The match is exact and case-sensitive; other text, the empty string included, gives nullopt
    // and leaves the default to the caller.
    if (text == "FRONT") {
        return Face::Front;
    }
    if (text == "BACK") {
        return Face::Back;
    }
    return std::nullopt;
}

std::string_view to_string(Side side) {
    return side == Side::Bottom ? "BOTTOM" : "TOP";
}

std::optional<Side> parse_side(std::string_view text) {
    // Exact match only, like parse_face.
    if (text == "TOP") {
        return Side::Top;
    }
    if (text == "BOTTOM") {
        return Side::Bottom;
    }
    return std::nullopt;
}

std::string OperationCore::debug_text() const {
    // The state is copied under the lock and formatted afterwards, so the slow text building does
    // not block other threads.
    CoreState s;
    {
        std::lock_guard lock(mutex_);
        s = state_;
    }
    const auto id_text = [](const std::optional<Uuid>& id) {
        return id ? fmt::format("Some({})", id->to_string()) : std::string("None");
    };
    std::string islands;
    // The separator is put in front of each id but the first, giving "a, b" with nothing trailing.
    for (const Uuid& island : s.island_ids) {
        islands += (islands.empty() ? "" : ", ") + island.to_string();
    }
    return fmt::format(
        "OperationCore {{ id: {}, events: {}, explicit_end_depth: {}, state: Mutex {{ data: "
        "CoreState {{ name: {}, tool_preset_id: {}, enabled: {}, edge_id: {}, island_ids: [{}], "
        "selector: {} }} }} }}",
        id_.to_string(), property::debug_string(events_), explicit_end_depth_, debug_quoted(s.name),
        id_text(s.tool_preset_id), s.enabled, id_text(s.edge_id), islands,
        s.selector ? "Some(..)" : "None");
}

std::string OperationCore::name() const {
    std::lock_guard lock(mutex_);
    return state_.name;
}

std::shared_ptr<ProjectLink> OperationCore::project() const {
    std::lock_guard lock(mutex_);
    // Null when no project was set or it no longer exists. The returned pointer keeps the project
    // alive for as long as the caller holds it, so keep it in a local while using it.
    return state_.project.lock();
}

std::shared_ptr<OperationGroup> OperationCore::parent() const {
    std::lock_guard lock(mutex_);
    return state_.parent.lock();
}

bool OperationCore::enabled() const {
    std::lock_guard lock(mutex_);
    return state_.enabled;
}

std::optional<Uuid> OperationCore::tool_preset_id() const {
    std::lock_guard lock(mutex_);
    return state_.tool_preset_id;
}

std::optional<Uuid> OperationCore::edge_id() const {
    std::lock_guard lock(mutex_);
    return state_.edge_id;
}

std::vector<Uuid> OperationCore::island_ids() const {
    std::lock_guard lock(mutex_);
    return state_.island_ids;
}

OperationParams OperationCore::params() const {
    std::lock_guard lock(mutex_);
    return state_.params;
}

Face OperationCore::face() const {
    std::lock_guard lock(mutex_);
    return state_.face;
}

std::optional<rid_uri::Point3D> OperationCore::entry_point() const {
    std::lock_guard lock(mutex_);
    return state_.entry_point;
}

std::optional<selector::PathSelector> OperationCore::path_selector() const {
    std::lock_guard lock(mutex_);
    return state_.selector;
}

bool OperationCore::has_selector() const {
    std::lock_guard lock(mutex_);
    // Answers without copying the selector out, which path_selector() would do.
    return state_.selector.has_value();
}

// One disabled ancestor is enough to disable everything below it. Each getter releases its lock
// before the parent is asked, so the climb does not hold two cores locked at once.
bool OperationCore::effective_enabled() const {
    if (!enabled()) {
        return false;
    }
    const auto parent_group = parent();
    return parent_group ? parent_group->core().effective_enabled() : true;
}

// Stops at the nearest id, whether or not the project can find a preset for it.
// effective_tool_preset() differs: it passes over ids that cannot be resolved and keeps climbing.
std::optional<Uuid> OperationCore::effective_tool_preset_id() const {
    if (auto own = tool_preset_id()) {
        return own;
    }
    const auto parent_group = parent();
    return parent_group ? parent_group->core().effective_tool_preset_id() : std::nullopt;
}

Side OperationCore::side() const {
    // The walk starts at the parent: a side group's own flag names the side
    // of its children, not its own.
    for (auto group = parent(); group; group = group->core().parent()) {
        // The nearest group with a side wins, so a Bottom group inside a Top group yields Bottom.
        // Groups without one are passed over.
        if (auto side = group->side()) {
            return *side;
        }
    }
    return Side::Top;
}

tool::SharedToolPreset OperationCore::tool_preset() const {
    std::optional<Uuid> id;
    std::shared_ptr<ProjectLink> link;
    {
        // Id and project are read under one lock so that they belong together. The project is
        // called only after the lock is gone, which keeps foreign code from running under this
        // mutex.
        std::lock_guard lock(mutex_);
        id = state_.tool_preset_id;
        if (id) {
            link = state_.project.lock();
        }
    }
    if (!id || !link) {
        return nullptr;
    }
    return link->find_tool_preset(*id);
}

tool::SharedToolPreset OperationCore::inherited_tool_preset() const {
    // One group at a time, each held by a shared reference while it is read.
    for (auto group = parent(); group; group = group->core().parent()) {
        // A group with no preset, or with an id its project cannot find, gives null here and the
        // walk goes on upward.
        if (auto own = group->core().tool_preset()) {
            return own;
        }
    }
    return nullptr;
}

tool::SharedToolPreset OperationCore::effective_tool_preset() const {
    if (auto own = tool_preset()) {
        return own;
    }
    // Reached when there is no own id and also when the own id could not be resolved.
    return inherited_tool_preset();
}

tool::SharedTool OperationCore::tool() const {
    const tool::SharedToolPreset preset = effective_tool_preset();
    if (!preset || !preset->tool_id()) {
        return nullptr;
    }
    // The preset may come from a group, but its tool is looked up in the project of this core.
    const auto link = project();
    return link ? link->find_tool(*preset->tool_id()) : nullptr;
}

// Follows the same path as tool() but tells the caller why it failed. A missing project and an
// unknown tool id both end in the second error, "Tool preset has no tool".
CamResult<tool::TipProfile> OperationCore::require_tool() const {
    const tool::SharedToolPreset preset = effective_tool_preset();
    if (!preset) {
        return std::unexpected(CamError::invalid_state("No tool preset assigned"));
    }
    const auto link = project();
    if (link && preset->tool_id()) {
        if (const auto found = link->find_tool(*preset->tool_id())) {
            return found->tip_profile();
        }
    }
    return std::unexpected(CamError::invalid_state("Tool preset has no tool"));
}

// The order of the tests decides the result: an own value wins, then lasers and cores flagged as
// explicit report nothing, and only what is left gets the through-cut default. With 18 mm stock
// that default is -18. Callers must treat nullopt as "no depth known", not as zero.
std::optional<double> OperationCore::end_depth() const {
    if (auto own = read_param(&OperationParams::end_depth)) {
        return own;
    }
    // A laser gets no default from the stock, so its depth is known only when it was set.
    if (const auto t = tool(); t && t->tool_class() == tool::ToolClass::Laser) {
        return std::nullopt;
    }
    if (explicit_end_depth_) {
        return std::nullopt;
    }
    const auto link = project();
    if (!link) {
        return std::nullopt;
    }
    // No end depth of its own: the operation cuts through the stock.
    return -link->stock_thickness();
}

void OperationCore::set_project(const std::shared_ptr<ProjectLink>& project) {
    // The old project comes back as a weak reference. If it has since been destroyed, the event
    // reports no old id.
    std::weak_ptr<ProjectLink> old = property::exchange_locked(mutex_, state_.project, project);
    std::optional<Uuid> old_id;
    if (auto alive = old.lock()) {
        old_id = alive->id();
    }
    std::optional<Uuid> new_id;
    if (project) {
        new_id = project->id();
    }
    events_.fire_uuid_change("project", old_id, new_id);
}

void OperationCore::set_name(std::string name) {
    // The name is passed without a move because it is still needed as the new value of the event;
    // only the last use moves it.
    std::string old = property::exchange_locked(mutex_, state_.name, name);
    events_.fire_text_change("name", std::move(old), std::move(name));
}

void OperationCore::set_path_selector(std::optional<selector::PathSelector> selector) {
    std::optional<selector::PathSelector> old =
        property::exchange_locked(mutex_, state_.selector, selector);
    // This comparison has to stay ahead of the code below, which moves both selectors into the
    // event. Setting an equal selector ends here without an event.
    if (old && selector && *old == *selector) {
        return;
    }
    property::PropertyChangeEvent event;
    event.name = "selector";
    if (old) {
        event.old_value = property::SharedValue::make<selector::PathSelector>(std::move(*old));
    }
    if (selector) {
        event.new_value = property::SharedValue::make<selector::PathSelector>(std::move(*selector));
    }
    events_.fire(event);
}

// Stores the link without raising an event, unlike set_project. Being weak, it does not keep the
// group alive.
void OperationCore::set_parent(const std::weak_ptr<OperationGroup>& parent) {
    std::lock_guard lock(mutex_);
    state_.parent = parent;
}

void OperationCore::set_enabled(bool enabled) {
    bool old = property::exchange_locked(mutex_, state_.enabled, enabled);
    events_.fire_bool_change("enabled", old, enabled);
}

void OperationCore::set_tool_preset_id(std::optional<Uuid> id) {
    std::optional<Uuid> old = property::exchange_locked(mutex_, state_.tool_preset_id, id);
    events_.fire_uuid_change("toolPresetId", old, id);
}

void OperationCore::set_edge_id(std::optional<Uuid> id) {
    std::optional<Uuid> old = property::exchange_locked(mutex_, state_.edge_id, id);
    events_.fire_uuid_change("edgeId", old, id);
}

// Replaces the whole list as given, without removing duplicates; add_island is the one that
// refuses them.
void OperationCore::set_island_ids(std::vector<Uuid> ids) {
    std::vector<Uuid> old = property::exchange_locked(mutex_, state_.island_ids, ids);
    events_.fire_island_ids_change(std::move(old), std::move(ids));
}

void OperationCore::add_island(const Uuid& id) {
    std::vector<Uuid> old;
    std::vector<Uuid> now;
    {
        std::lock_guard lock(mutex_);
        auto& ids = state_.island_ids;
        // An id already in the list changes nothing and raises no event. New ids go to the end, so
        // the order of adding is kept.
        if (std::find(ids.begin(), ids.end(), id) != ids.end()) {
            return;
        }
        old = ids;
        ids.push_back(id);
        // Both lists are copied while the lock is held, so the event describes exactly this change
        // even if another thread edits the list straight after.
        now = ids;
    }
    events_.fire_island_ids_change(std::move(old), std::move(now));
}

void OperationCore::remove_island(const Uuid& id) {
    std::vector<Uuid> old;
    std::vector<Uuid> now;
    {
        std::lock_guard lock(mutex_);
        old = state_.island_ids;
        // Removes every occurrence, in case set_island_ids stored duplicates. An unknown id leaves
        // the list as it was, and two equal lists are handed on.
        std::erase(state_.island_ids, id);
        now = state_.island_ids;
    }
    events_.fire_island_ids_change(std::move(old), std::move(now));
}

void OperationCore::set_entry_strategy(std::optional<property::EntryStrategy> entry) {
    std::optional<property::EntryStrategy> old =
        property::exchange_locked(mutex_, state_.params.entry_strategy, entry);
    // Comparing the optionals covers two empty ones as well, so clearing an unset strategy raises
    // no event.
    if (old == entry) {
        return;
    }
    property::PropertyChangeEvent event;
    event.name = "entryStrategy";
    if (old) {
        event.old_value = property::SharedValue::make<property::EntryStrategy>(*old);
    }
    if (entry) {
        event.new_value = property::SharedValue::make<property::EntryStrategy>(*entry);
    }
    events_.fire(event);
}

// The member pointer picks the parameter, so one locked exchange serves every field. The lock ends
// with this call, which leaves the mutex free when the caller raises its event.
template <typename T>
std::optional<T> OperationCore::swap_param(std::optional<T> OperationParams::*field,
                                           std::optional<T> value) {
    std::lock_guard lock(mutex_);
    return std::exchange(state_.params.*field, value);
}

// The key is the property name that listeners see, so changing one of the strings passed in below
// changes what they have to match.
void OperationCore::set_number(std::optional<double> OperationParams::*field, const char* key,
                               std::optional<double> value) {
    const auto old = swap_param(field, value);
    events_.fire_f64_change(key, old, value);
}

void OperationCore::set_flag(std::optional<bool> OperationParams::*field, const char* key,
                             std::optional<bool> value) {
    const auto old = swap_param(field, value);
    events_.fire_bool_change(key, old, value);
}

// Being a template defined in this file, it can be instantiated only from the setters here.
template <typename E>
void OperationCore::set_enum(std::optional<E> OperationParams::*field, const char* key,
                             std::optional<E> value) {
    const auto old = swap_param(field, value);
    if (old && value && *old == *value) {
        return;
    }
    // Enumerations travel in events as their one-byte codes.
    property::PropertyChangeEvent event;
    event.name = key;
    if (old) {
        // The code has to fit in one byte: an enumerator above 255 would lose its high bits in the
        // event.
        event.old_value = property::SharedValue::make<uint8_t>(static_cast<uint8_t>(*old));
    }
    if (value) {
        event.new_value = property::SharedValue::make<uint8_t>(static_cast<uint8_t>(*value));
    }
    events_.fire(event);
}

// This getter and those after it return only what is set on this core, nullopt meaning "not set
// here". They do not consult preset or parent; end_depth() stands apart because it adds a default.
std::optional<double> OperationCore::start_depth() const {
    return read_param(&OperationParams::start_depth);
}
std::optional<double> OperationCore::h_feed_rate() const {
    return read_param(&OperationParams::h_feed_rate);
}
std::optional<double> OperationCore::v_feed_rate() const {
    return read_param(&OperationParams::v_feed_rate);
}
std::optional<double> OperationCore::depth_of_cut() const {
    return read_param(&OperationParams::depth_of_cut);
}
std::optional<double> OperationCore::stepover() const {
    return read_param(&OperationParams::stepover);
}
std::optional<int32_t> OperationCore::rpm() const {
    return read_param(&OperationParams::rpm);
}
std::optional<property::CutDirection> OperationCore::direction() const {
    return read_param(&OperationParams::direction);
}
std::optional<property::Coolant> OperationCore::coolant() const {
    return read_param(&OperationParams::coolant);
}
std::optional<double> OperationCore::finish_pass() const {
    return read_param(&OperationParams::finish_pass);
}
std::optional<bool> OperationCore::spring_pass() const {
    return read_param(&OperationParams::spring_pass);
}
std::optional<bool> OperationCore::clear_shoulders() const {
    return read_param(&OperationParams::clear_shoulders);
}
std::optional<bool> OperationCore::entries_in_waste() const {
    return read_param(&OperationParams::entries_in_waste);
}
std::optional<property::LeadType> OperationCore::lead_type() const {
    return read_param(&OperationParams::lead_type);
}
std::optional<double> OperationCore::lead_radius() const {
    return read_param(&OperationParams::lead_radius);
}
std::optional<double> OperationCore::lead_length() const {
    return read_param(&OperationParams::lead_length);
}
std::optional<double> OperationCore::lead_overlap() const {
    return read_param(&OperationParams::lead_overlap);
}

// The setters from here on store the value without a range check, and nullopt clears it. Each must
// pair a field with its own key, as the compiler would accept a wrong field of the same type.
void OperationCore::set_start_depth(std::optional<double> value) {
    set_number(&OperationParams::start_depth, "startDepth", value);
}
void OperationCore::set_end_depth(std::optional<double> value) {
    set_number(&OperationParams::end_depth, "endDepth", value);
}
void OperationCore::set_h_feed_rate(std::optional<double> value) {
    set_number(&OperationParams::h_feed_rate, "hFeedRate", value);
}
void OperationCore::set_v_feed_rate(std::optional<double> value) {
    set_number(&OperationParams::v_feed_rate, "vFeedRate", value);
}
void OperationCore::set_depth_of_cut(std::optional<double> value) {
    set_number(&OperationParams::depth_of_cut, "depthOfCut", value);
}
void OperationCore::set_stepover(std::optional<double> value) {
    set_number(&OperationParams::stepover, "stepover", value);
}
void OperationCore::set_rpm(std::optional<int32_t> value) {
    // The speed is an integer while set_number takes doubles, so it uses swap_param directly.
    const auto old = swap_param(&OperationParams::rpm, value);
    events_.fire_integer_change("rpm", old, value);
}
void OperationCore::set_direction(std::optional<property::CutDirection> value) {
    set_enum(&OperationParams::direction, "direction", value);
}
void OperationCore::set_coolant(std::optional<property::Coolant> value) {
    set_enum(&OperationParams::coolant, "coolant", value);
}
void OperationCore::set_finish_pass(std::optional<double> value) {
    set_number(&OperationParams::finish_pass, "finishPass", value);
}
void OperationCore::set_spring_pass(std::optional<bool> value) {
    // Three states are possible: nullopt means unset and is not the same as false.
    set_flag(&OperationParams::spring_pass, "springPass", value);
}
void OperationCore::set_clear_shoulders(std::optional<bool> value) {
    set_flag(&OperationParams::clear_shoulders, "clearShoulders", value);
}
void OperationCore::set_entries_in_waste(std::optional<bool> value) {
    set_flag(&OperationParams::entries_in_waste, "entriesInWaste", value);
}
void OperationCore::set_lead_type(std::optional<property::LeadType> value) {
    set_enum(&OperationParams::lead_type, "leadType", value);
}
void OperationCore::set_lead_radius(std::optional<double> value) {
    set_number(&OperationParams::lead_radius, "leadRadius", value);
}
void OperationCore::set_lead_length(std::optional<double> value) {
    set_number(&OperationParams::lead_length, "leadLength", value);
}
void OperationCore::set_lead_overlap(std::optional<double> value) {
    set_number(&OperationParams::lead_overlap, "leadOverlap", value);
}

void OperationCore::set_entry_point(std::optional<rid_uri::Point3D> point) {
    std::optional<rid_uri::Point3D> old;
    {
        std::lock_guard lock(mutex_);
        // Exchanged under the lock in its own block, so that comparing and raising the event
        // happen without it.
        old = std::exchange(state_.entry_point, point);
    }
    // NaN is unequal to itself under ==, so without the second test, setting the same point with a
    // NaN coordinate again would count as a change each time.
    const auto same_coordinate = [](double a, double b) {
        return a == b || (std::isnan(a) && std::isnan(b));
    };
    const bool same =
        old.has_value() == point.has_value() &&
        (!old || (same_coordinate(old->x, point->x) && same_coordinate(old->y, point->y) &&
                  same_coordinate(old->z, point->z)));
    if (same) {
        return;
    }
    property::PropertyChangeEvent event;
    event.name = "entryPoint";
    if (old) {
        event.old_value = property::SharedValue::make<rid_uri::Point3D>(*old);
    }
    if (point) {
        event.new_value = property::SharedValue::make<rid_uri::Point3D>(*point);
    }
    events_.fire(event);
}

// Stored without raising an event, so listeners do not hear of a new face.
void OperationCore::set_face(Face face) {
    std::lock_guard lock(mutex_);
    state_.face = face;
}

// Takes over the settings of another core but not its place: name, project, parent and face stay
// as they are, and so does the id. No events are raised, so anything that has to refresh must be
// told separately.
void OperationCore::copy_from(const OperationCore& source) {
    // Must come before the locking, because scoped_lock would otherwise be given the same mutex
    // twice.
    if (&source == this) {
        return;
    }
    {
        // scoped_lock takes both mutexes with deadlock avoidance, so two threads copying between
        // the same cores in opposite directions cannot block each other.
        std::scoped_lock lock(source.mutex_, mutex_);
        state_.tool_preset_id = source.state_.tool_preset_id;
        state_.entry_point = source.state_.entry_point;
        state_.enabled = source.state_.enabled;
        state_.edge_id = source.state_.edge_id;
        // Islands are merged, not replaced: a list [A, B] copied from [B, C] becomes [A, B, C].
        // The other fields copied here are overwritten, including with empty values.
        for (const Uuid& id : source.state_.island_ids) {
            if (std::find(state_.island_ids.begin(), state_.island_ids.end(), id) ==
                state_.island_ids.end()) {
                state_.island_ids.push_back(id);
            }
        }
        state_.selector = source.state_.selector;
        state_.params = source.state_.params;
    }
}

// Memberwise, defined here once rather than in every includer.
bool operator==(const OperationParams&, const OperationParams&) = default;

}  // namespace rid_uri::operation
