#pragma once
// The "Mark Waste" form: how far down the waste goes and whether it is the
// inside of the paths or the stock outside the one path. Built on any
// thread; the dialog service shows it.

#include <cstddef>
#include <vector>

#include "velloran_qt/form_dialog.hpp"
#include "velloran_qt/form_field.hpp"

namespace velloran_qt::waste_form {

// The two rows for the current values; a missing value gives an empty
// text. With several paths the side stays "Inside" and cannot be changed:
// nested paths fill even-odd, and only one path has an outside.
[[nodiscard]] std::vector<FormField> waste_form_rows(bool single_path,
                                                     const dialogs::FormValues& values);

// The request for marking `path_count` paths, starting from `initial`.
[[nodiscard]] dialogs::FormRequest waste_form_request(size_t path_count,
                                                      dialogs::FormValues initial);

}  // namespace velloran_qt::waste_form
