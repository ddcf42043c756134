/*
 * Plans a program stop in place of cuts. plan() returns a single group without paths, which
 * carries the message, the operation's name as its comment and its id. The same message is read by
 * issues(), which warns when the operator would be told nothing.
 */
#include "rid_uri/operation/pause/pause_operation.hpp"

#include <utility>

#include <fmt/format.h>

#include "debug_text.hpp"
#include "lib_base/unicode.hpp"
#include "rid_uri/operation/capabilities.hpp"
#include "rid_uri/operation/type_name.hpp"
#include "rid_uri/toolpath/plan/cutting_group.hpp"

namespace rid_uri::operation {
namespace {

// Registers the name during static initialisation. The constant only gives the call a place to run
// at namespace scope, and nothing reads it.
[[maybe_unused]] const bool kTypeNameRegistered = [] {
    register_operation_type_name(typeid(PauseOperation),
                                 [](const OperationNode&) -> std::optional<std::string_view> {
                                     return to_string(OperationKind::Pause);
                                 });
    return true;
}();

}  // namespace

std::shared_ptr<PauseOperation> PauseOperation::create(Uuid id, std::string name) {
    return std::shared_ptr<PauseOperation>(new PauseOperation(id, std::move(name)));
}

std::string PauseOperation::fmt() const {
    const std::optional<std::string> text = message();
    return fmt::format("PauseOperation {{ core: {}, message: Mutex {{ data: {} }} }}",
                       core_.debug_text(),
                       text ? "Some(" + debug_quoted(*text) + ")" : std::string("None"));
}

SharedNode PauseOperation::duplicate() const {
    auto copy = create(Uuid::new_v4(), core_.name() + " (Copy)");
    copy->core_.copy_from(core_);
    copy->settings_.copy_from(settings_);
    return copy;
}

CamResult<std::vector<toolpath::plan::CuttingGroup>> PauseOperation::plan() const {
    // Built directly: CuttingGroup::create refuses a group without cuts.
    toolpath::plan::CuttingGroup stop;
    // A missing message becomes an empty string, so the stop is planned all the same. issues()
    // only warns about it.
    stop.pause_message = message().value_or(std::string());
    stop.comment = core_.name();
    stop.operation_id = id();
    return std::vector<toolpath::plan::CuttingGroup>{std::move(stop)};
}

std::vector<check::ValidationIssue> PauseOperation::issues() const {
    const std::optional<std::string> text = message();
    // A message of nothing but white space counts as missing here, though plan() passes it on as
    // it is.
    if (text && !lib_base::unicode::trim_white_space(*text).empty()) {
        return {};
    }
    return {check::ValidationIssue::create(
                check::Severity::Warning, display_name(),
                "The pause has no message, so the operator is not told why the program stopped")
                .with_suggestion("Say what to check or do before resuming")};
}

OperationCapabilities PauseOperation::capabilities() const {
    return capabilities_of(OperationKind::Pause);
}

std::vector<property::PropertyDescriptor> PauseOperation::extra_property_descriptors() const {
    return PauseSettings::own_descriptors();
}

}  // namespace rid_uri::operation
