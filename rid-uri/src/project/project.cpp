/*
 * Holds the state of one project and requests new toolpaths when something they depend on changes.
 * A typical setter swaps its value under the state lock, then fires a property event and schedules
 * generation once the lock is free, so that listeners can read the project again. The tool list
 * and the file binding have locks of their own. Adoption maps incoming tools and presets onto
 * those already held, and replacing keep-outs or waste areas proceeds entry by entry with a
 * notification per step. Path lookups go through an index that is built on demand and dropped when
 * the part list changes.
 */
#include "rid_uri/project/project.hpp"

#include <algorithm>
#include <bit>
#include <cassert>
#include <cmath>
#include <numbers>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "lib_base/number_text.hpp"
#include "rid_uri/generation/generation_state.hpp"
#include "rid_uri/generation/scheduler.hpp"
#include "rid_uri/operation/laser/fill_rows.hpp"
#include "rid_uri/project/keep_out_obstacles.hpp"
#include "rid_uri/project/waste_region.hpp"
#include "rid_uri/toolpath/plan/arc_fit.hpp"

namespace rid_uri::project {

std::string_view to_string(WasteSide side) {
    return side == WasteSide::Inside ? "INSIDE" : "OUTSIDE";
}

// Compares with the words of to_string, so writing and reading cannot drift apart. The match is
// exact: "inside" in lower case gives nothing.
std::optional<WasteSide> parse_waste_side(std::string_view word) {
    for (const WasteSide side : {WasteSide::Inside, WasteSide::Outside}) {
        if (to_string(side) == word) {
            return side;
        }
    }
    return std::nullopt;
}

// Judges the arguments alone. Whether a region can be built from the paths is tested later, in
// Project::replace_waste_areas.
CamResult<WasteArea> WasteArea::create(std::vector<Uuid> path_ids, double end_depth,
                                       WasteSide side) {
    if (path_ids.empty()) {
        return std::unexpected(CamError::invalid_argument("A waste area needs at least one path"));
    }
    // Tests for the good case, because a comparison with NaN is false and so falls through to the
    // error at the end. A depth of -2.5 passes, 0.0 does not.
    if (end_depth < 0.0) {
        if (side == WasteSide::Outside && path_ids.size() != 1) {
            return std::unexpected(
                CamError::invalid_argument("Only one path's outside can be waste"));
        }
        return WasteArea{std::move(path_ids), end_depth, side};
    }
    // 0 or above, or not a number.
    return std::unexpected(
        CamError::invalid_argument("A waste area's depth must be below the stock top, got " +
                                   lib_base::format_plain(end_depth)));
}
namespace {

using property::PropertyChangeEvent;
using property::SharedValue;

// Fires `name` with the optional old and new values wrapped as T.
template <typename T>
void fire_optional(const property::PropertyChangeSupport& events, const char* name,
                   const std::optional<T>& old_value, const std::optional<T>& new_value) {
    // A missing value leaves its side of the event unset, which is how a listener sees that a
    // setting was cleared or had not been set before.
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
    // 0.0 and -0.0 count as equal here, unlike in same_number.
    return !(a.x == b.x) || !(a.y == b.y);
}

bool optional_xy_differs(const std::optional<Xy>& a, const std::optional<Xy>& b) {
    if (a.has_value() != b.has_value()) {
        return true;
    }
    // Both are present or both empty by now; two empty ones do not differ.
    return a && xy_differs(*a, *b);
}

// The same bits, or both NaN.
bool same_number(double a, double b) {
    // Comparing bits sets 0.0 and -0.0 apart. The second test is needed because two NaNs may have
    // different bits.
    return std::bit_cast<uint64_t>(a) == std::bit_cast<uint64_t>(b) ||
           (std::isnan(a) && std::isnan(b));
}

}  // namespace

// ---- tool list ----

std::vector<tool::SharedTool> ToolList::snapshot() const {
    // Copies the pointers, not the tools: the caller can walk the result without the lock while
    // the list changes, but a change to a tool shows through both.
    std::lock_guard lock(mutex_);
    return tools_;
}

// A null tool is ignored, which lets the other methods dereference the entries unchecked. Ids are
// not compared, so the list can hold two tools with one id.
void ToolList::add(tool::SharedTool tool) {
    if (!tool) {
        return;
    }
    std::lock_guard lock(mutex_);
    tools_.push_back(std::move(tool));
}

tool::SharedTool ToolList::remove(const Uuid& id) {
    std::lock_guard lock(mutex_);
    tool::SharedTool removed;
    // Erases the tools with this id and hands back the first of them, or null when there was none.
    std::erase_if(tools_, [&](const tool::SharedTool& t) {
        if (t->id() != id) {
            return false;
        }
        if (!removed) {
            removed = t;
        }
        return true;
    });
    return removed;
}

// A tool's own id wins over an origin id, wherever the tools stand. If tool 0 lists X as an origin
// and tool 3 has the id X, a search for X returns tool 3. The second pass lets references to a
// tool that was merged away by adopt_all still find the tool that took its place.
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

// Finishes in steps what the constructor cannot do: the generation state and Root need a pointer
// to the project, and a shared one exists only after construction. The state must be in place
// before the listener is added, since the listener captures it.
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
    // Captures the generation state and not the project. The project owns Root, so a shared
    // pointer to the project in Root's listener would form a cycle and keep both alive.
    root->core().events().add_listener(std::nullopt,
                                       [state](const property::PropertyChangeEvent& event) {
                                           if (event.name != "project") {
                                               generation::schedule_generation(state, true);
                                           }
                                       });
    return project;
}

