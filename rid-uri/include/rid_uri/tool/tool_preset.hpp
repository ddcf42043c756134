#pragma once
// A tool preset: a named set of cutting values for one tool. Operations that
// name a preset take every value they leave unset from it. Only the fields
// change after construction, under the preset's own lock.

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lib_base/uuid.hpp"
#include "rid_uri/error.hpp"
#include "rid_uri/property/property_descriptor.hpp"
#include "rid_uri/property/property_value.hpp"

namespace rid_uri::tool {

using lib_base::Uuid;
using property::Coolant;
using property::CutDirection;
using property::EntryStrategy;
using property::LaserMode;
using property::LeadType;
using property::OptionalValue;
using property::PropertyDescriptor;

class Tool;

// Every field optional: unset means the preset gives no value.
struct PresetFields {
    std::optional<double> h_feed_rate;   // mm/min
    std::optional<double> v_feed_rate;   // mm/min
    std::optional<double> depth_of_cut;  // mm
    std::optional<double> stepover;      // fraction of the diameter
    std::optional<double> chipload;      // mm per tooth
    std::optional<bool> use_chipload_feed;
    std::optional<int32_t> rpm;
    std::optional<property::EntryStrategy> entry_strategy;
    std::optional<property::CutDirection> direction;
    std::optional<double> finish_pass;  // mm
    std::optional<bool> spring_pass;
    std::optional<bool> clear_shoulders;
    std::optional<property::Coolant> coolant;
    std::optional<property::LeadType> lead_type;
    std::optional<double> lead_radius;              // mm
    std::optional<double> lead_length;              // mm
    std::optional<double> lead_overlap;             // mm
    std::optional<property::LaserMode> laser_mode;  // unset for spindle presets
    std::optional<int32_t> power;
    std::optional<int32_t> num_passes;
    std::optional<double> z_step;              // mm
    std::optional<double> cut_depth_per_pass;  // mm
    std::optional<double> min_bridge_x;        // mm
    std::optional<double> min_bridge_y;        // mm
    std::optional<double> min_bridge_xy;       // mm
    // The first is the primary material.
    std::vector<std::string> materials;

    // Defaulted in the source, so that includers do not compare 26 optionals.
    friend bool operator==(const PresetFields&, const PresetFields&);
};

// The diagnostic text of the 26 fields in order.
std::string debug_string(const PresetFields& fields);

class ToolPreset {
  public:
    // tool_id is the given one, else the tool's id when a tool is given; the
    // materials list holds the given material, if any.
    ToolPreset(Uuid id, std::string name, std::optional<Uuid> tool_id, std::shared_ptr<Tool> tool,
               std::optional<std::string> material);
    static std::shared_ptr<ToolPreset> create(Uuid id, std::string name,
                                              std::optional<Uuid> tool_id,
                                              std::shared_ptr<Tool> tool,
                                              std::optional<std::string> material);
    ToolPreset(const ToolPreset&) = delete;
    ToolPreset& operator=(const ToolPreset&) = delete;

    const Uuid& id() const { return id_; }
    const std::string& name() const { return name_; }
    const std::optional<Uuid>& tool_id() const { return tool_id_; }
    const std::shared_ptr<Tool>& tool() const { return tool_; }
    PresetFields fields() const;
    // One field, read under the lock without copying the others.
    template <typename T>
    std::optional<T> field(std::optional<T> PresetFields::*which) const {
        std::lock_guard lock(mutex_);
        return fields_.*which;
    }
    // Replaces every field (copying presets, loading).
    void set_fields(PresetFields fields);

    // "name" and every key of the descriptor list; case-sensitive.
    static bool has_property(std::string_view key);
    [[nodiscard]] CamResult<property::OptionalValue> get_property(std::string_view key) const;
    [[nodiscard]] CamResult<void> set_property(std::string_view key,
                                               const property::OptionalValue& value);

    // Stores used while presets are loaded; no checks, no events.
    void set_coolant(std::optional<property::Coolant> value);
    void set_laser_mode(std::optional<property::LaserMode> value);
    void set_cut_depth_per_pass(std::optional<double> value);
    void set_lead_radius(std::optional<double> value);
    void set_lead_length(std::optional<double> value);
    void set_lead_overlap(std::optional<double> value);
    // Replaces the materials: the names joined with "," and split again,
    // each trimmed, empty names and repeats dropped, first-seen order kept.
    void set_materials(const std::vector<std::string>& names);
    // For a spindle preset with a positive RPM and at least one flute, fills
    // a missing or non-positive horizontal feed or chip load from the other
    // (chip load = feed / (flutes x RPM)); nothing when both or neither are
    // usable.
    void reconcile_feed_with_chipload(int32_t flutes);

    // id, name, tool_id, tool, fields.
    std::string fmt() const;

  private:
    Uuid id_;
    std::string name_;
    std::optional<Uuid> tool_id_;
    std::shared_ptr<Tool> tool_;
    mutable std::mutex mutex_;
    PresetFields fields_;
};

using SharedToolPreset = std::shared_ptr<ToolPreset>;

// The 26 descriptors of a preset's keys, every one nullable.
std::vector<property::PropertyDescriptor> tool_preset_property_descriptors();

// A stored laser mode: "CUT" or "ENGRAVE" exactly, else a Storage error
// "Unknown laser mode: " and the text.
[[nodiscard]] CamResult<property::LaserMode> parse_stored_laser_mode(std::string_view text);

}  // namespace rid_uri::tool
