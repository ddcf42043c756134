/*
 * Shows a read-only text of the machine setup and, on finish, creates the machine in the library.
 * The summary is built straight from the wizard data when the review page loads, travels to fields
 * as one text value, and is not used for the write. Finishing turns the same data into a
 * definition, sends it through create_library_machine and hands the created record to the
 * callback.
 */
#include "velloran_ui_app/wizard/machines/machine_setup.hpp"

#include <fmt/format.h>

#include "lib_base/log.hpp"
#include "velloran_client/client_error.hpp"
#include "velloran_ui_app/controllers/library/machine_writes.hpp"
#include "velloran_ui_app/wizard/format.hpp"
#include "velloran_ui_app/wizard/machines/answers.hpp"
#include "velloran_ui_app/wizard/material/data.hpp"

namespace velloran_ui_app::wizard::machines {
namespace {

using format::format_decimals;
using material::data_number;
using material::data_text;
using material::data_whole;

}  // namespace

std::string machine_review_summary(const engine::WizardData& data) {
    // An absent number shows as 0. Travel and spin-up time get one decimal and feed rates none, so
    // 300 shows as "300.0" and 5000 as "5000".
    const auto number = [&](std::string_view key) { return data_number(data, key).value_or(0.0); };
    const auto travel = [&](std::string_view key) { return format_decimals(number(key), 1); };
    const auto feed = [&](std::string_view key) { return format_decimals(number(key), 0); };
    const bool mist = data_bool(data, kMistCoolantKey).value_or(false);
    const bool air = data_bool(data, kAirCoolantKey).value_or(false);
    // Defaults to true, as machine_definition_from_answers does, so the summary and the machine
    // agree when the answer is absent.
    const bool variable = data_bool(data, kSpindleControlKey).value_or(true);

    std::string text;
    const auto line = [&](std::string_view content) {
        text.append(content);
        text.push_back('\n');
    };
    line("MACHINE NAME");
    line("  " + data_text(data, kMachineNameKey).value_or(std::string(kUnnamedMachine)));
    line("");
    line("WORK AREA");
    line(fmt::format("  X Travel: {} mm", travel(kWorkAreaXKey)));
    line(fmt::format("  Y Travel: {} mm", travel(kWorkAreaYKey)));
    line(fmt::format("  Z Travel: {} mm", travel(kWorkAreaZKey)));
    line("");
    line("FEED RATES");
    line(fmt::format("  Max Feed Rate: {} mm/min", feed(kMaxFeedRateKey)));
    line(fmt::format("  Max Cutting Rate: {} mm/min", feed(kMaxCuttingRateKey)));
    line("");
    line("SPINDLE");
    line(fmt::format("  Variable Speed: {}", variable ? "Yes" : "No"));
    // The RPM line is left out for a fixed spindle, whose definition carries 0 for both bounds.
    if (variable)
        line(fmt::format("  RPM Range: {} - {}", data_whole(data, kMinRpmKey).value_or(0),
                         data_whole(data, kMaxRpmKey).value_or(0)));
    line(fmt::format("  Spin-up Time: {} seconds", travel(kSpinUpTimeKey)));
    line("");
    line("COOLANT");
    if (!mist && !air)
        line("  None configured");
    if (mist)
        line("  Mist Coolant (M7): Enabled");
    if (air)
        line("  Air Blast (M8): Enabled");
    line("");
    line("CONTROLLER");
    line("  G-code Dialect: " + data_text(data, kGcodeDialectKey).value_or("grbl"));
    line("  Program Units: " + data_text(data, kGcodeUnitsKey).value_or("MM"));
    return text;
}

engine::FieldValues MachineReviewStep::load_values(const engine::WizardContext& context) const {
    return {{std::string(kSummaryKey), machine_review_summary(context.data)}};
}

std::vector<FormField> MachineReviewStep::fields(const engine::FieldValues& values) const {
    FormField note = form_field_new("", FieldKind::Note, "",
                                    "Review your machine configuration below. Click 'Finish' to "
                                    "save the machine, or use 'Previous' to make changes.");
    note.muted = true;
    const auto found = values.find(kSummaryKey);
    FormField summary = form_field_new(kSummaryKey, FieldKind::MultiLine, "",
                                       found == values.end() ? std::string() : found->second);
    // Disabled because the text is derived: an edit here would reach no answer.
    summary.enabled = false;
    return {form_field_new("", FieldKind::Heading, "Review Configuration", ""), std::move(note),
            std::move(summary)};
}

engine::FinishResult finish_machine_setup(const services::machine::MachineState& machines,
                                          const MachineCreatedCallback& created,
                                          const engine::WizardContext& context) {
    const auto machine = machine_definition_from_answers(context.data, kUnnamedMachine);
    auto made = controllers::library::create_library_machine(
        controllers::library::machines_connection(machines), machine.to_write());
    // On failure the error text goes back to the wizard and the callback does not run, so this
    // call leaves the current machine as it was.
    if (!made)
        return std::unexpected(velloran_client::fmt_client_error(made.error()));
    lib_base::log::info(kLogTarget, "created the machine {}", made->name);
    // Passes on the record that the library returned, not the definition that was sent.
    created(*made);
    return {};
}

}  // namespace velloran_ui_app::wizard::machines
