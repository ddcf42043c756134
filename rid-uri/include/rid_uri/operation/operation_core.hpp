#pragma once
// The record every node of the operation tree holds: identity, listeners and
// one locked state. Setters swap under the lock, release it, then fire, so
// listeners may read the node again at once.

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lib_base/uuid.hpp"
#include "rid_uri/error.hpp"
#include "rid_uri/operation/project_link.hpp"
#include "rid_uri/point3d.hpp"
#include "rid_uri/property/property_change.hpp"
#include "rid_uri/property/property_value.hpp"
#include "rid_uri/selector/path_selector.hpp"
#include "rid_uri/tool/tool.hpp"
#include "rid_uri/tool/tool_preset.hpp"
#include "rid_uri/toolpath/plan/compensation.hpp"

namespace rid_uri::operation {

using lib_base::Uuid;

class OperationGroup;

// Which face of the stock a node machines in a two-sided job.
enum class Face : uint8_t { Front = 0, Back = 1 };
// The side group a node sits under.
enum class Side : uint8_t { Top = 0, Bottom = 1 };
// "FRONT", "BACK"; "TOP", "BOTTOM": the project file's texts, parsed
// exactly (case-sensitive).
std::string_view to_string(Face face);
std::optional<Face> parse_face(std::string_view text);
std::string_view to_string(Side side);
std::optional<Side> parse_side(std::string_view text);

// Common machining parameters; unset values resolve through the tool preset
// and the groups.
struct OperationParams {
    std::optional<double> start_depth;
    std::optional<double> end_depth;
    std::optional<double> h_feed_rate;
    std::optional<double> v_feed_rate;
    std::optional<double> depth_of_cut;
    std::optional<double> stepover;
    std::optional<int32_t> rpm;
    std::optional<property::EntryStrategy> entry_strategy;
    std::optional<property::CutDirection> direction;
    std::optional<double> finish_pass;
    std::optional<bool> spring_pass;
    std::optional<bool> clear_shoulders;
    std::optional<property::Coolant> coolant;
    std::optional<property::LeadType> lead_type;
    std::optional<double> lead_radius;
    std::optional<double> lead_length;
    std::optional<double> lead_overlap;
    std::optional<bool> entries_in_waste;
    // Defaulted in the source, compiled once.
    friend bool operator==(const OperationParams&, const OperationParams&);
};

struct CoreState {
    std::string name;
    std::optional<Uuid> tool_preset_id;
    std::weak_ptr<ProjectLink> project;
    std::weak_ptr<OperationGroup> parent;
    std::optional<rid_uri::Point3D> entry_point;
    bool enabled = true;
    std::optional<Uuid> edge_id;
    std::vector<Uuid> island_ids;
    OperationParams params;
    Face face = Face::Front;
    // Picks the input paths by rule instead of the edge and islands.
    std::optional<selector::PathSelector> selector;
};

// The lead settings a node cuts with; the lead moves of its wall passes
// also need whether it has an entry point and the compensation in force.
struct LeadSettings {
    property::LeadType lead_type = property::LeadType::None;
    std::optional<double> radius;  // mm
    std::optional<double> length;  // mm
    double overlap = 0.0;          // mm
    bool has_entry_point = false;
    toolpath::plan::CutterCompensation compensation = toolpath::plan::CutterCompensation::Off;

    friend bool operator==(const LeadSettings&, const LeadSettings&) = default;
};

class OperationCore {
  public:
    OperationCore(Uuid id, std::string name, bool explicit_end_depth = false)
        : id_(id), explicit_end_depth_(explicit_end_depth) {
        state_.name = std::move(name);
    }
    OperationCore(const OperationCore&) = delete;
    OperationCore& operator=(const OperationCore&) = delete;

    const Uuid& id() const { return id_; }
    property::PropertyChangeSupport& events() const { return events_; }
    bool explicit_end_depth() const { return explicit_end_depth_; }
    // "OperationCore { id: …, events: …, explicit_end_depth: …, state: Mutex
    // { data: CoreState { name: …, … } } }" for the kinds' debug texts.
    std::string debug_text() const;

    std::string name() const;
    std::shared_ptr<ProjectLink> project() const;
    std::shared_ptr<OperationGroup> parent() const;
    bool enabled() const;
    std::optional<Uuid> tool_preset_id() const;
    std::optional<Uuid> edge_id() const;
    std::vector<Uuid> island_ids() const;
    OperationParams params() const;
    Face face() const;
    std::optional<rid_uri::Point3D> entry_point() const;
    std::optional<selector::PathSelector> path_selector() const;
    bool has_selector() const;

    // False when disabled; else true at a root; else the parent's answer.
    bool effective_enabled() const;
    // Own preset id, else the parent's effective one.
    std::optional<Uuid> effective_tool_preset_id() const;
    // The side of the first ancestor group with a side set; Top when none.
    Side side() const;

    // The node's own preset: the project's preset with the node's preset id;
    // none without an id, a project or such a preset.
    tool::SharedToolPreset tool_preset() const;
    // None at a root; else the parent's own preset, else the parent's
    // inherited one.
    tool::SharedToolPreset inherited_tool_preset() const;
    // Own preset, else the inherited one.
    tool::SharedToolPreset effective_tool_preset() const;
    // The effective preset's tool in the project; none when any link is
    // missing.
    tool::SharedTool tool() const;
    // The own end depth; else none for a laser tool or a kind that demands
    // an explicit end depth; else the stock bottom (minus the stock
    // thickness), none without a project.
    std::optional<double> end_depth() const;
    // The profile of the tool the node cuts with. InvalidState "No tool
    // preset assigned" without an effective preset; "Tool preset has no
    // tool" without a project, a tool id or such a tool.
    [[nodiscard]] CamResult<tool::TipProfile> require_tool() const;

