/*
 * Creates operations from the selected paths and duplicates existing ones. Creation hops between
 * threads: add_operation_of_kind captures the selection, create_operation_from_selection works out
 * targets and names on a task thread, the preset picker opens through ui_executor, and its answer
 * starts another task that creates one operation per target. The last one created is then
 * selected, again through ui_executor. Requests and jobs move from step to step and hold the
 * session by shared pointer, while the shared creating flag keeps a second picker from opening.
 */
#include "velloran_ui_app/controllers/operations.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <utility>

#include "lib_base/log.hpp"
#include "lib_base/number_text.hpp"
#include "velloran_client/client_error.hpp"
#include "velloran_ui_app/controllers/attach.hpp"
#include "velloran_ui_app/controllers/session.hpp"
#include "velloran_ui_app/properties/helpers.hpp"
#include "velloran_ui_app/properties/write_task.hpp"
#include "velloran_ui_canvas/levels/drawing.hpp"

namespace velloran_ui_app::controllers::operations {
namespace {

using properties::run_on_task_thread;
using velloran_ui_session::handle::SessionHandle;
namespace rest = velloran_client::rest;

// A box is min x, min y, max x, max y, so {0, 0, 10, 4} has area 40.
double box_area(const Box& box) {
    return std::abs((box[2] - box[0]) * (box[3] - box[1]));
}

// Shows the text in the error box on the GUI thread.
void show_error_later(const SessionHandle& session,
                      const std::shared_ptr<services::dialogs::Dialogs>& dialogs,
                      std::string text) {
    if (!dialogs)
        return;
    // The lambda owns the text and shares the dialogs, since it can run after the caller has
    // returned.
    session.ui_executor([dialogs, text = std::move(text)] { dialogs->show_error(text); });
}

// Clears `creating` once: when the pick answers, or when its answer is
// released uncalled (the dialog destroyed, the window closing), so a lost
// answer never blocks every later "op:" action.
class CreatingFlag {
  public:
    explicit CreatingFlag(std::shared_ptr<std::atomic<bool>> flag) : flag_(std::move(flag)) {}
    // The moved-from object is left with a null flag_, so its destructor clears nothing and only
    // the newest owner can end the claim.
    CreatingFlag(CreatingFlag&& other) noexcept : flag_(std::move(other.flag_)) {}
    CreatingFlag(const CreatingFlag&) = delete;
    CreatingFlag& operator=(const CreatingFlag&) = delete;
    CreatingFlag& operator=(CreatingFlag&&) = delete;
    ~CreatingFlag() { clear(); }
    // Dropping the pointer makes later calls do nothing, so the destructor can't reset a flag that
    // another creation has claimed since.
    void clear() {
        if (flag_)
            flag_->store(false);
        flag_.reset();
    }

