#include "velloran_ui_app/controllers/library/kind_picker.hpp"

namespace velloran_ui_app::controllers::library {

KindPicker kind_picker(std::span<const std::string> offered, const FormValues& values) {
    KindPicker picker;
    picker.options.assign(offered.begin(), offered.end());
    picker.selected = form_text(values, picker.key);
    return picker;
}

}  // namespace velloran_ui_app::controllers::library