    // "project" fires with the old project's id (when it still exists) and
    // the new one's; setting the same project again fires nothing.
    void set_project(const std::shared_ptr<ProjectLink>& project);
    // "name" unless the name is unchanged.
    void set_name(std::string name);
    // "selector" unless old and new are both set and equal (clearing an
    // absent selector fires with both values absent).
    void set_path_selector(std::optional<selector::PathSelector> selector);
    // No event.
    void set_parent(const std::weak_ptr<OperationGroup>& parent);
    void set_enabled(bool enabled);                   // "enabled"
    void set_tool_preset_id(std::optional<Uuid> id);  // "toolPresetId"
    void set_edge_id(std::optional<Uuid> id);         // "edgeId"
    void set_island_ids(std::vector<Uuid> ids);       // "islandIds"
    void add_island(const Uuid& id);                  // "islandIds" unless present
    void remove_island(const Uuid& id);               // "islandIds" when one went
    void set_entry_strategy(
        std::optional<property::EntryStrategy> entry);  // "entryStrategy" on change
    // The values the node machines with: own value, own preset, then per
    // ancestor group its settings and its preset, then the default. Nothing
    // is cached; each step holds one lock at a time.
    std::optional<int32_t> effective_rpm() const;
    // The own preset's flag, else the groups'; false when set nowhere.
    bool effective_use_chipload_feed() const;
    // chipload x flutes x rpm (mm/min); none when any of them is missing or
    // the tool has no flutes.
    std::optional<double> chipload_feed_rate() const;
    // The chipload feed when it is on and known, even over an own feed.
    std::optional<double> effective_h_feed_rate() const;
    std::optional<double> effective_v_feed_rate() const;
    std::optional<double> effective_depth_of_cut() const;
    double effective_stepover() const;  // 0.5 when set nowhere
    std::optional<double> effective_finish_pass() const;
    property::CutDirection effective_direction() const;  // CLIMB when set nowhere
    // `own` is the node's own value, read by the caller; `fallback` applies
    // when the chain holds none.
    bool effective_spring_pass(std::optional<bool> own, bool fallback) const;
    bool effective_clear_shoulders() const;
    property::Coolant effective_coolant() const;  // OFF when set nowhere
    std::optional<property::EntryStrategy> effective_entry_strategy() const;
    LeadSettings effective_lead_settings() const;

    // The common parameters one at a time, each copied under the lock.
    std::optional<double> start_depth() const;
    std::optional<double> h_feed_rate() const;
    std::optional<double> v_feed_rate() const;
    std::optional<double> depth_of_cut() const;
    std::optional<double> stepover() const;
    std::optional<int32_t> rpm() const;
    std::optional<property::CutDirection> direction() const;
    std::optional<property::Coolant> coolant() const;
    std::optional<double> finish_pass() const;
    std::optional<bool> spring_pass() const;
    std::optional<bool> clear_shoulders() const;
    std::optional<bool> entries_in_waste() const;
    std::optional<property::LeadType> lead_type() const;
    std::optional<double> lead_radius() const;
    std::optional<double> lead_length() const;
    std::optional<double> lead_overlap() const;

    // One setter per common parameter, each firing its key ("startDepth",
    // "hFeedRate", ...) unless old and new are both set and equal.
    void set_start_depth(std::optional<double> value);
    void set_end_depth(std::optional<double> value);
    void set_h_feed_rate(std::optional<double> value);
    void set_v_feed_rate(std::optional<double> value);
    void set_depth_of_cut(std::optional<double> value);
    void set_stepover(std::optional<double> value);
    void set_rpm(std::optional<int32_t> value);
    void set_direction(std::optional<property::CutDirection> value);
    void set_coolant(std::optional<property::Coolant> value);
    void set_finish_pass(std::optional<double> value);
    void set_spring_pass(std::optional<bool> value);
    void set_clear_shoulders(std::optional<bool> value);
    void set_entries_in_waste(std::optional<bool> value);
    void set_lead_type(std::optional<property::LeadType> value);
    void set_lead_radius(std::optional<double> value);
    void set_lead_length(std::optional<double> value);
    void set_lead_overlap(std::optional<double> value);

    // "entryPoint" unless old and new are equal (NaN equal to NaN).
    void set_entry_point(std::optional<rid_uri::Point3D> point);
    // No event (loading and face resets).
    void set_face(Face face);

    // Copies preset, entry point, enabled flag, edge, the islands the
    // destination lacks, the selector and the parameters; fires nothing. Both locks are
    // taken together (deadlock-free whatever the order of two concurrent
    // copies), and copying a core onto itself does nothing.
    void copy_from(const OperationCore& source);

    // One common parameter, read under the lock without copying the others.
    template <typename T>
    std::optional<T> read_param(std::optional<T> OperationParams::*field) const {
        std::lock_guard lock(mutex_);
        return state_.params.*field;
    }

  private:
    template <typename T>
    std::optional<T> swap_param(std::optional<T> OperationParams::*field, std::optional<T> value);
    void set_number(std::optional<double> OperationParams::*field, const char* key,
                    std::optional<double> value);
    void set_flag(std::optional<bool> OperationParams::*field, const char* key,
                  std::optional<bool> value);
    template <typename E>
    void set_enum(std::optional<E> OperationParams::*field, const char* key,
                  std::optional<E> value);

    Uuid id_;
    mutable property::PropertyChangeSupport events_;
    bool explicit_end_depth_;
    mutable std::mutex mutex_;
    CoreState state_;
};

}  // namespace rid_uri::operation
