#include "velloran_qt/model_dialogs.hpp"

#include <limits>
#include <utility>

#include "dialogs/registry.hpp"
#include "lib_qt/ui_task_queue.hpp"
#include "velloran_qt/bridge.hpp"
#include "velloran_qt/list_dialogs.hpp"
#include "velloran_qt/manager_dialog.hpp"
#include "velloran_qt/wizard_dialog.hpp"

namespace velloran_qt::model_dialogs {
namespace {

constexpr size_t kLastPosition = std::numeric_limits<int32_t>::max();

using ManagerRegistry = dialogs::DialogRegistry<widgets::ManagerDialog>;
using WizardRegistry = dialogs::DialogRegistry<widgets::WizardDialog>;

class ManagerReceiver final : public bridge::ffi::ManagerEvents {
  public:
    ManagerReceiver(std::shared_ptr<ManagerModel> model, uint64_t number)
        : model_(std::move(model)), number_(number) {}

    void closed() override {
        model_->closed();
        lib_qt::post_ui_task([number = number_] { close_manager_dialog(number); });
    }
    void edited(std::string_view key, std::string_view value) override {
        model_->edited(key, value);
    }
    void pressed(std::string_view button_id) override { model_->pressed(button_id); }
    void searched(std::string_view text) override { model_->searched(text); }
    void selected(std::string_view row_id) override { model_->select(row_id); }

  private:
    std::shared_ptr<ManagerModel> model_;
    uint64_t number_;
};

class WizardReceiver final : public bridge::ffi::WizardEvents {
  public:
    explicit WizardReceiver(std::shared_ptr<WizardModel> model) : model_(std::move(model)) {}

    void edited(std::string_view key, std::string_view value) override {
        model_->edited(key, value);
    }
    void pressed(std::string_view button_id) override { model_->pressed(button_id); }

  private:
    std::shared_ptr<WizardModel> model_;
};

int32_t selected_position(std::span<const ListItem> items,
                          const std::optional<std::string>& selected) {
    if (!selected)
        return -1;
    for (size_t i = 0; i < items.size() && i <= kLastPosition; ++i)
        if (items[i].id == *selected)
            return static_cast<int32_t>(i);
    return -1;
}

}  // namespace

bool FieldCache::replace(std::span<const FormField> fields) {
    std::lock_guard lock(mutex_);
    const bool rebuild = !fields_ || !same_form_shape(*fields_, fields);
    fields_.emplace(fields.begin(), fields.end());
    return rebuild;
}

std::vector<ListRow> manager_rows(std::span<const ListItem> items) {
    std::vector<ListRow> rows;
    rows.reserve(items.size());
    for (const auto& item : items) {
        rows.push_back(
            {item.id, item.text,
             item.depth > kDeepestListLevel ? kDeepestListLevel : static_cast<uint32_t>(item.depth),
             static_cast<uint8_t>(item.bold ? 1 : 0), static_cast<uint8_t>(item.italic ? 1 : 0),
             static_cast<uint8_t>(item.id.empty() ? 0 : 1)});
    }
    return rows;
}

void render_manager_page(uint64_t number, const ManagerPage& page, FieldCache& cache) {
    widgets::ManagerState state;
    state.rebuild = cache.replace(page.form);
    state.rows = manager_rows(page.items);
    state.selected = selected_position(page.items, page.selected_id);
    state.buttons = page.buttons;
    state.fields = field_rows_from(page.form);
    state.tabs = tab_captions_from(page.form);
    state.empty_text = page.help;
    state.search_visible = page.search_text.has_value();
    lib_qt::post_ui_task([number, state = std::move(state)]() mutable {
        apply_manager_state(number, std::move(state));
    });
}

uint64_t run_manager_dialog(std::shared_ptr<ManagerModel> model) {
    const uint64_t number = list_dialogs::next_dialog_number();
    auto cache = std::make_shared<FieldCache>();
    const std::string title = model->title();
    ManagerRegistry::on_this_thread().put(
        number,
        widgets::new_manager_dialog(title, std::make_unique<ManagerReceiver>(model, number)));
    render_manager_page(number, model->page(), *cache);
    // The listener holds the model weakly: the model keeps the listener
    // until closed, and a strong handle there would keep both alive.
    model->set_listener([weak = std::weak_ptr<ManagerModel>(model), cache, number] {
        if (auto held = weak.lock())
            render_manager_page(number, held->page(), *cache);
    });
    return number;
}

void apply_manager_state(uint64_t number, widgets::ManagerState state) {
    ManagerRegistry::on_this_thread().with(number, [&](widgets::ManagerDialog& dialog) {
        widgets::set_manager_state(dialog, std::move(state));
    });
}

void close_manager_dialog(uint64_t number) {
    ManagerRegistry::on_this_thread().remove(number);
}

void render_wizard_page(uint64_t number, const WizardPage& page, FieldCache& cache,
                        WizardModel& model) {
    if (page.finished) {
        model.closed();
        lib_qt::post_ui_task([number] { close_wizard_dialog(number); });
        return;
    }
    widgets::WizardPageState state;
    state.rebuild = cache.replace(page.fields);
    state.step = page.step;
    state.title = page.title;
    state.fields = field_rows_from(page.fields);
    state.previous_enabled = page.previous_enabled;
    state.next_text = page.next_text;
    lib_qt::post_ui_task([number, state = std::move(state)]() mutable {
        apply_wizard_page(number, std::move(state));
    });
}

uint64_t run_wizard_dialog(std::shared_ptr<WizardModel> model) {
    const uint64_t number = list_dialogs::next_dialog_number();
    auto cache = std::make_shared<FieldCache>();
    const std::string title = model->title();
    WizardRegistry::on_this_thread().put(
        number, widgets::new_wizard_dialog(title, std::make_unique<WizardReceiver>(model)));
    render_wizard_page(number, model->page(), *cache, *model);
    model->set_listener([weak = std::weak_ptr<WizardModel>(model), cache, number] {
        if (auto held = weak.lock())
            render_wizard_page(number, held->page(), *cache, *held);
    });
    return number;
}

void apply_wizard_page(uint64_t number, widgets::WizardPageState state) {
    WizardRegistry::on_this_thread().with(number, [&](widgets::WizardDialog& dialog) {
        widgets::set_wizard_page(dialog, std::move(state));
    });
}

void close_wizard_dialog(uint64_t number) {
    WizardRegistry::on_this_thread().remove(number);
}

}  // namespace velloran_qt::model_dialogs