  private:
    std::shared_ptr<std::atomic<bool>> flag_;
};

// Carries one creation from the selection step through the picker to the task that creates the
// operations. It owns its data or shares it by pointer, because a step may have returned before
// the next one runs.
struct CreationJob {
    std::vector<OperationTarget> targets;
    // One per target.
    std::vector<std::string> names;
    records::OperationTypeDto type;
    std::string preset_id;
    OperationCommands commands;
    std::shared_ptr<SessionHandle> session;
};

// Runs through ui_executor once the last target has succeeded, so it uses selection, status and
// dialogs directly. Each of the three may be null, and its step is then left out.
void finish_operation_creation(const OperationCommands& commands,
                               const std::shared_ptr<SessionHandle>& session,
                               const std::string& last_id, const records::OperationTypeDto& type) {
    if (commands.selection)
        if (std::optional<selection::Selection> selected =
                selection::active_selection(*commands.selection))
            selected->select_operation(last_id);
    if (commands.status)
        services::status::show_status_message(*commands.status,
                                              "Created " + type.display_name + " operation");
    if ((type.type == "surface_roughing" || type.type == "surface_finish") && commands.dialogs) {
        std::shared_ptr<services::dialogs::Dialogs> dialogs = commands.dialogs;
        AttachRequest request{
            .operation_id = last_id,
            .show_error = [dialogs](std::string_view text) { dialogs->show_error(text); },
            .session = session,
            .show_warnings =
                [dialogs](std::string_view text) {
                    dialogs->show_message(
                        "Attach Surface",
                        "The surface was attached. Check this before you go on:", text);
                }};
        dialogs->ask_open_file(
            "Choose a surface to machine",
            services::dialogs::file_filter_new("3-D surfaces", {"*.step", "*.stp", "*.stl"}),
            [request = std::move(request)](std::optional<std::filesystem::path> path) mutable {
                attach_surface_to_operation(std::move(request), std::move(path));
            });
    }
}

// Creates the operations one after another on the task thread. The first failure shows its error
// and ends the run: operations made before it stay, and finish_operation_creation is not called.
void create_operations_on_targets(CreationJob job) {
    SessionHandle& session = *job.session;
    std::optional<std::string> last_id;
    for (size_t i = 0; i < job.targets.size(); ++i) {
        const OperationTarget& target = job.targets[i];
        rest::OperationCreate body;
        body.type = job.type.type;
        body.name = i < job.names.size() ? job.names[i] : job.type.display_name;
        body.tool_preset_id = job.preset_id;
        body.edge = target.edge;
        body.islands = target.islands;
        auto created = session.create_operation(body);
        if (!created) {
            show_error_later(
                session, job.commands.dialogs,
                std::string(kCouldNotCreate) + velloran_client::fmt_client_error(created.error()));
            return;
        }
        lib_base::log::info(kLogTarget, "created {} operation {}", job.type.type, created->id);
        last_id = created->id;
    }
    if (!last_id)
        return;
    session.ui_executor(
        [commands = job.commands, session = job.session, id = std::move(*last_id),
         type = std::move(job.type)] { finish_operation_creation(commands, session, id, type); });
}

// Clears the flag before anything else, so a pick without a preset also lets the next creation
// start.
void on_new_operation_preset_chosen(CreationJob job, CreatingFlag& creating,
                                    std::optional<std::string> preset_id) {
    creating.clear();
    if (!preset_id)
        return;
    job.preset_id = std::move(*preset_id);
    // Moving job empties job.session, so this copy is what the call below dereferences.
    std::shared_ptr<SessionHandle> session = job.session;
    run_on_task_thread(*session, [job = std::move(job)]() mutable {
        create_operations_on_targets(std::move(job));
    });
}

// Claims the creating flag, then opens the picker. exchange tests and sets in one step, so of two
// jobs arriving together only one goes on. The guard is built only after winning; otherwise the
// loser's destructor would clear the winner's flag.
void ask_tool_preset_for_new_operation(CreationJob job) {
    if (job.commands.creating->exchange(true))
        return;
    CreatingFlag creating(job.commands.creating);
    if (!job.commands.dialogs)
        return;
    services::dialogs::PickRequest request =
        preset_picker::preset_pick_request_for(job.commands.picker, *job.session, job.type.type);
    request.title = "Select Tool Preset - " + job.type.display_name;
    request.prompt = "Select a tool preset for the " + job.type.display_name + " operation:";
    std::shared_ptr<services::dialogs::Dialogs> dialogs = job.commands.dialogs;
    dialogs->open_pick(std::move(request), [job = std::move(job), creating = std::move(creating)](
                                               std::optional<std::string> preset_id) mutable {
        on_new_operation_preset_chosen(std::move(job), creating, std::move(preset_id));
    });
}

struct CreationRequest {
    std::string kind;
    std::vector<records::PathRefDto> paths;
    std::shared_ptr<SessionHandle> session;
    OperationCommands commands;
};

// The types must load before the kind can be resolved, and its capabilities decide whether an
// empty selection is allowed. Each failure is shown and ends the creation before the creating flag
// is claimed.
void create_operation_from_selection(CreationRequest request) {
    SessionHandle& session = *request.session;
    auto types = session.operation_types();
    if (!types) {
        show_error_later(
            session, request.commands.dialogs,
            std::string(kCouldNotCreate) + velloran_client::fmt_client_error(types.error()));
        return;
    }
    if (request.commands.operation_types)
        request.commands.operation_types->set(*types);
    std::optional<records::OperationTypeDto> type = resolve_operation_type(*types, request.kind);
    if (!type) {
        show_error_later(session, request.commands.dialogs,
                         std::string(kUnknownType) + request.kind);
        return;
    }
    const records::OperationCapabilitiesDto& can = type->capabilities;
    // An empty selection passes for a type that needs no edge or that supports a selector;
    // operation_targets then makes one target without an edge.
    if (can.requires_edge && request.paths.empty() && !can.supports_selector) {
        show_error_later(session, request.commands.dialogs, std::string(kSelectPaths));
        return;
    }
    // Boxes are worked out only when islands can occur; otherwise the list stays empty and
    // operation_targets makes one target per path.
    std::vector<Box> boxes;
    if (request.paths.size() >= 2 && can.supports_islands) {
        boxes.reserve(request.paths.size());
        for (const records::PathRefDto& path : request.paths) {
            const auto segments = session.cached_path_segments(path.path_id);
            // A path without cached segments still gets an entry, since boxes and paths must match
            // index by index. With zero area it can hold no islands.
            boxes.push_back(segments ? path_box(*segments) : Box{0.0, 0.0, 0.0, 0.0});
        }
    }
    std::vector<OperationTarget> targets =
        operation_targets(request.paths, boxes, can.supports_islands);
    // A drill's hole is known by its width, which tells several apart.
    std::vector<std::optional<double>> widths(targets.size());
    if (type->type == "drill" && targets.size() > 1) {
        for (size_t i = 0; i < targets.size(); ++i) {
            if (!targets[i].edge)
                continue;
            if (const auto segments = session.cached_path_segments(targets[i].edge->path_id)) {
                const Box box = path_box(*segments);
                // Width is the extent along x. A path that gives 0 stays unset, so its name shows
                // only the number.
                if (const double width = box[2] - box[0]; width > 0.0)
                    widths[i] = width;
            }
        }
    }
    std::vector<std::string> names = operation_names(type->display_name, widths);
    CreationJob job{.targets = std::move(targets),
                    .names = std::move(names),
                    .type = std::move(*type),
                    .preset_id = {},
                    .commands = std::move(request.commands),
                    .session = request.session};
    session.ui_executor(
        [job = std::move(job)]() mutable { ask_tool_preset_for_new_operation(std::move(job)); });
}

}  // namespace

// Drops all but ASCII letters and digits, so "Clear-Outside", "clear outside" and "clear_outside"
// all become "clearoutside".
std::string normalise_kind_name(std::string_view text) {
    std::string out;
    for (char c : text) {
        if (c >= 'A' && c <= 'Z')
            out.push_back(static_cast<char>(c - 'A' + 'a'));
        else if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))
            out.push_back(c);
    }
    return out;
}

