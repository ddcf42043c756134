#pragma once
// The material filter: the form dialog in which the user ticks the
// materials a preset suits, from the library's material names and the names
// the preset already lists, narrowed by a filter text. Confirming writes the
// ticked names into the manager's "materials" form value; the library is
// written only when the preset is saved. GUI thread only.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "velloran_ui_app/controllers/library/form_parsing.hpp"
#include "velloran_ui_app/form_field.hpp"

namespace velloran_ui_app::controllers::library {

class ToolLibraryModel;

// The library's names (sorted, unique, none blank), then each name of the
// materials text the library does not hold byte for byte, in text order.
std::vector<std::string> offered_material_names(const std::vector<std::string>& library_names,
                                                std::string_view materials);

// Exactly "true" under "m:" and the name.
bool material_is_ticked(const FormValues& values, std::string_view name);

// The heading, the filter line, one box per offered name the trimmed,
// lower-cased filter finds (a ticked name always), and the "Ticked:" count
// over every offered name.
std::vector<FormField> material_filter_rows(const std::vector<std::string>& offered,
                                            const FormValues& values);

// The ticked offered names in offered order, joined with ", "; empty for
// none.
std::string ticked_materials(const std::vector<std::string>& offered, const FormValues& values);

// Opens the "Materials" form over the library's names and the current
// materials text (the "materials" form value).
void open_material_filter(const std::shared_ptr<ToolLibraryModel>& model,
                          std::string_view materials);

// The dialog's answer: none (cancelled) changes nothing; otherwise the
// ticked names of the names offered at opening become the "materials" form
// value and the listener is called.
void apply_material_filter(ToolLibraryModel& model, const std::vector<std::string>& library_names,
                           std::string_view opened_materials, std::optional<FormValues> answer);

}  // namespace velloran_ui_app::controllers::library
