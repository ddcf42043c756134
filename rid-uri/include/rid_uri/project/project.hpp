#pragma once
// The engine's project: shared by reference count, reached from model
// objects through weak references. Its setup state sits behind one state
// lock held only to copy or swap one value; setters fire their change event
// and schedule generation after releasing it.
//
// Lock order: the tool list's lock comes before a tool's own locks; the
// state lock, the tool list's lock and the generation state's locks are
// never held together, and none is held while an event fires.

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "lib_base/uuid.hpp"
#include "lib_polygon/execution.hpp"
#include "rid_uri/error.hpp"
#include "rid_uri/operation/laser/picture_store.hpp"
#include "rid_uri/operation/operation_group.hpp"
#include "rid_uri/operation/surface/mesh_budget.hpp"
#include "rid_uri/part/part.hpp"
#include "rid_uri/persistence/row_ids.hpp"
#include "rid_uri/project/fixture.hpp"
#include "rid_uri/project/keep_out.hpp"
#include "rid_uri/project/machine.hpp"
#include "rid_uri/project/setup.hpp"
#include "rid_uri/property/property_change.hpp"
#include "rid_uri/tool/tool.hpp"
#include "rid_uri/tool/tool_preset.hpp"
#include "rid_uri/toolpath/plan/keep_out_obstacle.hpp"

namespace rid_uri::generation {
class GenerationState;
}

namespace rid_uri::project {

using lib_base::Uuid;
using SharedMachine = std::shared_ptr<const Machine>;

// Material the project marks as waste: the inside or outside of paths down
// to an end depth.
enum class WasteSide : uint8_t { Inside = 0, Outside = 1 };
std::string_view to_string(WasteSide side);  // "INSIDE", "OUTSIDE"
std::optional<WasteSide> parse_waste_side(std::string_view word);
struct WasteArea {
    std::vector<Uuid> path_ids;
    double end_depth = 0.0;
    WasteSide side = WasteSide::Inside;

    // A checked area (InvalidArgument): at least one path, a depth below the
    // stock top, and only one path when its outside is the waste.
    [[nodiscard]] static CamResult<WasteArea> create(std::vector<Uuid> path_ids, double end_depth,
                                                     WasteSide side);
    // Defaulted in the source, compiled once.
    friend bool operator==(const WasteArea&, const WasteArea&);
};

// The project's tools: one shared list behind its own lock, reachable
// through a weak project handle too.
class ToolList {
  public:
    std::vector<tool::SharedTool> snapshot() const;
    void add(tool::SharedTool tool);
    // Takes every tool whose own id is `id` out of the list (origin ids are
    // not matched), keeping the order of the others; gives the first one
    // taken, or null when none was.
    tool::SharedTool remove(const Uuid& id);
    // The tool whose own id matches, else the first tool that lists the id
    // among its origin ids; the whole search runs under the list's lock.
    tool::SharedTool find(const Uuid& id) const;
    // Project::adopt_tool for each tool in turn, under one hold of the lock:
    // the tool that stands for each, and whether it was added.
    std::vector<std::pair<tool::SharedTool, bool>> adopt_all(std::vector<tool::SharedTool> tools);

  private:
    mutable std::mutex mutex_;
    std::vector<tool::SharedTool> tools_;
};

// The tool of that id in the list (own id first, then origin ids), or null.
tool::SharedTool find_tool(const ToolList& tools, const Uuid& id);

class Project;

// A weak reference to a project, with a further reference to its tool list.
struct WeakProject {
    std::weak_ptr<Project> inner;
    std::shared_ptr<ToolList> tools;
    std::shared_ptr<Project> upgrade() const { return inner.lock(); }
};

class Project : public operation::ProjectLink, public std::enable_shared_from_this<Project> {
  public:
    // A new project: a Root group, a fresh id, the machine, empty part,
    // tool and preset lists, its generation state, and the default setup
    // (safe Z 5, clearance 3, Helix at 3 degrees, skim lifts on).
    static std::shared_ptr<Project> create(std::string name, std::string material, Vec3 stock,
                                           Machine machine);
    // Cancels the project's generation and withdraws its queued job.
    ~Project();
    Project(const Project&) = delete;
    Project& operator=(const Project&) = delete;