// An exact match on type wins over a loose one. The loose pass takes the first entry whose type or
// display name matches, so list order settles a tie.
std::optional<records::OperationTypeDto> resolve_operation_type(
    std::span<const records::OperationTypeDto> types, std::string_view kind) {
    if (const auto exact = std::ranges::find(types, kind, &records::OperationTypeDto::type);
        exact != types.end())
        return *exact;
    const std::string wanted = normalise_kind_name(kind);
    for (const records::OperationTypeDto& type : types)
        if (normalise_kind_name(type.type) == wanted ||
            normalise_kind_name(type.display_name) == wanted)
            return type;
    return std::nullopt;
}

Box path_box(std::span<const records::PathSegmentDto> segments) {
    constexpr double inf = std::numeric_limits<double>::infinity();
    Box box{inf, inf, -inf, -inf};
    for (const records::PathSegmentDto& segment : segments) {
        const velloran_ui_canvas::levels::Bounds b =
            velloran_ui_canvas::levels::segment_bounds(segment);
        // fmin and fmax keep the number when the other side is NaN.
        box[0] = std::fmin(box[0], b[0]);
        box[1] = std::fmin(box[1], b[1]);
        box[2] = std::fmax(box[2], b[2]);
        box[3] = std::fmax(box[3], b[3]);
    }
    // Without usable bounds the box is still inverted, with infinity as its minimum, and a zero
    // box is returned instead of infinities that would spoil the area sums.
    if (!(box[0] <= box[2]) || !(box[1] <= box[3]))
        return Box{0.0, 0.0, 0.0, 0.0};
    return box;
}

// Shared edges count as inside, but the area must be strictly smaller. Two equal boxes thus never
// hold each other; if they did, both would become islands and neither path would get an operation.
bool box_inside(const Box& inner, const Box& outer) {
    return inner[0] >= outer[0] && inner[1] >= outer[1] && inner[2] <= outer[2] &&
           inner[3] <= outer[3] && box_area(inner) < box_area(outer);
}

std::vector<size_t> nested_islands(std::span<const Box> boxes, size_t index) {
    std::vector<size_t> islands;
    for (size_t i = 0; i < boxes.size(); ++i)
        if (i != index && box_inside(boxes[i], boxes[index]))
            islands.push_back(i);
    return islands;
}

