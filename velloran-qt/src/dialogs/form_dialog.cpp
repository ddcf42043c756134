#include "velloran_qt/form_dialog.hpp"

#include <atomic>
#include <mutex>
#include <utility>

#include "lib_base/fatal.hpp"
#include "lib_qt/ui_task_queue.hpp"
#include "velloran_qt/bridge.hpp"
#include "velloran_qt/form_dialog_view.hpp"

namespace velloran_qt::dialogs {
namespace {

// The form dialogs' own numbers, not shared with other dialogs.
std::atomic<uint64_t> next_form_dialog_number{1};

// GUI thread only. A dialog still open when the thread ends is destroyed
// with it, its done callback never called.
std::map<uint64_t, std::unique_ptr<FormDialog>>& registry() {
    thread_local std::map<uint64_t, std::unique_ptr<FormDialog>> dialogs;
    return dialogs;
}

std::vector<std::string> captions_of(bool tabbed, const std::vector<FormField>& fields) {
    return tabbed ? tab_captions_from(fields) : std::vector<std::string>{};
}

class FormDialogEvents final : public bridge::ffi::FormEvents {
  public:
    FormDialogEvents(FieldsFunction fields, uint64_t number, std::vector<FormField> last_fields,
                     FormValues values, FormDone done, bool tabbed)
        : fields_(std::move(fields)),
          number_(number),
          last_fields_(std::move(last_fields)),
          values_(std::move(values)),
          done_(std::move(done)),
          tabbed_(tabbed) {}

    void edited(std::string_view key, std::string_view value) override {
        std::vector<FormField> fields;
        bool rebuild = false;
        {
            const std::lock_guard lock(state_mutex_);
            values_.insert_or_assign(std::string(key), std::string(value));
            fields = (*fields_)(values_);
            rebuild = !same_form_shape(last_fields_, fields);
            last_fields_ = fields;
        }
        // Posted, never applied from inside the report: the rows of each
        // commit reach the form in commit order.
        lib_qt::post_ui_task([number = number_, rows = field_rows_from(fields),
                              captions = captions_of(tabbed_, fields), rebuild]() mutable {
            apply_form_rows(number, std::move(rows), std::move(captions), rebuild);
        });
    }

    void typed(std::string_view key, std::string_view value) override {
        const std::lock_guard lock(state_mutex_);
        values_.insert_or_assign(std::string(key), std::string(value));
    }

    void answered(bool accepted) override {
        std::optional<FormDone> done;
        {
            const std::lock_guard lock(done_mutex_);
            done.swap(done_);
        }
        FormValues values;
        {
            const std::lock_guard lock(state_mutex_);
            values = values_;
        }
        lib_qt::post_ui_task([number = number_] { close_form_dialog(number); });
        if (!done || !*done)
            return;
        if (accepted)
            (*done)(std::move(values));
        else
            (*done)(std::nullopt);
    }

  private:
    FieldsFunction fields_;
    uint64_t number_;
    std::mutex state_mutex_;
    std::vector<FormField> last_fields_;
    FormValues values_;
    std::mutex done_mutex_;
    std::optional<FormDone> done_;
    bool tabbed_;
};

// Takes the number's dialog out of the registry before it is destroyed, so
// whatever its destruction sets off finds the registry consistent.
std::unique_ptr<FormDialog> take_registered(uint64_t number) {
    auto& dialogs = registry();
    const auto found = dialogs.find(number);
    if (found == dialogs.end())
        return nullptr;
    std::unique_ptr<FormDialog> dialog = std::move(found->second);
    dialogs.erase(found);
    return dialog;
}

}  // namespace

void open_form_dialog(FormRequest request, FormDone done) {
    if (!request.fields || !*request.fields)
        lib_base::fatal("open_form_dialog: the request has no fields function");
    lib_qt::post_ui_task([request = std::move(request), done = std::move(done)]() mutable {
        run_form_dialog(std::move(request), std::move(done));
    });
}

void show_text_form(std::string_view title, std::string_view heading, std::string_view text,
                    std::string_view accept_text, AcceptedDone done) {
    auto fields = std::make_shared<const std::function<std::vector<FormField>(const FormValues&)>>(
        [heading = std::string(heading), text = std::string(text)](const FormValues&) {
            return std::vector<FormField>{form_field_new("", FieldKind::Heading, heading, ""),
                                          form_field_new("", FieldKind::Note, "", text)};
        });
    open_form_dialog({.title = std::string(title),
                      .accept_text = std::string(accept_text),
                      .fields = std::move(fields),
                      .values = {},
                      .tabbed = false},
                     [done = std::move(done)](std::optional<FormValues> values) mutable {
                         if (done)
                             done(values.has_value());
                     });
}

void run_form_dialog(FormRequest request, FormDone done) {
    const uint64_t number = next_form_dialog_number.fetch_add(1);
    const auto& fields = *request.fields;
    std::vector<FormField> shown = fields(request.values);
    std::vector<FieldRow> rows = field_rows_from(shown);
    auto events = std::make_unique<FormDialogEvents>(
        request.fields, number, std::move(shown), request.values, std::move(done), request.tabbed);
    // The fields function gives the same rows for the same values; the
    // captions come from a second call.
    std::vector<std::string> captions = captions_of(request.tabbed, fields(request.values));
    std::unique_ptr<FormDialog> dialog =
        new_form_dialog(request.title, request.accept_text, request.tabbed, std::move(events));
    set_form_fields(*dialog, std::move(rows), captions, true);
    std::unique_ptr<FormDialog> replaced = take_registered(number);
    registry().emplace(number, std::move(dialog));
    replaced.reset();
}

void apply_form_rows(uint64_t number, std::vector<FieldRow> rows, std::vector<std::string> captions,
                     bool rebuild) {
    auto& dialogs = registry();
    const auto found = dialogs.find(number);
    if (found == dialogs.end())
        return;
    set_form_fields(*found->second, std::move(rows), captions, rebuild);
}

void close_form_dialog(uint64_t number) {
    take_registered(number).reset();
}

}  // namespace velloran_qt::dialogs