    const Uuid& id() const override { return id_; }
    WeakProject downgrade() { return WeakProject{weak_from_this(), tools_}; }
    // The change support shared with the generation state.
    const std::shared_ptr<property::PropertyChangeSupport>& events() const { return events_; }
    const std::shared_ptr<generation::GenerationState>& generation_state() const {
        return generation_;
    }
    const std::shared_ptr<operation::OperationGroup>& root_group() const { return root_; }
    const std::shared_ptr<ToolList>& tool_list() const { return tools_; }

    // Tools and presets.
    std::vector<tool::SharedTool> tools() const { return tools_->snapshot(); }
    void add_tool(tool::SharedTool tool) { tools_->add(std::move(tool)); }
    // ToolList::remove, then a generation request when a tool was taken out.
    tool::SharedTool remove_tool(const Uuid& id);
    tool::SharedTool find_tool(const Uuid& id) const override { return tools_->find(id); }
    std::vector<tool::SharedToolPreset> tool_preset_snapshot() const;
    void add_tool_preset(tool::SharedToolPreset preset);
    // Takes every preset of that id out of the preset list, keeping the
    // order of the others, and schedules generation when one was taken out;
    // gives the first one taken, or null. Operations naming the id keep it.
    tool::SharedToolPreset remove_tool_preset(const Uuid& id);
    // The first preset with that id, front to back.
    tool::SharedToolPreset find_tool_preset(const Uuid& id) const override;

    // Plain readers, each a copy taken under the state lock.
    std::string name() const;
    std::string material() const;
    Vec3 stock() const;
    double stock_thickness() const override;
    Xy stock_offset() const;
    SharedMachine machine() const;
    double safe_z() const override;
    double clearance() const;
    std::optional<std::string> notes() const;
    bool skim_lifts() const;
    ZDatum z_datum() const;
    Xy xy_zero() const;
    std::optional<WorkOffset> work_offset() const;
    std::optional<WorkOffset> back_work_offset() const;
    std::optional<Xy> machine_position() const;
    std::optional<Xy> back_machine_position() const;
    std::optional<TwoSided> two_sided() const;
    bool is_two_sided() const override { return two_sided().has_value(); }
    std::optional<operation::PinPair> pin_pair() const override;
    std::vector<Fixture> fixtures() const;
    std::optional<Uuid> located_by() const;
    // The machine fixture named by located_by when it is a vise mounted
    // square on the machine (no quarter turn); else none.
    std::optional<Fixture> locating_fixture() const;
    // The machine X, Y of the work zero: the locating vise's position plus
    // xy_zero, else the machine position; on the Bottom side a set back
    // machine position replaces either.
    std::optional<Xy> work_zero_machine_position(std::optional<operation::Side> side) const;
    // keep_out_obstacles (rid_uri/project/keep_out_obstacles.hpp) of this project.
    std::vector<toolpath::plan::KeepOutObstacle> keep_out_obstacles() const override;
    std::optional<property::EntryStrategy> entry_strategy() const override;
    operation::StockFrame stock_frame() const override;
    std::optional<toolpath::plan::Collet> collet() const override;
    operation::LaserMotion laser_motion() const override;
    // The stored settings, or the defaults when none are stored.
    OptimizationConfig optimization() const;
    toolpath::plan::ArcFitSettings arc_fit_settings() const override;
    toolpath::plan::CutterCompensation cutter_compensation() const override;
    int32_t tool_number(const tool::Tool& tool) const override;
    bool has_optimization() const;
    std::vector<part::SharedPart> parts() const override;
    // From the path index, built on the first lookup after the part list
    // changed.
    path::PathPtr find_path(const Uuid& path_id) const override;
    std::vector<KeepOut> keep_outs() const;
    std::vector<WasteArea> waste_areas() const;
    lib_polygon::Execution execution() const override;