// Returns at least one target. Without island support, or when boxes and paths differ in count,
// each path becomes its own target. Otherwise the outer paths become targets, with the paths
// inside them as islands at any depth. With {0,0,10,10} around {2,2,8,8} around {4,4,5,5}, the
// first path is the only target and has both others as islands.
std::vector<OperationTarget> operation_targets(std::span<const records::PathRefDto> paths,
                                               std::span<const Box> boxes, bool supports_islands) {
    std::vector<OperationTarget> targets;
    if (paths.empty()) {
        targets.emplace_back();
        return targets;
    }
    if (paths.size() == 1 || !supports_islands || boxes.size() != paths.size()) {
        for (const records::PathRefDto& path : paths)
            targets.push_back(OperationTarget{path, {}});
        return targets;
    }
    // Every pair is compared once; the selection is what the user clicked,
    // so it stays small next to the server's work per operation.
    std::vector<bool> island(paths.size(), false);
    std::vector<std::vector<size_t>> inside(paths.size());
    for (size_t outer = 0; outer < paths.size(); ++outer) {
        inside[outer] = nested_islands(boxes, outer);
        for (size_t i : inside[outer])
            island[i] = true;
    }
    for (size_t outer = 0; outer < paths.size(); ++outer) {
        if (island[outer])
            continue;
        OperationTarget target{paths[outer], {}};
        for (size_t i : inside[outer])
            target.islands.push_back(paths[i]);
        targets.push_back(std::move(target));
    }
    return targets;
}

// A lone target keeps the plain display name. With two targets for "Drill" and a width known only
// for the first, the names are "Drill 1" with its width in brackets, and "Drill 2".
std::vector<std::string> operation_names(std::string_view display_name,
                                         std::span<const std::optional<double>> widths) {
    std::vector<std::string> names;
    names.reserve(widths.size());
    for (size_t i = 0; i < widths.size(); ++i) {
        std::string name(display_name);
        if (widths.size() > 1)
            name += " " + std::to_string(i + 1);
        // Rounds to thousandths: 3.17549 becomes 3175.49, then 3175, then 3.175.
        if (widths.size() > 1 && widths[i])
            name +=
                " (\u00D8" + lib_base::format_plain(std::round(*widths[i] * 1000.0) / 1000.0) + ")";
        names.push_back(std::move(name));
    }
    return names;
}

// commands.creating must not be null. This first test only refuses early; two calls can both pass
// it before a picker opens, and the exchange in ask_tool_preset_for_new_operation then lets one of
// them through.
void add_operation_of_kind(const OperationCommands& commands, std::string_view kind) {
    if (commands.creating->load())
        return;
    std::shared_ptr<SessionHandle> session = commands.active ? commands.active->session() : nullptr;
    if (!session) {
        if (commands.dialogs)
            commands.dialogs->show_error(kNoProject);
        return;
    }
    selection::IdList selected;
    if (commands.selection)
        if (std::optional<selection::Selection> current =
                selection::active_selection(*commands.selection))
            selected = current->selected_paths->get();
    // Read now and stored by value, so a selection changed while the task runs does not alter the
    // targets.
    std::vector<records::PathRefDto> paths;
    for (auto& [part_id, path_id] :
         properties::selected_path_refs(selected, session->parts->items()))
        paths.push_back(records::PathRefDto{std::move(part_id), std::move(path_id)});
    CreationRequest request{.kind = std::string(kind),
                            .paths = std::move(paths),
                            .session = session,
                            .commands = commands};
    run_on_task_thread(*session, [request = std::move(request)]() mutable {
        create_operation_from_selection(std::move(request));
    });
}

// Starts one task per id; the tasks share the two report callbacks through shared pointers.
// Without a session nothing happens and nothing is shown.
void duplicate_operations(const OperationCommands& commands, std::span<const std::string> ids) {
    std::shared_ptr<SessionHandle> session = commands.active ? commands.active->session() : nullptr;
    if (!session)
        return;
    velloran_ui_session::handle::DuplicateReports reports;
    if (commands.status)
        if (auto sink = commands.status->sink())
            reports.status_sink =
                std::make_shared<const std::function<void(std::string_view)>>(*sink);
    if (std::shared_ptr<services::dialogs::Dialogs> dialogs = commands.dialogs)
        reports.show_error = std::make_shared<const std::function<void(std::string_view)>>(
            [dialogs](std::string_view text) { dialogs->show_error(text); });
    for (const std::string& id : ids)
        run_on_task_thread(*session,
                           [session, id, reports] { session->duplicate_operation(id, reports); });
}

void duplicate_selected_operations(const OperationCommands& commands) {
    if (!commands.selection)
        return;
    const std::optional<selection::Selection> current =
        selection::active_selection(*commands.selection);
    if (!current)
        return;
    duplicate_operations(commands, current->selected_operations->get());
}

}  // namespace velloran_ui_app::controllers::operations
