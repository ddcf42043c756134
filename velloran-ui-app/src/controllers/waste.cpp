/*
 * Turns the selected paths of a project into waste areas and takes that mark off again. Marking
 * reads the selection and the project, asks for depth and side in a form, builds one area from the
 * answer and merges it into the project's list. Unmarking asks nothing and only filters the list.
 * Both end in the same write task, which hands the session the complete new list rather than a
 * single change.
 */
#include "velloran_ui_app/controllers/waste.hpp"

#include <algorithm>
#include <utility>

#include "velloran_ui_app/form_number.hpp"
#include "velloran_ui_app/properties/helpers.hpp"
#include "velloran_ui_app/properties/write_task.hpp"

namespace velloran_ui_app::controllers::waste {

// The depth starts at the full stock height, so an unchanged answer clears right through: a stock
// z of 18 is offered as 18 and ends up as an end_depth of -18.
WasteValues waste_form_values(const records::ProjectDto& project) {
    WasteValues values;
    values.emplace(kDepthKey, properties::format_number(project.stock.z));
    values.emplace(kSideKey, kInsideLabel);
    return values;
}

// Gives nullopt when there are no paths or when the depth is missing, not a finite number, zero or
// negative. Callers then leave the project as it is.
std::optional<records::WasteAreaDto> waste_area_from_answer(const WasteValues& values,
                                                            std::span<const std::string> path_ids) {
    if (path_ids.empty())
        return std::nullopt;
    // A missing depth entry goes to the parser as empty text, so the end iterator is never
    // dereferenced.
    const auto depth_text = values.find(kDepthKey);
    const std::optional<double> depth = parse_finite_number(
        depth_text == values.end() ? std::string_view{} : std::string_view(depth_text->second));
    if (!depth || *depth <= 0.0)
        return std::nullopt;
    records::WasteAreaDto area;
    area.path_ids.assign(path_ids.begin(), path_ids.end());
    // The form asks for a positive distance down from the stock top, while the area stores a
    // height below it: an answer of 6.5 becomes -6.5.
    area.end_depth = -*depth;
    const auto side = values.find(kSideKey);
    // Outside counts for a single path only. An Outside answer that comes with two paths is stored
    // as INSIDE, which matches the fixed choice in the form.
    const bool outside =
        path_ids.size() == 1 && side != values.end() && side->second == kOutsideLabel;
    area.side = outside ? "OUTSIDE" : "INSIDE";
    return area;
}

// One shared id drops a whole area. With areas {a, b} and {c}, removing b leaves only {c}, so a
// loses its mark too. The kept areas stay in their order, and an empty path_ids keeps them all.
std::vector<records::WasteAreaDto> waste_areas_without(std::span<const records::WasteAreaDto> areas,
                                                       std::span<const std::string> path_ids) {
    std::vector<records::WasteAreaDto> kept;
    for (const records::WasteAreaDto& area : areas) {
        const bool holds = std::ranges::any_of(area.path_ids, [&](const std::string& id) {
            return std::ranges::find(path_ids, id) != path_ids.end();
        });
        if (!holds)
            kept.push_back(area);
    }
    return kept;
}

// The new area replaces those it overlaps, so marking a path again doesn't leave it in two areas.
// Its ids are read before it is moved to the end of the list.
std::vector<records::WasteAreaDto> waste_areas_with(std::span<const records::WasteAreaDto> areas,
                                                    records::WasteAreaDto area) {
    std::vector<records::WasteAreaDto> list = waste_areas_without(areas, area.path_ids);
    list.push_back(std::move(area));
    return list;
}

namespace {

std::string value_of(const WasteValues& values, std::string_view key) {
    const auto found = values.find(key);
    return found == values.end() ? std::string() : found->second;
}

// The selected paths of the active tab with its session; none without a
// tab.
std::optional<std::pair<std::shared_ptr<velloran_ui_session::handle::SessionHandle>,
                        std::vector<std::string>>>
selected_paths(const editors::EditorContext& context) {
    // Nullopt means that there is no session to write to. A session without a selection still
    // gives a result, with an empty path list.
    auto session = context.active ? context.active->session() : nullptr;
    if (!session)
        return std::nullopt;
    std::vector<std::string> paths;
    if (context.selection)
        if (std::optional<selection::Selection> current =
                selection::active_selection(*context.selection))
            paths = current->selected_paths->get();
    return std::pair{std::move(session), std::move(paths)};
}

}  // namespace

// With several paths the side shows Inside and is disabled, whatever the values hold, because
// waste_area_from_answer ignores the side in that case.
std::vector<FormField> waste_form_rows(bool single_path, const WasteValues& values) {
    FormField depth =
        form_field_new(kDepthKey, FieldKind::Text, "Depth (mm):", value_of(values, kDepthKey));
    depth.tooltip = "How far down from the stock top the waste goes.";
    FormField side =
        choice_field(kSideKey, "Waste:", {std::string(kInsideLabel), std::string(kOutsideLabel)},
                     single_path ? value_of(values, kSideKey) : std::string(kInsideLabel));
    side.enabled = single_path;
    side.tooltip = single_path ? "Inside the path, or the stock outside it."
                               : "Nested paths fill even-odd: the outermost is waste, the next "
                                 "one in is not.";
    return {std::move(depth), std::move(side)};
}

services::dialogs::FormRequest waste_form_request(size_t path_count, WasteValues initial) {
    const bool single = path_count == 1;
    services::dialogs::FormRequest request;
    request.title = "Mark Waste";
    request.accept_text = "Mark";
    // The row builder captures just the flag, by value, so it stays valid after this function has
    // returned.
    request.rows =
        std::make_shared<const std::function<std::vector<FormField>(const WasteValues&)>>(
            [single](const WasteValues& values) { return waste_form_rows(single, values); });
    request.values = std::move(initial);
    return request;
}

void write_waste_areas(std::shared_ptr<velloran_ui_session::handle::SessionHandle> session,
                       std::vector<records::WasteAreaDto> areas,
                       std::shared_ptr<services::dialogs::Dialogs> dialogs) {
    // The task owns its list and session handle, so it doesn't depend on the caller's variables
    // when it runs. A failure is reported through the dialogs.
    properties::post_write_task(
        {.write =
             [areas = std::move(areas)](velloran_ui_session::handle::SessionHandle& handle) {
                 return handle.set_waste_areas(areas);
             },
         .session = std::move(session),
         .name = std::string(kSetWasteAreasTask),
         .log_target = kLogTarget,
         .failed = editors::show_failure_later(std::move(dialogs), kNotMarkedPrefix)});
}

void mark_selection_as_waste(const editors::EditorContext& context) {
    std::optional<editors::EditorTarget> target = editors::editor_target(context);
    if (!target)
        return;
    std::vector<std::string> paths = target->selection.selected_paths->get();
    if (paths.empty())
        return;
    const records::ProjectDto project = target->session->project->get();
    // Counted before the call below, because the paths are moved into the callback there and the
    // order in which arguments are evaluated is not fixed.
    const size_t count = paths.size();
    // The callback keeps the paths selected when the question was asked, so a later change of
    // selection doesn't alter what gets marked.
    context.dialogs->ask_form(
        waste_form_request(count, waste_form_values(project)),
        [session = std::move(target->session), paths = std::move(paths),
         areas = project.waste_areas,
         dialogs = context.dialogs](std::optional<WasteValues> values) mutable {
            if (!values)
                return;
            std::optional<records::WasteAreaDto> area = waste_area_from_answer(*values, paths);
            if (!area)
                return;
            // Moves the captured session and dialogs out, which is why the lambda is mutable and
            // can serve one answer only.
            write_waste_areas(std::move(session), waste_areas_with(areas, std::move(*area)),
                              std::move(dialogs));
        });
}

// Needs a session but no form. Selecting one path of a jointly marked group unmarks the whole
// group, as waste_areas_without drops entire areas.
void unmark_selection_as_waste(const editors::EditorContext& context) {
    auto selected = selected_paths(context);
    if (!selected)
        return;
    auto& [session, paths] = *selected;
    const records::ProjectDto project = session->project->get();
    write_waste_areas(session, waste_areas_without(project.waste_areas, paths), context.dialogs);
}

}  // namespace velloran_ui_app::controllers::waste