    // Setters with their events ("notes", "skimLifts", ...) fired only on a
    // change; those marked so schedule generation even without one.
    void set_notes(std::optional<std::string> notes);
    void set_skim_lifts(bool on);  // schedules always
    void set_z_datum(ZDatum datum);
    void set_xy_zero(double x, double y);  // schedules always
    void set_work_offset(std::optional<WorkOffset> offset);
    void set_back_work_offset(std::optional<WorkOffset> offset);
    void set_machine_position(std::optional<Xy> position);       // schedules always
    void set_back_machine_position(std::optional<Xy> position);  // schedules always
    void set_safe_z(double value);                               // "safeZ", schedules
    void set_clearance(double value);                            // "clearance", schedules
    void set_entry_strategy(property::EntryStrategy entry);      // "entryStrategy", schedules
    // Replaces the whole record and schedules; no event.
    void set_optimization(OptimizationConfig config);
    void set_material(std::string material);  // "material"
    void set_name(std::string name);          // "name"
    // "stock" unless old and new are the same bits (every NaN the same);
    // schedules always.
    void set_stock(Vec3 stock);
    // No event, nothing scheduled (loading); gives the setting it replaced.
    std::optional<TwoSided> set_two_sided(std::optional<TwoSided> two_sided);
    void set_fixtures(std::vector<Fixture> fixtures);
    void set_keep_outs(std::vector<KeepOut> keep_outs);
    void set_waste_areas(std::vector<WasteArea> areas);

    // The setup routes' replacements of whole lists, one keep-out or area
    // at a time: each removal and each addition takes the state lock once,
    // then is announced (notify_keep_outs_changed, notify_waste_areas_changed)
    // and schedules generation. A refused entry stops the run where it
    // stands: the entries before it stay, and the caller puts its own list
    // back.
    //
    // Keep-outs: every current keep-out removed (front to back, by id), then
    // each new one whose outline keep_out_polygon can build replaces the
    // keep-out of its id in place or is appended; of two with one id the
    // later stays, in the earlier one's place. The outline's refusal is the
    // error.
    [[nodiscard]] CamResult<void> replace_keep_outs(const std::vector<KeepOut>& keep_outs);
    // Waste areas: every current area removed from the front, then each new
    // one appended once waste_region_polygons builds its region and, for an
    // OUTSIDE area, no other path of the project has a point outside its
    // path: InvalidArgument "Path <name> lies outside the selected path, so
    // its outside cannot be waste".
    [[nodiscard]] CamResult<void> replace_waste_areas(const std::vector<WasteArea>& areas);
    // After a change of the keep-out list: "keepOuts" with `old` and the
    // current list when they differ (numbers compared as numbers, so a list
    // holding a NaN always differs), then a generation request in any case.
    void notify_keep_outs_changed(std::vector<KeepOut> old);
    // "locatedBy" on a change; schedules always.
    void set_located_by(std::optional<Uuid> id);
    // Replaces the machine by a shared copy of `machine`; fires "machine"
    // with the old and new machines' ids (Uuid values) when they differ, and
    // schedules generation in any case.
    void set_machine(Machine machine);
    void set_execution(lib_polygon::Execution execution);
    // Stores the setting and fires "autoGenerateToolpaths".
    void set_auto_generate_toolpaths(bool on);

    // Adds a top-level node: under Root in a one-sided project; in a
    // two-sided one under the Top side group, unless there is none yet or
    // the node is itself a side group (then under Root). The group's refusal
    // (a group put below itself) is passed on.
    [[nodiscard]] CamResult<void> add_operation(const operation::SharedNode& node);

    // Succeeds unless the Bottom side group holds anything: InvalidState
    // "Move or delete the operations in Bottom before making the project
    // one-sided". Changes nothing.
    [[nodiscard]] CamResult<void> check_can_be_one_sided() const;

    // Part list edits; no event. A part whose id the project already holds
    // is not added.
    void add_part(part::SharedPart part);
    void remove_part(const part::Part& part);

    // An automatic generation request, for edits made outside the setters.
    void request_generation();

    // The project's own tool for `tool`, all under the tool list's lock: the
    // tool of the same id and definition, else one it was copied from or
    // copied to (by origin ids), else one of the same definition (which then
    // records the tool's id among its origins); else the tool is added (a
    // duplicate under a new id when its id is taken), with a tool number no
    // other tool has, and a generation is requested. No tool (null) is
    // refused with InvalidArgument "No tool to adopt" and changes nothing.
    [[nodiscard]] static CamResult<tool::SharedTool> adopt_tool(const WeakProject& project,
                                                                tool::SharedTool tool);
    // Each tool adopted in turn, as by adopt_tool, with one generation
    // request after all when any was added; a null among them refuses the
    // whole list before any is adopted.
    [[nodiscard]] static CamResult<std::vector<tool::SharedTool>> adopt_tools(
        const WeakProject& project, std::vector<tool::SharedTool> tools);
    // Adopts the preset's tool first; the project's preset of that id, else
    // the preset added (and a generation scheduled). No preset (null) is
    // refused with InvalidArgument "No tool preset to adopt".
    [[nodiscard]] static CamResult<tool::SharedToolPreset> adopt_tool_preset(
        const WeakProject& project, tool::SharedToolPreset preset);
    // Each preset adopted in turn, as by adopt_tool_preset, with one
    // generation request after all when any was added; a null among them
    // refuses the whole list before anything is adopted.
    [[nodiscard]] static CamResult<std::vector<tool::SharedToolPreset>> adopt_tool_presets(
        const WeakProject& project, std::vector<tool::SharedToolPreset> presets);

