#pragma once
// The logic side of the model-driven dialogs. A manager dialog (tool
// library, machines, presets, bug reports) and a wizard dialog draw
// whatever their model's page says and report every user action back to
// the model; the model changes its state and calls the listener the dialog
// gave it (from any thread), and the dialog draws the next page. Pages are
// turned into seam records on the listener's thread and posted to the GUI
// thread in order; one for a dialog that has closed meanwhile is dropped.
//
// The form of a page is updated in place while its rows keep their keys,
// labels and kinds, and rebuilt otherwise.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "velloran_qt/form_field.hpp"
#include "velloran_qt/list_row.hpp"
#include "velloran_ui_app/services/dialogs.hpp"
#include "velloran_ui_app/services/wizard_model.hpp"

namespace velloran_qt::widgets {
struct ManagerState;
struct WizardPageState;
}  // namespace velloran_qt::widgets

namespace velloran_qt::model_dialogs {

// The manager model lives with the window's logic, which builds its
// dialogs' models without Qt.
using velloran_ui_app::services::dialogs::list_item_new;
using velloran_ui_app::services::dialogs::ListItem;
using velloran_ui_app::services::dialogs::ManagerModel;
using velloran_ui_app::services::dialogs::ManagerPage;
// Called by a model after each change of its state that alters its page.
using PageListener = velloran_ui_app::services::dialogs::ManagerListener;

// The wizard's model and page are the controllers' (their dialog port opens
// wizards).
using velloran_ui_app::services::dialogs::WizardModel;
using velloran_ui_app::services::dialogs::WizardPage;

// The fields of the last page rendered for one dialog, shared by its first
// render and its listener.
class FieldCache {
  public:
    // Whether `fields` must be rebuilt rather than updated in place (always
    // for the first page); remembers them.
    bool replace(std::span<const FormField> fields);

  private:
    std::mutex mutex_;
    std::optional<std::vector<FormField>> fields_;
};

// The list rows of a manager page: selectable exactly when the id is not
// empty.
std::vector<ListRow> manager_rows(std::span<const ListItem> items);

// GUI thread (UI tasks of the dialog service): open, register and draw a
// dialog for the model; return its number.
uint64_t run_manager_dialog(std::shared_ptr<ManagerModel> model);
uint64_t run_wizard_dialog(std::shared_ptr<WizardModel> model);

// Any thread: turn a page into its seam record and post it.
void render_manager_page(uint64_t number, const ManagerPage& page, FieldCache& cache);
// A finished page closes the dialog (the model hears closed first).
void render_wizard_page(uint64_t number, const WizardPage& page, FieldCache& cache,
                        WizardModel& model);

// UI tasks: hand a state to the registered dialog (dropped when there is
// none); remove and destroy it.
void apply_manager_state(uint64_t number, widgets::ManagerState state);
void close_manager_dialog(uint64_t number);
void apply_wizard_page(uint64_t number, widgets::WizardPageState state);
void close_wizard_dialog(uint64_t number);

}  // namespace velloran_qt::model_dialogs