Project::~Project() {
    // The state is null if create failed before setting it. The cancel flag goes up before the
    // queue is cleared, so a job taken from the queue in between already finds it set.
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

namespace {

// A hash of everything Tool::same_geometry compares, so that tools of one
// definition share a bucket.
uint64_t geometry_hash(const tool::Tool& t) {
    // Must stay in step with Tool::same_geometry. A field hashed here but not compared there would
    // put equal tools into different buckets, and adoption would miss the match; a field compared
    // but not hashed merely makes buckets larger.
    const auto bits = [](double v) { return std::bit_cast<uint64_t>(v); };
    uint64_t h = static_cast<uint64_t>(t.kind_id()) * 0x9E3779B97F4A7C15ull;
    for (const uint64_t part :
         {bits(t.diameter_at(t.cutting_height())), bits(t.cutting_height()),
          bits(t.overall_height()), bits(t.shank_width()), static_cast<uint64_t>(t.flutes()),
          bits(t.ball_radius()), bits(t.tip_diameter()), bits(t.angle())}) {
        // Each part is mixed into the result so far, so the order counts: a diameter of 6 with a
        // height of 20 normally hashes differently from 20 with 6. Collisions do no harm, as
        // AdoptionIndex::find compares the tools afterwards.
        h = (h ^ part) * 0x100000001B3ull;
        h ^= h >> 29;
    }
    return h;
}

// The lookups of one adoption run over a tool list, kept up to date as the
// run adds tools and origin ids, so that adopting n tools costs O(n)
// instead of one list scan per rule and tool.
class AdoptionIndex {
  public:
    explicit AdoptionIndex(std::vector<tool::SharedTool>& tools) : tools_(tools) {
        // Ascending order matters: the maps keep the first index they are given for an id.
        for (size_t i = 0; i < tools_.size(); ++i) {
            enter(i);
        }
    }

    // Steps 1 to 3 of adoption: the index of the tool that stands for `t`.
    std::optional<size_t> find(const tool::Tool& t) const {
        // The same id alone is not enough. If the geometry differs, the search goes on with the
        // origins and then the shape.
        const std::optional<size_t> same_id = first(by_id_, t.id());
        if (same_id && tools_[*same_id]->same_geometry(t)) {
            return same_id;
        }
        // By origin: the first tool G that lists t's id (when no tool has
        // it), or, for each origin o of t, the tool whose id is o or else the
        // first that lists o.
        std::optional<size_t> best;
        // Keeps the lowest index, so the result does not depend on the order of the origin ids:
        // candidates 5 and 2 give 2.
        const auto consider = [&](std::optional<size_t> index) {
            if (index && (!best || *index < *best)) {
                best = index;
            }
        };
        if (!same_id) {
            consider(first(listing_, t.id()));
        }
        for (const Uuid& o : t.origin_ids()) {
            const std::optional<size_t> holder = first(by_id_, o);
            // For one origin the tool that has it as its id comes before a tool that merely lists
            // it, even one with a lower index.
            consider(holder ? holder : first(listing_, o));
        }
        // A shared origin decides without a look at the geometry; the shape is consulted when no
        // origin matches.
        if (best) {
            return best;
        }
        const auto bucket = by_geometry_.find(geometry_hash(t));
        if (bucket != by_geometry_.end()) {
            // Equal hashes do not prove equal tools, hence the full comparison. Indexes were added
            // in ascending order, so the first matching tool is returned.
            for (const size_t i : bucket->second) {
                if (t.same_geometry(*tools_[i])) {
                    return i;
                }
            }
        }
        return std::nullopt;
    }

    bool has_id(const Uuid& id) const { return by_id_.contains(id); }

    void add_origin(size_t index, const Uuid& id) {
        // Tool and map are updated together, so that a later tool of the same run can already be
        // matched through this id.
        tools_[index]->add_origin_id(id);
        note_listing(id, index);
    }

    // Appends the tool, giving it a number no other tool has when its own is
    // unset or taken.
    void append(tool::SharedTool t) {
        const int32_t number = t->tool_number();
        // Continues after the largest number instead of filling gaps: with 1, 2 and 7 in use, a
        // new tool numbered 2 becomes 8. In an empty list an unset number becomes 1.
        if (number <= 0 || numbers_.contains(number)) {
            const int32_t largest = std::max(largest_, number);
            // The test keeps largest + 1 from overflowing, which is undefined for signed integers.
            // The number has to be set before enter records it.
            t->set_tool_number(largest == INT32_MAX ? largest : largest + 1);
        }
        tools_.push_back(std::move(t));
        enter(tools_.size() - 1);
    }

  private:
    static std::optional<size_t> first(const std::unordered_map<Uuid, size_t>& map,
                                       const Uuid& id) {
        const auto found = map.find(id);
        return found == map.end() ? std::nullopt : std::optional<size_t>(found->second);
    }

    void note_listing(const Uuid& id, size_t index) {
        const auto [entry, inserted] = listing_.try_emplace(id, index);
        // add_origin can name a tool that stands before the one recorded: with 4 on record, a call
        // with 1 changes the entry to 1. Without this the entry would no longer be the first tool
        // that lists the id.
        if (!inserted && index < entry->second) {
            entry->second = index;
        }
    }

    void enter(size_t index) {
        const tool::Tool& t = *tools_[index];
        // try_emplace leaves an existing entry alone, so of two tools with one id the earlier
        // stays the holder.
        by_id_.try_emplace(t.id(), index);
        for (const Uuid& o : t.origin_ids()) {
            note_listing(o, index);
        }
        by_geometry_[geometry_hash(t)].push_back(index);
        numbers_.insert(t.tool_number());
        largest_ = std::max(largest_, t.tool_number());
    }

    // Refers to the vector that ToolList::mutex_ guards, so an index must not outlive the hold of
    // that lock. Positions stay valid because a run appends tools and does not erase or move them.
    std::vector<tool::SharedTool>& tools_;
    std::unordered_map<Uuid, size_t> by_id_;    // first tool of each id
    std::unordered_map<Uuid, size_t> listing_;  // first tool listing each origin id
    std::unordered_map<uint64_t, std::vector<size_t>> by_geometry_;
    std::unordered_set<int32_t> numbers_;
    int32_t largest_ = 0;
};

}  // namespace

// Gives one result per input tool, in input order; the flag is true for a tool that was added. One
// hold of the lock covers the whole run, as a change from another thread would make the index
// wrong. The inputs must not be null, which adopt_tools checks beforehand.
std::vector<std::pair<tool::SharedTool, bool>> ToolList::adopt_all(
    std::vector<tool::SharedTool> tools) {
    std::vector<std::pair<tool::SharedTool, bool>> results;
    std::lock_guard lock(mutex_);
    AdoptionIndex index(tools_);
    for (tool::SharedTool& t : tools) {
        if (const std::optional<size_t> found = index.find(*t)) {
            // The tool found takes on the newcomer's id as an origin, so ToolList::find resolves
            // references to it. This is left out when a tool in the list already has that id,
            // because a lookup by id would reach that tool first.
            if (tools_[*found]->id() != t->id() && !index.has_id(t->id())) {
                index.add_origin(*found, t->id());
            }
            results.emplace_back(tools_[*found], false);
            continue;
        }
        tool::SharedTool added = t;
        // Here the id is in use by a tool of other geometry. A duplicate is added instead, and it
        // lists the old id as an origin.
        if (index.has_id(t->id())) {
            added = t->duplicate();
            added->add_origin_id(t->id());
        }
        index.append(added);
        results.emplace_back(std::move(added), true);
    }
    return results;
}

CamResult<tool::SharedTool> Project::adopt_tool(const WeakProject& project, tool::SharedTool tool) {
    auto adopted = adopt_tools(project, {std::move(tool)});
    if (!adopted) {
        return std::unexpected(std::move(adopted.error()));
    }
    // There is exactly one result, since adopt_all answers each tool it is given.
    return std::move(adopted->front());
}

CamResult<std::vector<tool::SharedTool>> Project::adopt_tools(const WeakProject& project,
                                                              std::vector<tool::SharedTool> tools) {
    // Checked before the list is touched, so one null tool refuses the whole batch and nothing is
    // adopted.
    if (std::any_of(tools.begin(), tools.end(), [](const auto& t) { return !t; })) {
        return std::unexpected(CamError::invalid_argument("No tool to adopt"));
    }
    std::vector<tool::SharedTool> results;
    bool added_any = false;
    // The list is reached through the handle and not through the project. Tools are therefore
    // adopted even when the project is gone, and just the generation request is dropped.
    for (auto& [result, added] : project.tools->adopt_all(std::move(tools))) {
        results.push_back(std::move(result));
        added_any = added_any || added;
    }
    // Requested after the list's lock is released.
    if (added_any) {
        if (const auto alive = project.upgrade()) {
            alive->request_generation();
        }
    }
    return results;
}

CamResult<tool::SharedToolPreset> Project::adopt_tool_preset(const WeakProject& project,
                                                             tool::SharedToolPreset preset) {
    auto adopted = adopt_tool_presets(project, {std::move(preset)});
    if (!adopted) {
        return std::unexpected(std::move(adopted.error()));
    }
    return std::move(adopted->front());
}

CamResult<std::vector<tool::SharedToolPreset>> Project::adopt_tool_presets(
    const WeakProject& project, std::vector<tool::SharedToolPreset> presets) {
    if (std::any_of(presets.begin(), presets.end(), [](const auto& p) { return !p; })) {
        return std::unexpected(CamError::invalid_argument("No tool preset to adopt"));
    }
    const std::shared_ptr<Project> alive = project.upgrade();
    // Without a project there is no list to match against, so the presets go back unchanged.
    if (!alive) {
        return presets;
    }
    std::vector<tool::SharedTool> tools;
    for (const auto& preset : presets) {
        if (preset->tool()) {
            tools.push_back(preset->tool());
        }
    }
    // Tools go in before the presets that use them. This also happens before the state lock is
    // taken, because adopt_tools can request a generation run.
    if (!tools.empty()) {
        // Every tool is present, so the adoption cannot be refused.
        auto adopted = adopt_tools(project, std::move(tools));
        assert(adopted.has_value());
    }
    std::vector<tool::SharedToolPreset> results;
    bool added = false;
    {
        std::lock_guard lock(alive->mutex_);
        // Maps each id to the preset that represents it, the first one if the list holds several.
        std::unordered_map<Uuid, tool::SharedToolPreset> held;
        for (const auto& p : alive->presets_) {
            held.try_emplace(p->id(), p);
        }
        for (auto& preset : presets) {
            // A preset whose id is known is replaced in the results by the one held. This works
            // within a batch too: of two new presets with one id the first is stored and returned
            // twice.
            const auto [entry, inserted] = held.try_emplace(preset->id(), preset);
            if (inserted) {
                alive->presets_.push_back(preset);
                added = true;
            }
            results.push_back(entry->second);
        }
    }
    if (added) {
        alive->schedule();
    }
    return results;
}

// ---- presets ----

std::vector<tool::SharedToolPreset> Project::tool_preset_snapshot() const {
    std::lock_guard lock(mutex_);
    return presets_;
}

// A plain append: it compares no ids and requests no generation, both of which adopt_tool_presets
// does.
void Project::add_tool_preset(tool::SharedToolPreset preset) {
    if (!preset) {
        return;
    }
    std::lock_guard lock(mutex_);
    presets_.push_back(std::move(preset));
}

tool::SharedToolPreset Project::remove_tool_preset(const Uuid& id) {
    tool::SharedToolPreset removed;
    {
        std::lock_guard lock(mutex_);
        std::erase_if(presets_, [&](const tool::SharedToolPreset& p) {
            if (p->id() != id) {
                return false;
            }
            if (!removed) {
                removed = p;
            }
            return true;
        });
    }
    // Scheduled after the state lock is released.
    if (removed) {
        schedule();
    }
    return removed;
}

// The tool list locks itself, so the state lock is not needed. An unknown id returns null and
// requests nothing.
tool::SharedTool Project::remove_tool(const Uuid& id) {
    tool::SharedTool removed = tools_->remove(id);
    if (removed) {
        request_generation();
    }
    return removed;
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

// Each reader copies its field under the lock, so the caller gets a value that later changes do
// not touch. Two readers called in a row may see different states; code that needs fields which
// belong together must read them in one hold, as stock_frame does. optimization() falls back to
// default settings, and has_optimization() tells whether some were set.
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

std::optional<operation::PinPair> Project::pin_pair() const {
    // Read once, so both pins and the hole diameter come from the same setup even if another
    // thread replaces it meanwhile.
    const std::optional<TwoSided> setup = two_sided();
    if (!setup) {
        return std::nullopt;
    }
    operation::PinPair pair;
    for (size_t i = 0; i < pair.pins.size(); ++i) {
        pair.pins[i] = {setup->pins[i].x, setup->pins[i].y};
    }
    pair.hole_diameter = setup->hole_diameter;
    return pair;
}

std::optional<toolpath::plan::Collet> Project::collet() const {
    // Holding the shared pointer keeps this machine alive and unchanged for the call, even if
    // set_machine installs another one.
    const SharedMachine m = machine();
    return m ? m->collet : std::nullopt;
}

operation::LaserMotion Project::laser_motion() const {
    const SharedMachine m = machine();
    if (!m) {
        return {};
    }
    return {m->x_acceleration, m->y_acceleration, m->laser_scan_offset_mm};
}

operation::StockFrame Project::stock_frame() const {
    // One hold for all three fields, so the size, the offset and the zero point belong to the same
    // moment.
    std::lock_guard lock(mutex_);
    return {{stock_.x, stock_.y}, {stock_offset_.x, stock_offset_.y}, {xy_zero_.x, xy_zero_.y}};
}

toolpath::plan::ArcFitSettings Project::arc_fit_settings() const {
    const OptimizationConfig config = optimization();
    toolpath::plan::ArcFitSettings settings;
    settings.xy_tolerance = config.arc_fit_xy_tolerance;
    settings.z_tolerance = config.arc_fit_z_tolerance;
    settings.min_arc_length = config.arc_fit_min_arc_length;
    // The setting is in degrees and the arc fit takes radians: 90 becomes about 1.571.
    settings.min_arc_angle = config.arc_fit_min_arc_angle * std::numbers::pi / 180.0;
    return settings;
}

toolpath::plan::CutterCompensation Project::cutter_compensation() const {
    const SharedMachine m = machine();
    // GRBL has no cutter compensation; an unknown dialect is not trusted with it.
    if (!m || !m->gcode_dialect || *m->gcode_dialect == GcodeDialect::Grbl) {
        return toolpath::plan::CutterCompensation::Off;
    }
    return m->cutter_comp;
}

// Looks up the project's own tool first, by id or by origin, so a tool that was merged on adoption
// gets the number of the tool that replaced it. With a tool table the number is the pocket, except
// for lasers, which keep their own. The result is 0 for a tool the project does not know or the
// table has no pocket for.
int32_t Project::tool_number(const tool::Tool& tool) const {
    const SharedMachine m = machine();
    const tool::SharedTool own = find_tool(tool.id());
    if (!own) {
        return 0;
    }
    if (m && m->tool_table && own->tool_class() != tool::ToolClass::Laser) {
        return m->tool_table->pocket_of(*own).value_or(0);
    }
    return own->tool_number();
}

// ---- setters ----

void Project::set_notes(std::optional<std::string> notes) {
    // The new value is stored by copy because the event needs it too. The exchange hands back the
    // old value, so the event is fired after the locked step, when listeners can call the readers.
    std::optional<std::string> old = property::exchange_locked(mutex_, notes_, notes);
    events_->fire_text_change("notes", std::move(old), std::move(notes));
}

void Project::set_skim_lifts(bool on) {
    bool old = property::exchange_locked(mutex_, skim_lifts_, on);
    events_->fire_bool_change("skimLifts", old, on);
    schedule();
}

// Announces a real change but requests no generation, like the two work offset setters.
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
    // Outside the test above: setting the same zero point again fires no event but still requests
    // generation.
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
    // Going from no position to one, or back, counts as a change, as does a move on either axis.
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

// No event is fired for these settings. The inner block ends the hold of the lock before schedule
// runs.
void Project::set_optimization(OptimizationConfig config) {
    {
        std::lock_guard lock(mutex_);
        optimization_ = config;
    }
    schedule();
}

void Project::set_material(std::string material) {
    std::string old = property::exchange_locked(mutex_, material_, material);
    events_->fire_text_change("material", std::move(old), std::move(material));
}

void Project::set_name(std::string name) {
    std::string old = property::exchange_locked(mutex_, name_, name);
    events_->fire_text_change("name", std::move(old), std::move(name));
}

void Project::set_stock(Vec3 stock) {
    const Vec3 old = property::exchange_locked(mutex_, stock_, stock);
    // Compared by same_number, so setting a NaN size again is not reported as a change, while
    // going from 0.0 to -0.0 is.
    if (!same_number(old.x, stock.x) || !same_number(old.y, stock.y) ||
        !same_number(old.z, stock.z)) {
        fire_optional<Vec3>(*events_, "stock", old, stock);
    }
    schedule();
}

// Returns the former setup and fires no event, which leaves it to the caller to compare and
// announce.
std::optional<TwoSided> Project::set_two_sided(std::optional<TwoSided> two_sided) {
    return property::exchange_locked(mutex_, two_sided_, std::move(two_sided));
}

void Project::set_fixtures(std::vector<Fixture> fixtures) {
    // The former list is received in a local variable, so its entries are destroyed after the swap
    // and not under the lock.
    std::vector<Fixture> old = property::exchange_locked(mutex_, fixtures_, std::move(fixtures));
}

void Project::set_keep_outs(std::vector<KeepOut> keep_outs) {
    // Stores the list silently; replace_keep_outs is the route that checks outlines and notifies.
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

void Project::set_machine(Machine machine) {
    // The new machine is built before the exchange begins, so the lock covers no more than a swap
    // of pointers.
    SharedMachine old = property::exchange_locked(
        mutex_, machine_, std::make_shared<const Machine>(std::move(machine)));
    const std::optional<Uuid> old_id = old ? std::optional<Uuid>(old->id) : std::nullopt;
    // Lets go of the old machine before listeners run. Its id was copied out above for the event.
    old.reset();
    // The new id read back in a second short hold of the lock.
    const SharedMachine now = this->machine();
    events_->fire_uuid_change("machine", old_id, now->id);
    schedule();
}

// Removes the present keep-outs one by one, then adds the new ones one by one, and notifies after
// each step. A keep-out without a valid outline ends the call with an error; by then the old ones
// are gone and those before it in the list are in place.
CamResult<void> Project::replace_keep_outs(const std::vector<KeepOut>& keep_outs) {
    // Walks a copy of the list, as the loop body erases from the original.
    for (const KeepOut& current : this->keep_outs()) {
        std::vector<KeepOut> old;
        bool removed = false;
        {
            std::lock_guard lock(mutex_);
            // Searched again by id, since another thread may have changed the list after the copy
            // was made. One that has vanished is passed over without an event.
            const auto found = std::find_if(keep_outs_.begin(), keep_outs_.end(),
                                            [&](const KeepOut& k) { return k.id == current.id; });
            if (found != keep_outs_.end()) {
                old = keep_outs_;
                keep_outs_.erase(found);
                removed = true;
            }
        }
        if (removed) {
            notify_keep_outs_changed(std::move(old));
        }
    }
    for (const KeepOut& keep_out : keep_outs) {
        // Built only to be checked; never under the lock.
        if (auto outline = keep_out_polygon(*this, keep_out); !outline) {
            return std::unexpected(std::move(outline.error()));
        }
        std::vector<KeepOut> old;
        {
            std::lock_guard lock(mutex_);
            old = keep_outs_;
            // An id that is already present is overwritten in place, so of two new keep-outs with
            // one id the later wins at the position of the earlier.
            const auto found = std::find_if(keep_outs_.begin(), keep_outs_.end(),
                                            [&](const KeepOut& k) { return k.id == keep_out.id; });
            if (found != keep_outs_.end()) {
                *found = keep_out;
            } else {
                keep_outs_.push_back(keep_out);
            }
        }
        notify_keep_outs_changed(std::move(old));
    }
    return {};
}

// Reads the present list itself, so it must be called without the state lock. Equal lists fire no
// event, but generation is still requested.
void Project::notify_keep_outs_changed(std::vector<KeepOut> old) {
    std::vector<KeepOut> now = keep_outs();
    if (old != now) {
        fire_optional<std::vector<KeepOut>>(*events_, "keepOuts", std::move(old), std::move(now));
    }
    schedule();
}

// Takes both lists from the caller, so the event shows exactly one step even if the project has
// moved on. It does not request generation; that is up to the caller.
void notify_waste_areas_changed(const property::PropertyChangeSupport& events,
                                const std::vector<WasteArea>& old,
                                const std::vector<WasteArea>& now) {
    if (old != now) {
        fire_optional<std::vector<WasteArea>>(events, "wasteAreas", old, now);
    }
}

namespace {

// The first path of the project, other than the area's own, with a point
// outside the region of the area's path: a point is inside when it lies in
// the region's box and its winding number there is not zero.
CamResult<void> check_outside_area_holds_every_path(const Project& project, const WasteArea& area) {
    // Asks for the inside region of the same path, to have a shape to test the other paths
    // against. An outside area from WasteArea::create has one path, so the resize leaves it as it
    // is.
    WasteArea inside = area;
    inside.side = WasteSide::Inside;
    inside.path_ids.resize(1);
    auto region = waste_region_polygons(project, inside, std::nullopt);
    if (!region) {
        return std::unexpected(std::move(region.error()));
    }
    const lib_polygon::BoundingBox& box = region->bounds();
    const auto inside_region = [&](double x, double y) {
        // The box is tested first, which spares the winding number for points far away. Points on
        // the edge of the box go on to the second test.
        return x >= box.min_x && x <= box.max_x && y >= box.min_y && y <= box.max_y &&
               region->winding_number(x, y) != 0;
    };
    for (const part::SharedPart& part : project.parts()) {
        for (const auto& [id, path] : part->paths()) {
            // The area's own path is the border itself and is not held against it.
            if (std::find(area.path_ids.begin(), area.path_ids.end(), id) != area.path_ids.end()) {
                continue;
            }
            const operation::PointOutline points = operation::path_outline_points(*path);
            // The outline is a flat list of x and y in turn: i = 0 reads entries 0 and 1, i = 2
            // reads 2 and 3. The bound keeps i + 1 within the list, also for an empty one.
            for (size_t i = 0; i + 1 < points.size(); i += 2) {
                if (!inside_region(points[i], points[i + 1])) {
                    return std::unexpected(CamError::invalid_argument(
                        "Path " + path->name().value_or("") +
                        " lies outside the selected path, so its outside cannot be waste"));
                }
            }
        }
    }
    return {};
}

}  // namespace

// Like replace_keep_outs, this goes step by step and not as one change. If an area is refused, the
// old areas are already gone and the ones accepted before it stay.
CamResult<void> Project::replace_waste_areas(const std::vector<WasteArea>& areas) {
    // Takes the first area off until the list is empty, with the lock released between passes:
    // three areas are announced as 3 to 2, 2 to 1 and 1 to 0. An area that another thread adds
    // meanwhile is removed as well.
    while (true) {
        std::vector<WasteArea> old;
        std::vector<WasteArea> now;
        {
            std::lock_guard lock(mutex_);
            if (waste_areas_.empty()) {
                break;
            }
            old = waste_areas_;
            waste_areas_.erase(waste_areas_.begin());
            now = waste_areas_;
        }
        notify_waste_areas_changed(*events_, old, now);
        schedule();
    }
    for (const WasteArea& area : areas) {
        // The region is built to see whether it can be, and then dropped. Both checks come before
        // the lock is taken, because the second reads the parts through a reader that takes it.
        if (auto region = waste_region_polygons(*this, area, std::nullopt); !region) {
            return std::unexpected(std::move(region.error()));
        }
        if (area.side == WasteSide::Outside) {
            if (auto held = check_outside_area_holds_every_path(*this, area); !held) {
                return held;
            }
        }
        std::vector<WasteArea> old;
        std::vector<WasteArea> now;
        {
            std::lock_guard lock(mutex_);
            // Old and new list are copied in the same hold as the change, so the event describes
            // this step and no other.
            old = waste_areas_;
            waste_areas_.push_back(area);
            now = waste_areas_;
        }
        notify_waste_areas_changed(*events_, old, now);
        schedule();
    }
    return {};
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
    const Uuid id = part->id();
    // Declared before the lock guard and therefore destroyed after it, so an old index is not torn
    // down under the lock.
    std::shared_ptr<const PathIndex> stale;
    std::lock_guard lock(mutex_);
    for (const part::SharedPart& held : parts_) {
        if (held->id() == id) {
            return;  // the new part is released after the lock
        }
    }
    parts_.push_back(std::move(part));
    // Tells a find_path call that is building an index right now that its part list is out of
    // date.
    ++parts_version_;
    stale = std::exchange(path_index_, nullptr);
}

void Project::remove_part(const part::Part& part) {
    // Copied first, as the argument may refer to a part that this call removes.
    const Uuid id = part.id();
    std::vector<part::SharedPart> removed;
    std::shared_ptr<const PathIndex> stale;
    {
        std::lock_guard lock(mutex_);
        // Keeps the order of the remaining parts. Unlike std::remove_if it leaves the sorted-out
        // ones intact at the end, from where they are moved into `removed` and so released after
        // the lock.
        auto keep = std::stable_partition(parts_.begin(), parts_.end(),
                                          [&](const part::SharedPart& p) { return p->id() != id; });
        removed.assign(std::make_move_iterator(keep), std::make_move_iterator(parts_.end()));
        parts_.erase(keep, parts_.end());
        // An unknown part changes nothing, so the index stays usable.
        if (!removed.empty()) {
            ++parts_version_;
            stale = std::exchange(path_index_, nullptr);
        }
    }
}

// Takes the index if there is one, and otherwise builds it from a copy of the part list. The
// version copied along with the list shows later whether the result is still current.
path::PathPtr Project::find_path(const Uuid& path_id) const {
    std::shared_ptr<const PathIndex> index;
    std::vector<part::SharedPart> parts;
    uint64_t version = 0;
    {
        std::lock_guard lock(mutex_);
        index = path_index_;
        if (!index) {
            parts = parts_;
            version = parts_version_;
        }
    }
    if (!index) {
        // Built without the lock (a layer builds its paths on first read);
        // kept only when the part list has not changed meanwhile.
        auto built = std::make_shared<PathIndex>();
        for (const part::SharedPart& part : parts) {
            for (const auto& [id, path] : part->paths()) {
                // emplace keeps the first entry, so a path id found in two parts belongs to the
                // earlier part.
                built->emplace(id, part);
            }
        }
        // This call uses its own index even if it is not stored below, so its answer fits the part
        // list it copied.
        index = built;
        std::lock_guard lock(mutex_);
        // Fails when a part came or went during the build, or when another thread stored its index
        // first.
        if (parts_version_ == version && !path_index_) {
            path_index_ = index;
        }
    }
    const auto it = index->find(path_id);
    // The index names the part, and the part is asked for the path at each lookup.
    return it == index->end() ? nullptr : it->second->path(path_id);
}

// ---- side groups ----

std::shared_ptr<operation::OperationGroup> side_group(const Project& project,
                                                      operation::Side side) {
    return project.root_group()->side_child(side);
}

// Returns the present group for the side, so repeated calls do not add a second one.
std::shared_ptr<operation::OperationGroup> ensure_side_group(const Project& project,
                                                             operation::Side side) {
    if (auto existing = side_group(project, side)) {
        return existing;
    }
    auto group = operation::OperationGroup::with_id(
        Uuid::new_v4(), side == operation::Side::Top ? "Top" : "Bottom", true, false);
    // Set before the group is added, so a listener on Root that is told of the new child already
    // finds its side.
    group->set_side(side);
    // A new group below Root can never close a cycle.
    const auto added = project.root_group()->add_child(group);
    assert(added.has_value());
    (void)added;
    return group;
}

CamResult<void> Project::add_operation(const operation::SharedNode& node) {
    // The two-sided flag is read under the state lock and the lock released
    // before any group is touched.
    std::shared_ptr<operation::OperationGroup> target = root_;
    // In a two-sided project an operation goes into Top, while a group that has a side itself goes
    // below Root, so Bottom does not end up inside Top. Without a Top group Root is the target as
    // well.
    if (is_two_sided()) {
        const auto* group = node->as_group();
        const bool side_group_node = group != nullptr && group->side().has_value();
        if (auto top = side_group(*this, operation::Side::Top); top && !side_group_node) {
            target = std::move(top);
        }
    }
    return target->add_child(node);
}

CamResult<void> Project::check_can_be_one_sided() const {
    const auto bottom = side_group(*this, operation::Side::Bottom);
    // An empty Bottom group is no obstacle, and neither is a missing one.
    if (bottom && bottom->child_count() > 0) {
        return std::unexpected(CamError::invalid_state(
            "Move or delete the operations in Bottom before making the project one-sided"));
    }
    return {};
}

persistence::SharedFileBinding Project::file_binding() const {
    // The binding has a mutex of its own, so reading it does not wait for work under the state
    // lock.
    std::lock_guard lock(binding_mutex_);
    return file_binding_;
}

void Project::set_file_binding(persistence::SharedFileBinding binding) {
    std::lock_guard lock(binding_mutex_);
    file_binding_ = std::move(binding);
}

// Compares and stores in one hold of the lock. The new binding goes in only if the present one is
// still what the caller expected; with separate calls to file_binding and set_file_binding, a
// binding set in between by another thread would be overwritten. On false nothing has changed.
bool Project::replace_file_binding(const persistence::SharedFileBinding& expected,
                                   persistence::SharedFileBinding binding) {
    std::lock_guard lock(binding_mutex_);
    if (file_binding_ != expected) {
        return false;
    }
    file_binding_ = std::move(binding);
    return true;
}

// Memberwise, defined here once rather than in every includer.
bool operator==(const WasteArea&, const WasteArea&) = default;

}  // namespace rid_uri::project
