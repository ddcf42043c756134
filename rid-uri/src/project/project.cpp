#include "rid_uri/project/project.hpp"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <utility>

#include "rid_uri/generation/generation_state.hpp"
#include "rid_uri/generation/scheduler.hpp"

namespace rid_uri::project {

std::string_view to_string(WasteSide side) {
    return side == WasteSide::Inside ? "INSIDE" : "OUTSIDE";
}
namespace {

using property::PropertyChangeEvent;
using property::SharedValue;

// Fires `name` with the optional old and new values wrapped as T.
template <typename T>
void fire_optional(const property::PropertyChangeSupport& events, const char* name,
                   const std::optional<T>& old_value, const std::optional<T>& new_value) {
    property::PropertyChangeEvent event;
    event.name = name;
    if (old_value) {
        event.old_value = property::SharedValue::make<T>(*old_value);
    }
    if (new_value) {
        event.new_value = property::SharedValue::make<T>(*new_value);
    }
    events.fire(event);
}

// Coordinates differ, a NaN counting as different.
bool xy_differs(const Xy& a, const Xy& b) {
    return !(a.x == b.x) || !(a.y == b.y);
}

bool optional_xy_differs(const std::optional<Xy>& a, const std::optional<Xy>& b) {
    if (a.has_value() != b.has_value()) {
        return true;
    }
    return a && xy_differs(*a, *b);
}

}  // namespace

// ---- tool list ----

std::vector<tool::SharedTool> ToolList::snapshot() const {
    std::lock_guard lock(mutex_);
    return tools_;
}

void ToolList::add(tool::SharedTool tool) {
    if (!tool) {
        return;
    }
    std::lock_guard lock(mutex_);
    tools_.push_back(std::move(tool));
}

tool::SharedTool ToolList::find(const Uuid& id) const {
    std::lock_guard lock(mutex_);
    for (const auto& t : tools_) {
        if (t->id() == id) {
            return t;
        }
    }
    for (const auto& t : tools_) {
        const std::vector<Uuid> origins = t->origin_ids();
        if (std::find(origins.begin(), origins.end(), id) != origins.end()) {
            return t;
        }
    }
    return nullptr;
}

tool::SharedTool find_tool(const ToolList& tools, const Uuid& id) {
    return tools.find(id);
}

// ---- construction ----

Project::Project(std::string name, std::string material, Vec3 stock, Machine machine)
    : id_(Uuid::new_v4()),
      events_(std::make_shared<property::PropertyChangeSupport>()),
      tools_(std::make_shared<ToolList>()),
      name_(std::move(name)),
      material_(std::move(material)),
      stock_(stock),
      machine_(std::make_shared<const Machine>(std::move(machine))),
      entry_strategy_(property::EntryStrategy::helix(3.0)),
      execution_(lib_polygon::Execution::serial()) {}

std::shared_ptr<Project> Project::create(std::string name, std::string material, Vec3 stock,
                                         Machine machine) {
    auto root = operation::OperationGroup::with_id(Uuid::new_v4(), "Root", false, false);
    std::shared_ptr<Project> project(
        new Project(std::move(name), std::move(material), stock, std::move(machine)));
    project->root_ = root;
    project->generation_ = generation::GenerationState::create(project->events_, project);
    root->set_project(project);
    // Every change of the tree reaches Root as "children"; attaching a
    // subtree to a project ("project") changes nothing the toolpaths use.
    std::shared_ptr<generation::GenerationState> state = project->generation_;
    root->core().events().add_listener(std::nullopt,
                                       [state](const property::PropertyChangeEvent& event) {
                                           if (event.name != "project") {
                                               generation::schedule_generation(state, true);
                                           }
                                       });
    return project;
}

Project::~Project() {
    if (generation_) {
        generation_->cancel_flag().store(true);
        generation::GenerationQueue::instance().remove_jobs_of(*generation_);
    }
}

void Project::schedule() {
    const std::shared_ptr<generation::GenerationState> state = generation_;
    generation::schedule_generation(state, true);
}

void Project::request_generation() {
    schedule();
}

// ---- presets ----

std::vector<tool::SharedToolPreset> Project::tool_preset_snapshot() const {
    std::lock_guard lock(mutex_);
    return presets_;
}

void Project::add_tool_preset(tool::SharedToolPreset preset) {
    if (!preset) {
        return;
    }
    std::lock_guard lock(mutex_);
    presets_.push_back(std::move(preset));
}

tool::SharedToolPreset Project::find_tool_preset(const Uuid& id) const {
    std::lock_guard lock(mutex_);
    for (const auto& p : presets_) {
        if (p->id() == id) {
            return p;
        }
    }
    return nullptr;
}

// ---- readers ----

#define PROJECT_READER(type, name, field) \
    type Project::name() const {          \
        std::lock_guard lock(mutex_);     \
        return field;                     \
    }

PROJECT_READER(std::string, name, name_)
PROJECT_READER(std::string, material, material_)
PROJECT_READER(Vec3, stock, stock_)
PROJECT_READER(double, stock_thickness, stock_.z)
PROJECT_READER(Xy, stock_offset, stock_offset_)
PROJECT_READER(SharedMachine, machine, machine_)
PROJECT_READER(double, safe_z, safe_z_)
PROJECT_READER(double, clearance, clearance_)
PROJECT_READER(std::optional<std::string>, notes, notes_)
PROJECT_READER(bool, skim_lifts, skim_lifts_)
PROJECT_READER(ZDatum, z_datum, z_datum_)
PROJECT_READER(Xy, xy_zero, xy_zero_)
PROJECT_READER(std::optional<WorkOffset>, work_offset, work_offset_)
PROJECT_READER(std::optional<WorkOffset>, back_work_offset, back_work_offset_)
PROJECT_READER(std::optional<Xy>, machine_position, machine_position_)
PROJECT_READER(std::optional<Xy>, back_machine_position, back_machine_position_)
PROJECT_READER(std::optional<TwoSided>, two_sided, two_sided_)
PROJECT_READER(std::vector<Fixture>, fixtures, fixtures_)
PROJECT_READER(std::optional<Uuid>, located_by, located_by_)
PROJECT_READER(std::optional<property::EntryStrategy>, entry_strategy, entry_strategy_)
PROJECT_READER(OptimizationConfig, optimization, optimization_.value_or(OptimizationConfig{}))
PROJECT_READER(bool, has_optimization, optimization_.has_value())
PROJECT_READER(std::vector<part::SharedPart>, parts, parts_)
PROJECT_READER(std::vector<KeepOut>, keep_outs, keep_outs_)
PROJECT_READER(std::vector<WasteArea>, waste_areas, waste_areas_)
PROJECT_READER(lib_polygon::Execution, execution, execution_)

#undef PROJECT_READER

// ---- setters ----

void Project::set_notes(std::optional<std::string> notes) {
    std::optional<std::string> old = property::exchange_locked(mutex_, notes_, notes);
    events_->fire_text_change("notes", std::move(old), std::move(notes));
}

void Project::set_skim_lifts(bool on) {
    bool old = property::exchange_locked(mutex_, skim_lifts_, on);
    events_->fire_bool_change("skimLifts", old, on);
    schedule();
}

void Project::set_z_datum(ZDatum datum) {
    ZDatum old = property::exchange_locked(mutex_, z_datum_, datum);
    if (old != datum) {
        fire_optional<ZDatum>(*events_, "zDatum", old, datum);
    }
}

void Project::set_xy_zero(double x, double y) {
    const Xy now{x, y};
    Xy old = property::exchange_locked(mutex_, xy_zero_, now);
    if (xy_differs(old, now)) {
        fire_optional<Xy>(*events_, "xyZero", old, now);
    }
    schedule();
}

void Project::set_work_offset(std::optional<WorkOffset> offset) {
    std::optional<WorkOffset> old = property::exchange_locked(mutex_, work_offset_, offset);
    if (old != offset) {
        fire_optional(*events_, "workOffset", old, offset);
    }
}

void Project::set_back_work_offset(std::optional<WorkOffset> offset) {
    std::optional<WorkOffset> old = property::exchange_locked(mutex_, back_work_offset_, offset);
    if (old != offset) {
        fire_optional(*events_, "backWorkOffset", old, offset);
    }
}

void Project::set_machine_position(std::optional<Xy> position) {
    std::optional<Xy> old = property::exchange_locked(mutex_, machine_position_, position);
    if (optional_xy_differs(old, position)) {
        fire_optional(*events_, "machinePosition", old, position);
    }
    schedule();
}

void Project::set_back_machine_position(std::optional<Xy> position) {
    std::optional<Xy> old = property::exchange_locked(mutex_, back_machine_position_, position);
    if (optional_xy_differs(old, position)) {
        fire_optional(*events_, "backMachinePosition", old, position);
    }
    schedule();
}

void Project::set_safe_z(double value) {
    double old = property::exchange_locked(mutex_, safe_z_, value);
    events_->fire_f64_change("safeZ", old, value);
    schedule();
}

void Project::set_clearance(double value) {
    double old = property::exchange_locked(mutex_, clearance_, value);
    events_->fire_f64_change("clearance", old, value);
    schedule();
}

void Project::set_entry_strategy(property::EntryStrategy entry) {
    std::optional<property::EntryStrategy> old =
        property::exchange_locked(mutex_, entry_strategy_, entry);
    // Equal kinds differ only by an angle, and only Ramp, Slot and Helix carry one.
    if (old != entry) {
        fire_optional<property::EntryStrategy>(*events_, "entryStrategy", old, entry);
    }
    schedule();
}

void Project::set_optimization(OptimizationConfig config) {
    {
        std::lock_guard lock(mutex_);
        optimization_ = config;
    }
    schedule();
}

void Project::set_two_sided(std::optional<TwoSided> two_sided) {
    std::lock_guard lock(mutex_);
    two_sided_ = std::move(two_sided);
}

void Project::set_fixtures(std::vector<Fixture> fixtures) {
    std::vector<Fixture> old = property::exchange_locked(mutex_, fixtures_, std::move(fixtures));
}

void Project::set_keep_outs(std::vector<KeepOut> keep_outs) {
    std::vector<KeepOut> old = property::exchange_locked(mutex_, keep_outs_, std::move(keep_outs));
}

void Project::set_waste_areas(std::vector<WasteArea> areas) {
    std::vector<WasteArea> old = property::exchange_locked(mutex_, waste_areas_, std::move(areas));
}

void Project::set_located_by(std::optional<Uuid> id) {
    std::optional<Uuid> old = property::exchange_locked(mutex_, located_by_, id);
    events_->fire_uuid_change("locatedBy", old, id);
    schedule();
}

void Project::set_execution(lib_polygon::Execution execution) {
    std::lock_guard lock(mutex_);
    execution_ = execution;
}

void Project::set_auto_generate_toolpaths(bool on) {
    generation_->set_auto_generate(on);
}

void Project::add_part(part::SharedPart part) {
    if (!part) {
        return;
    }
    std::lock_guard lock(mutex_);
    parts_.push_back(std::move(part));
}

void Project::remove_part(const part::Part& part) {
    const Uuid id = part.id();
    std::vector<part::SharedPart> removed;
    {
        std::lock_guard lock(mutex_);
        auto keep = std::stable_partition(parts_.begin(), parts_.end(),
                                          [&](const part::SharedPart& p) { return p->id() != id; });
        removed.assign(std::make_move_iterator(keep), std::make_move_iterator(parts_.end()));
        parts_.erase(keep, parts_.end());
    }
}

// ---- side groups ----

std::shared_ptr<operation::OperationGroup> side_group(const Project& project,
                                                      operation::Side side) {
    for (const auto& child : project.root_group()->children()) {
        auto* group = child->as_group();
        if (group != nullptr && group->side() == side) {
            return std::static_pointer_cast<operation::OperationGroup>(child);
        }
    }
    return nullptr;
}

std::shared_ptr<operation::OperationGroup> ensure_side_group(const Project& project,
                                                             operation::Side side) {
    if (auto existing = side_group(project, side)) {
        return existing;
    }
    auto group = operation::OperationGroup::with_id(
        Uuid::new_v4(), side == operation::Side::Top ? "Top" : "Bottom", true, false);
    group->set_side(side);
    // A new group below Root can never close a cycle.
    const auto added = project.root_group()->add_child(group);
    assert(added.has_value());
    (void)added;
    return group;
}

CamResult<void> Project::check_can_be_one_sided() const {
    const auto bottom = side_group(*this, operation::Side::Bottom);
    if (bottom && bottom->child_count() > 0) {
        return std::unexpected(CamError::invalid_state(
            "Move or delete the operations in Bottom before making the project one-sided"));
    }
    return {};
}

persistence::SharedFileBinding Project::file_binding() const {
    std::lock_guard lock(binding_mutex_);
    return file_binding_;
}

void Project::set_file_binding(persistence::SharedFileBinding binding) {
    std::lock_guard lock(binding_mutex_);
    file_binding_ = std::move(binding);
}

}  // namespace rid_uri::project
