/*
 * Carries a decided edit from dispatch_property_edit, which returns a vector of PanelEffect, to
 * execute_panel_effect, which takes them one at a time together with the snapshot the edit was
 * decided on. A PanelEffect holds one alternative in its variant; a canvas pick nests a PickMode
 * inside StartPick, and a project setup change nests a ProjectSetupEdit inside EditProjectSetup.
 * The records own their strings and lists, so they stay valid after the panel's lock is released
 * and the key and value views are gone. Equality compares the alternative first and then its
 * fields, so a decided list can be checked without running it.
 */
#pragma once
// What one edit of the property panel means, as records: the closed set of
// edit effects, the project setup changes among them and the canvas pick
// requests. Deciding them is pure (the dispatcher); carrying them out
// (server writes, dialogs, picks) is the executor's business.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "velloran_client/records/part.hpp"
#include "velloran_client/records/path.hpp"
#include "velloran_client/records/path_ref.hpp"
#include "velloran_client/records/read_error.hpp"
#include "velloran_client/records/setup.hpp"

namespace velloran_ui_app::properties {

namespace records = velloran_client::records;

// Property key to JSON value; a JSON object keeps the insertion order.
using PropertyMap = records::JsonValue;

// An entry strategy as the panel writes it: the lower-case type and the
// ramp angle in degrees, if any.
struct EntryStrategyEdit {
    std::string type;
    // No angle and an angle of 0.0 are different values and compare unequal, so a missing angle
    // must stay empty rather than become 0.
    std::optional<double> ramp_angle;
    friend bool operator==(const EntryStrategyEdit&, const EntryStrategyEdit&) = default;
};

// What the canvas is asked to pick.
struct PickMode {
    // EntryPoint, Islands and Edge have the same single field, so the alternative alone says which
    // pick is meant: EntryPoint{"a"} and Edge{"a"} are unequal as PickMode values.
    struct EntryPoint {
        std::string operation_id;
        friend bool operator==(const EntryPoint&, const EntryPoint&) = default;
    };
    struct Islands {
        std::string operation_id;
        friend bool operator==(const Islands&, const Islands&) = default;
    };
    struct Edge {
        std::string operation_id;
        friend bool operator==(const Edge&, const Edge&) = default;
    };
    struct DogboneCorners {
        std::string path_id;
        uint64_t index = 0;
        friend bool operator==(const DogboneCorners&, const DogboneCorners&) = default;
    };
    struct PlaceTabs {
        std::string operation_id;
        // The tab size travels inside the request because request_pick receives nothing but the
        // PickMode; a size left unset arrives as 0.0.
        double width = 0.0;   // mm
        double height = 0.0;  // mm
        friend bool operator==(const PlaceTabs&, const PlaceTabs&) = default;
    };
    using Value = std::variant<EntryPoint, Islands, Edge, DogboneCorners, PlaceTabs>;
    // A default-constructed PickMode is an EntryPoint with an empty id, not "no pick", so the
    // alternative has to be set explicitly.
    Value value;
    friend bool operator==(const PickMode&, const PickMode&) = default;
};

// One change of the project's setup.
struct ProjectSetupEdit {
    struct Rename {
        std::string name;
        friend bool operator==(const Rename&, const Rename&) = default;
    };
    struct SetStock {
        // The three sizes go together and none can be marked as unchanged. Editing only x of a 300
        // x 200 x 18 stock to 320 therefore needs {320, 200, 18}; {320} alone means 320 x 0 x 0.
        double x = 0.0;  // mm
        double y = 0.0;
        double z = 0.0;
        friend bool operator==(const SetStock&, const SetStock&) = default;
    };
    // From the stock's left and front, mm.
    struct SetXyZero {
        double x = 0.0;
        double y = 0.0;
        friend bool operator==(const SetXyZero&, const SetXyZero&) = default;
    };
    struct SetMachine {
        std::string machine_id;
        friend bool operator==(const SetMachine&, const SetMachine&) = default;
    };
    struct SetMaterial {
        // Absent and an empty string are distinct values here, and they compare unequal.
        std::optional<std::string> material;
        friend bool operator==(const SetMaterial&, const SetMaterial&) = default;
    };
    struct SetSafeZ {
        double z = 0.0;  // mm
        friend bool operator==(const SetSafeZ&, const SetSafeZ&) = default;
    };
    struct SetClearance {
        double clearance = 0.0;  // mm
        friend bool operator==(const SetClearance&, const SetClearance&) = default;
    };
    struct SetSkimLifts {
        bool enabled = false;
        friend bool operator==(const SetSkimLifts&, const SetSkimLifts&) = default;
    };
    struct SetNotes {
        std::optional<std::string> notes;
        friend bool operator==(const SetNotes&, const SetNotes&) = default;
    };
    // "G54" to "G59"; none: the dialect's default.
    struct SetWorkOffset {
        std::optional<std::string> offset;
        friend bool operator==(const SetWorkOffset&, const SetWorkOffset&) = default;
    };
    // None: the back uses the front's offset.
    struct SetBackWorkOffset {
        std::optional<std::string> offset;
        friend bool operator==(const SetBackWorkOffset&, const SetBackWorkOffset&) = default;
    };
    struct SetEntryStrategy {
        // Unlike SetOperationEntryStrategy, the strategy itself is not optional, so this edit
        // cannot express "inherit"; only the angle can be left out.
        std::string type;  // lower case
        std::optional<double> ramp_angle;
        friend bool operator==(const SetEntryStrategy&, const SetEntryStrategy&) = default;
    };
    struct SetOptimization {
        records::OptimizationConfigDto config;
        friend bool operator==(const SetOptimization&, const SetOptimization&) = default;
    };
    // Null switches two-sided work off; an object holds the fields to set.
    struct SetTwoSided {
        records::JsonValue value;
        friend bool operator==(const SetTwoSided&, const SetTwoSided&) = default;
    };
    // The complete new list, in order.
    struct SetKeepOuts {
        // Dropping the second of three areas means sending the first and third; dropping the last
        // one left means sending an empty list.
        std::vector<records::KeepOutDto> keep_outs;
        friend bool operator==(const SetKeepOuts&, const SetKeepOuts&) = default;
    };
    using Value =
        std::variant<Rename, SetStock, SetXyZero, SetMachine, SetMaterial, SetSafeZ, SetClearance,
                     SetSkimLifts, SetNotes, SetWorkOffset, SetBackWorkOffset, SetEntryStrategy,
                     SetOptimization, SetTwoSided, SetKeepOuts>;
    // The first alternative is the default, so an edit built without a value is a Rename to an
    // empty name, not a change that does nothing.
    Value value;
    friend bool operator==(const ProjectSetupEdit&, const ProjectSetupEdit&) = default;
};

// One thing an edit asks for, carried out in list order.
struct PanelEffect {
    struct SetOperationProperties {
        std::string operation_id;
        // PropertyMap is only another name for JsonValue, so the compiler accepts a number or a
        // list here; whoever builds the effect must make it an object.
        PropertyMap properties;
        friend bool operator==(const SetOperationProperties&,
                               const SetOperationProperties&) = default;
    };
    struct SetOperationsProperties {
        // One entry per operation, each with its own properties, lets "Reset all" over several
        // operations go out as one batched write even when they changed different properties. The
        // vector does not merge repeated ids.
        std::vector<std::pair<std::string, PropertyMap>> updates;
        friend bool operator==(const SetOperationsProperties&,
                               const SetOperationsProperties&) = default;
    };
    struct SetOperationTabs {
        std::string operation_id;
        // A complete record, since the server refuses a partial one. Texts typed so far wait in
        // PanelDraft::held_tabs until the mode's fields are all there.
        records::TabsSpecDto tabs;
        friend bool operator==(const SetOperationTabs&, const SetOperationTabs&) = default;
    };
    // No strategy: the operation inherits from its preset or group.
    struct SetOperationEntryStrategy {
        std::string operation_id;
        std::optional<EntryStrategyEdit> strategy;
        friend bool operator==(const SetOperationEntryStrategy&,
                               const SetOperationEntryStrategy&) = default;
    };
    struct RenameOperation {
        std::string operation_id;
        std::string name;
        friend bool operator==(const RenameOperation&, const RenameOperation&) = default;
    };
    struct SetOperationEnabled {
        std::string operation_id;
        // This is the state wanted, not a toggle, so carrying it out twice ends the same way. Left
        // unset, it disables the operation.
        bool enabled = false;
        friend bool operator==(const SetOperationEnabled&, const SetOperationEnabled&) = default;
    };
    struct SetOperationSelector {
        std::string operation_id;
        records::PathSelectorDto selector;
        friend bool operator==(const SetOperationSelector&, const SetOperationSelector&) = default;
    };
    struct OpenPresetPicker {
        std::string operation_id;
        std::string operation_type;
        friend bool operator==(const OpenPresetPicker&, const OpenPresetPicker&) = default;
    };
    struct OpenGroupPresetPicker {
        std::string group_id;
        friend bool operator==(const OpenGroupPresetPicker&,
                               const OpenGroupPresetPicker&) = default;
    };
    struct SetGroupProperties {
        std::string group_id;
        PropertyMap properties;
        friend bool operator==(const SetGroupProperties&, const SetGroupProperties&) = default;
    };
    struct StartPick {
        // The receiver comes from the pick hook slot, which is empty while no canvas is attached.
        // No result returns through the effect list.
        PickMode mode;
        friend bool operator==(const StartPick&, const StartPick&) = default;
    };
    struct ChooseImage {
        std::string operation_id;
        friend bool operator==(const ChooseImage&, const ChooseImage&) = default;
    };
    struct AddOperation {
        std::string kind;
        friend bool operator==(const AddOperation&, const AddOperation&) = default;
    };
    // It has no fields, so any two of these compare equal.
    struct AddKeepOut {
        friend bool operator==(const AddKeepOut&, const AddKeepOut&) = default;
    };
    // flip false: a transform layer; true: a flip layer.
    struct AddPartModifier {
        std::string part_id;
        bool flip = false;
        friend bool operator==(const AddPartModifier&, const AddPartModifier&) = default;
    };
    struct EditPartModifier {
        std::string part_id;
        // Unsigned and 64 bits wide like the result of parse_key_index, so a position read from a
        // row key fits without narrowing.
        uint64_t index = 0;
        friend bool operator==(const EditPartModifier&, const EditPartModifier&) = default;
    };
    struct UpdatePartModifiers {
        std::string part_id;
        // Pairs of position and new layer. Several fit in one effect, so swapping layers 1 and 2
        // can be expressed as {1, old layer 2} and {2, old layer 1} without an intermediate state
        // where one layer appears twice.
        std::vector<std::pair<uint64_t, records::PartModifierDto>> layers;
        friend bool operator==(const UpdatePartModifiers&, const UpdatePartModifiers&) = default;
    };
    struct RemovePartModifier {
        std::string part_id;
        // An index names a place, not a particular layer: once layer 0 is gone, the former layer 1
        // is at 0. It is meaningful only for the chain it was read from.
        uint64_t index = 0;
        friend bool operator==(const RemovePartModifier&, const RemovePartModifier&) = default;
    };
    // The path's whole dogbone stack, innermost first.
    struct SetPathModifiers {
        std::string part_id;
        std::string path_id;
        // path_dogbone_entries returns the stored layers in this same order, so a change can start
        // from that list. Sending only a new layer would leave out the existing ones, and an empty
        // list means no dogbones remain.
        std::vector<records::PathModifierDto> dogbones;
        friend bool operator==(const SetPathModifiers&, const SetPathModifiers&) = default;
    };
    struct EditProjectSetup {
        ProjectSetupEdit edit;
        friend bool operator==(const EditProjectSetup&, const EditProjectSetup&) = default;
    };
    struct SetGenerationPreferences {
        // The three settings travel as one record with no mark for "unchanged", so an edit of one
        // has to carry the current values of the other two; the defaults would count as real
        // values.
        std::string execution;
        int64_t debounce_ms = 0;  // never negative
        bool automatic = false;
        friend bool operator==(const SetGenerationPreferences&,
                               const SetGenerationPreferences&) = default;
    };
    // An effect that asks for nothing still occupies a place in the list, so a list holding only
    // this is not empty, unlike the result of a meaningless edit.
    struct Nothing {
        friend bool operator==(const Nothing&, const Nothing&) = default;
    };
    using Value =
        std::variant<SetOperationProperties, SetOperationsProperties, SetOperationTabs,
                     SetOperationEntryStrategy, RenameOperation, SetOperationEnabled,
                     SetOperationSelector, OpenPresetPicker, OpenGroupPresetPicker,
                     SetGroupProperties, StartPick, ChooseImage, AddOperation, AddKeepOut,
                     AddPartModifier, EditPartModifier, UpdatePartModifiers, RemovePartModifier,
                     SetPathModifiers, EditProjectSetup, SetGenerationPreferences, Nothing>;
    // Nothing is the last alternative, not the first, so a default-constructed PanelEffect is a
    // SetOperationProperties with an empty operation id. Construct it with the intended
    // alternative.
    Value value;
    friend bool operator==(const PanelEffect&, const PanelEffect&) = default;
};

}  // namespace velloran_ui_app::properties
