#include "velloran_ui_app/controllers/library/manager.hpp"

#include <utility>

#include "velloran_ui_app/controllers/library/list.hpp"
#include "velloran_ui_app/controllers/library/preset_form.hpp"
#include "velloran_ui_app/controllers/library/preset_readers.hpp"
#include "velloran_ui_app/controllers/library/preset_values.hpp"
#include "velloran_ui_app/controllers/library/records.hpp"
#include "velloran_ui_app/controllers/library/tool_form.hpp"
#include "velloran_ui_app/controllers/library/tool_kind.hpp"
#include "velloran_ui_app/controllers/library/tool_page.hpp"
#include "velloran_ui_app/properties/refresh.hpp"

namespace velloran_ui_app::controllers::library {
namespace {

namespace records = velloran_client::records;

constexpr std::string_view kToolPrefix = "tool:";
constexpr std::string_view kPresetPrefix = "preset:";
constexpr std::string_view kKindPrefix = "kind:";
constexpr std::string_view kMakerPrefix = "maker:";
// The shortest id that can name anything.
constexpr size_t kShortestId = 5;

constexpr std::string_view kOfferedKey = "shelf.offered";
constexpr std::string_view kOfferedLabel = "Offered in the preset picker";

// The replica behind the connection; null without a server.
const velloran_client::library::LibraryReplica* replica_of(const OptionalConnection& connection) {
    return connection && *connection ? (*connection)->library.get() : nullptr;
}

bool remove_prefix(std::string_view& id, std::string_view prefix) {
    if (!id.starts_with(prefix))
        return false;
    id.remove_prefix(prefix.size());
    return true;
}

// The note naming a kind or a maker and its "Offered" box.
std::vector<FormField> shelf_entry_rows(std::string_view label, std::string_view value,
                                        bool offered, std::string_view tooltip) {
    FormField note = form_field_new({}, FieldKind::Note, label, std::string(value));
    FormField box = form_field_new(kOfferedKey, FieldKind::CheckBox, kOfferedLabel, {});
    box.checked = offered;
    box.tooltip = std::string(tooltip);
    return {std::move(note), std::move(box)};
}

}  // namespace

bool is_resettable(const OptionalConnection& connection, const LibrarySelection& selection) {
    const auto modified_default = [](const records::LibraryMeta& meta) {
        return meta.is_default && meta.is_user_modified;
    };
    if (const auto* tool = std::get_if<ToolSelection>(&selection)) {
        const auto found = find_library_tool(connection, tool->tool_id);
        return found && modified_default(found->meta);
    }
    if (const auto* preset = std::get_if<PresetSelection>(&selection)) {
        const auto found = find_library_preset(connection, preset->preset_id);
        return found && modified_default(found->meta);
    }
    return false;
}

std::optional<LibrarySelection> parse_library_item_id(std::string_view id) {
    if (id.size() < kShortestId)
        return std::nullopt;
    if (remove_prefix(id, kToolPrefix))
        return ToolSelection{std::string(id)};
    if (remove_prefix(id, kPresetPrefix))
        return PresetSelection{std::string(id)};
    if (remove_prefix(id, kKindPrefix)) {
        const size_t tab = id.find('\t');
        if (tab == std::string_view::npos)
            return std::nullopt;
        return KindSelection{std::string(id.substr(0, tab)), std::string(id.substr(tab + 1))};
    }
    if (remove_prefix(id, kMakerPrefix))
        return MakerSelection{std::string(id)};
    return std::nullopt;
}

std::optional<std::string> library_item_id(const LibrarySelection& selection) {
    struct Visitor {
        std::optional<std::string> operator()(const NoSelection&) const { return std::nullopt; }
        std::optional<std::string> operator()(const ToolSelection& s) const {
            return std::string(kToolPrefix) + s.tool_id;
        }
        std::optional<std::string> operator()(const PresetSelection& s) const {
            return std::string(kPresetPrefix) + s.preset_id;
        }
        std::optional<std::string> operator()(const KindSelection& s) const {
            return std::string(kKindPrefix) + s.maker + '\t' + s.group;
        }
        std::optional<std::string> operator()(const MakerSelection& s) const {
            return std::string(kMakerPrefix) + s.maker;
        }
    };
    return std::visit(Visitor{}, selection);
}

void insert_form_value(FormValues& values, std::string_view key, std::string_view text) {
    values.insert_or_assign(std::string(key), std::string(text));
}

FormField values_text_field(std::string_view key, std::string_view label,
                            const FormValues& values) {
    return form_field_new(key, FieldKind::Text, label, form_text(values, key));
}

FormField values_choice_field(std::string_view key, std::string_view label,
                              std::vector<std::string> options, const FormValues& values) {
    return choice_field(key, label, std::move(options), form_text(values, key));
}

void WriteErrorSink::set_handler(Handler handler) {
    std::lock_guard lock(mutex_);
    handler_.swap(handler);
}

WriteErrorSink::Handler WriteErrorSink::handler() const {
    std::lock_guard lock(mutex_);
    return handler_;
}

ToolLibraryModel::ToolLibraryModel(ToolLibraryServices services) : services_(std::move(services)) {}

std::shared_ptr<ToolLibraryModel> ToolLibraryModel::create(ToolLibraryServices services) {
    return std::shared_ptr<ToolLibraryModel>(new ToolLibraryModel(std::move(services)));
}

const OptionalConnection& ToolLibraryModel::connection() const {
    static const OptionalConnection kNone;
    return services_.context.link ? services_.context.link->connection() : kNone;
}

std::string ToolLibraryModel::title() {
    return std::string(kToolLibraryTitle);
}

ManagerPage ToolLibraryModel::page() {
    std::lock_guard lock(mutex_);
    ManagerPage page;
    page.selected_id = library_item_id(state_.selection);
    page.items = build_tool_library_list(connection(), services_.context.shelf.shelf.get(),
                                         state_.search_text);

    const bool idle = !state_.busy;
    page.buttons = {
        {"add-tool", "Add Tool", idle},
        {"add-preset", "Add Preset", idle},
        {"import", "Import...", idle},
        {"duplicate", "Duplicate", idle},
        {"delete", "Delete", idle},
        {"reset", "Reset", idle && is_resettable(connection(), state_.selection)},
    };

    const ToolShelf shelf = services_.context.shelf.shelf
                                ? tool_shelf_copy(*services_.context.shelf.shelf)
                                : ToolShelf{};
    if (const auto* tool = std::get_if<ToolSelection>(&state_.selection)) {
        if (const auto found = find_library_tool(connection(), tool->tool_id)) {
            const auto replica = connection() && *connection() ? (*connection())->library : nullptr;
            page.form = tool_page_rows(*found, library_presets_for_tool(replica, found->id), shelf,
                                       state_.form_values);
        }
    } else if (const auto* kind = std::get_if<KindSelection>(&state_.selection)) {
        page.form = shelf_entry_rows(
            "Kind:", kind->group, !shelf.hidden_kinds.contains(kind->group),
            "Clear it to leave every tool of this kind, from every manufacturer, out of the "
            "preset picker");
    } else if (const auto* maker = std::get_if<MakerSelection>(&state_.selection)) {
        page.form = shelf_entry_rows(
            "Manufacturer:", maker->maker, !shelf.hidden_makers.contains(maker->maker),
            "Clear it to leave every tool from this manufacturer out of the preset picker");
    } else if (const auto* preset = std::get_if<PresetSelection>(&state_.selection)) {
        if (const auto found = find_library_preset(connection(), preset->preset_id)) {
            // A preset whose tool is gone is shown with the cutting rows.
            const auto tool = find_library_tool(connection(), found->tool_id);
            const bool laser = tool && parse_tool_kind(tool->kind) == ToolKind::Laser;
            page.form =
                build_preset_form(laser, state_.form_values,
                                  properties::library_material_names(replica_of(connection())));
        }
    }

    page.help = std::string(kToolLibraryHelp);
    page.search_text = state_.search_text;
    return page;
}

void ToolLibraryModel::select(std::string_view id) {
    if (auto selection = parse_library_item_id(id))
        refresh_selection_values(std::move(*selection));
}

void ToolLibraryModel::searched(std::string_view text) {
    {
        std::lock_guard lock(mutex_);
        state_.search_text.assign(text);
    }
    notify_listener();
}

void ToolLibraryModel::set_listener(services::dialogs::ManagerListener listener) {
    lib_bug_report::set_change_listener(*listener_, std::move(listener));
}

void ToolLibraryModel::closed() {
    lib_bug_report::clear_change_listener(*listener_);
}

void ToolLibraryModel::notify_listener() {
    lib_bug_report::notify_change_listener(*listener_);
}

ToolLibraryModel::State ToolLibraryModel::state() const {
    std::lock_guard lock(mutex_);
    return state_;
}

void ToolLibraryModel::store_form_value(std::string_view key, std::string_view text) {
    {
        std::lock_guard lock(mutex_);
        insert_form_value(state_.form_values, key, text);
    }
    notify_listener();
}

void ToolLibraryModel::set_busy(bool busy) {
    {
        std::lock_guard lock(mutex_);
        state_.busy = busy;
    }
    notify_listener();
}

void ToolLibraryModel::refresh_selection_values(LibrarySelection selection) {
    // The values are read before the lock is taken; a tool or preset the
    // replica does not hold clears the selection.
    std::optional<FormValues> values;
    if (const auto* tool = std::get_if<ToolSelection>(&selection)) {
        if (const auto found = find_library_tool(connection(), tool->tool_id))
            values = tool_form_values(ToolRecord::from_library(*found));
    } else if (const auto* preset = std::get_if<PresetSelection>(&selection)) {
        if (const auto found = find_library_preset(connection(), preset->preset_id))
            values = preset_form_values(*found);
    } else if (!std::holds_alternative<NoSelection>(selection)) {
        values = FormValues{};
    }
    {
        std::lock_guard lock(mutex_);
        if (values) {
            state_.selection = std::move(selection);
            state_.form_values = std::move(*values);
        } else {
            state_.selection = NoSelection{};
            state_.form_values.clear();
            state_.busy = false;
        }
    }
    notify_listener();
}

void ToolLibraryModel::on_library_changed() {
    bool gone = false;
    {
        std::lock_guard lock(mutex_);
        if (const auto* tool = std::get_if<ToolSelection>(&state_.selection))
            gone = !find_library_tool(connection(), tool->tool_id);
        else if (const auto* preset = std::get_if<PresetSelection>(&state_.selection))
            gone = !find_library_preset(connection(), preset->preset_id);
    }
    if (gone)
        refresh_selection_values(NoSelection{});
    else
        notify_listener();
}

void ToolLibraryModel::show_write_failure(const std::string& text) {
    set_busy(false);
    if (services_.dialogs)
        services_.dialogs->show_error(text);
}

std::shared_ptr<ToolLibraryModel> open_tool_library(const ToolLibraryServices& services) {
    auto model = ToolLibraryModel::create(services);
    const std::weak_ptr<ToolLibraryModel> weak = model;

    model->write_errors()->set_handler(
        std::make_shared<const std::function<void(const std::string&)>>(
            [weak](const std::string& text) {
                if (auto live = weak.lock())
                    live->show_write_failure(text);
            }));

    if (services.context.link) {
        // Fired on the replica's notify thread: the model's work goes to the
        // GUI thread, and only while the model lives.
        const auto hook = [weak, ui = services.ui_executor] {
            return std::make_shared<const std::function<void()>>([weak, ui] {
                if (!ui)
                    return;
                ui([weak] {
                    if (auto live = weak.lock())
                        live->on_library_changed();
                });
            });
        };
        services.context.link->set_tools_hook(hook());
        services.context.link->set_presets_hook(hook());
    }

    if (services.dialogs)
        services.dialogs->open_manager(model);
    return model;
}

std::shared_ptr<ToolLibraryModel> open_tool_library_to_add(const ToolLibraryServices& services,
                                                           ToolKind kind) {
    auto model = open_tool_library(services);
    ask_new_tool(model, kind);
    return model;
}

}  // namespace velloran_ui_app::controllers::library