    // The file the project was loaded from or last saved to, swapped whole
    // under a lock of its own; no event, no generation.
    persistence::SharedFileBinding file_binding() const;
    void set_file_binding(persistence::SharedFileBinding binding);
    // Sets `binding` only while the project still holds `expected` (the
    // same handle); answers whether it did.
    bool replace_file_binding(const persistence::SharedFileBinding& expected,
                              persistence::SharedFileBinding binding);
    // Held for the whole of a save or autosave of this project, so that
    // they run one at a time; taken before any other lock of the project.
    std::mutex& save_mutex() const { return save_mutex_; }
    // The surface meshes the project's operations and its undo steps hold,
    // within the project's budget.
    operation::SurfaceMeshBudget& surface_meshes() const { return surface_meshes_; }
    // The pictures of the project's laser image operations, each held once.
    operation::PictureStore& pictures() const { return pictures_; }

  private:
    Project(std::string name, std::string material, Vec3 stock, Machine machine);
    void schedule();

    const Uuid id_;
    std::shared_ptr<property::PropertyChangeSupport> events_;
    std::shared_ptr<ToolList> tools_;
    std::shared_ptr<operation::OperationGroup> root_;
    std::shared_ptr<generation::GenerationState> generation_;

    // The state lock and what it guards.
    mutable std::mutex mutex_;
    std::string name_;
    std::string material_;
    Vec3 stock_;
    Xy stock_offset_;
    SharedMachine machine_;
    double safe_z_ = 5.0;
    double clearance_ = 3.0;
    std::optional<std::string> notes_;
    bool skim_lifts_ = true;
    ZDatum z_datum_ = ZDatum::StockTop;
    Xy xy_zero_;
    std::optional<WorkOffset> work_offset_;
    std::optional<WorkOffset> back_work_offset_;
    std::optional<Xy> machine_position_;
    std::optional<Xy> back_machine_position_;
    std::optional<TwoSided> two_sided_;
    std::vector<Fixture> fixtures_;
    std::optional<Uuid> located_by_;
    std::optional<property::EntryStrategy> entry_strategy_;
    std::optional<OptimizationConfig> optimization_;
    std::vector<part::SharedPart> parts_;
    // Path id → the first part in project order holding it (a part's path
    // ids never change); dropped whenever the part list changes.
    using PathIndex = std::unordered_map<Uuid, part::SharedPart>;
    mutable std::shared_ptr<const PathIndex> path_index_;
    uint64_t parts_version_ = 0;
    std::vector<tool::SharedToolPreset> presets_;
    std::vector<KeepOut> keep_outs_;
    std::vector<WasteArea> waste_areas_;
    lib_polygon::Execution execution_;

    mutable std::mutex save_mutex_;
    mutable operation::SurfaceMeshBudget surface_meshes_;
    mutable operation::PictureStore pictures_;
    // Held only to copy or swap the handle, never with the state lock.
    mutable std::mutex binding_mutex_;
    persistence::SharedFileBinding file_binding_;
};

// "wasteAreas" with both lists when they differ (numbers compared as
// numbers); schedules nothing.
void notify_waste_areas_changed(const property::PropertyChangeSupport& events,
                                const std::vector<WasteArea>& old,
                                const std::vector<WasteArea>& now);

// The side group of Root for a side, or none.
std::shared_ptr<operation::OperationGroup> side_group(const Project& project, operation::Side side);
// The side group, made ("Top" or "Bottom", expanded) and added to Root when missing.
std::shared_ptr<operation::OperationGroup> ensure_side_group(const Project& project,
                                                             operation::Side side);

}  // namespace rid_uri::project
