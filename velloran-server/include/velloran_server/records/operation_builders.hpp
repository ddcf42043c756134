#pragma once
// How the records of the operation tree are filled from the live engine:
// property values as JSON, the `OperationDto` of any node, the `GroupDto` of
// a group and the depth-first list of a project's groups. None of these
// fails or changes the project; each reads the node, its project and their
// parts through their own accessors, one lock at a time, so a caller that
// needs one consistent picture holds the session's write lock (shared).

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "lib_base/uuid.hpp"
#include "rid_uri/operation/contour_like.hpp"
#include "rid_uri/operation/operation_group.hpp"
#include "rid_uri/operation/operation_node.hpp"
#include "rid_uri/project/project.hpp"
#include "rid_uri/property/property_value.hpp"
#include "rid_uri/selector/path_selector.hpp"
#include "velloran_server/records/operation_record.hpp"

namespace velloran_server::records {

// The JSON form of one property value in an operation record: the
// operation form of records::property_value_json (the enumerations by the
// engine's names, an entry strategy as an `EntryStrategyDto` object).
nlohmann::ordered_json property_value_to_json(const rid_uri::property::PropertyValue& value);

// None, Plunge and Laser are "plunge" without an angle; Ramp, Slot and
// Helix keep theirs.
records::EntryStrategyDto entry_strategy_dto(const rid_uri::property::EntryStrategy& entry);

// Property name to the node's own value (null when unset): the kind's
// descriptors, then its extra descriptors, "complex:" types left out.
// Empty for a group.
nlohmann::ordered_json explicit_property_values(const rid_uri::operation::OperationNode& node);
// The same keys with the values the node machines with.
nlohmann::ordered_json resolved_property_values(const rid_uri::operation::OperationNode& node);

// The part holding the path of that id: the first of the project's parts,
// in order, whose path map holds it.
std::optional<records::PathRefDto> path_ref_for_id(const rid_uri::project::Project& project,
                                                   const lib_base::Uuid& path_id);

// The project's parts, taken once for many records built at one revision;
// a path's holder is looked up by id in each part, never by copying a
// part's paths, so that a record costs nothing per path of the drawing.
class ProjectPaths {
  public:
    explicit ProjectPaths(const rid_uri::project::Project& project);
    const std::vector<rid_uri::part::SharedPart>& parts() const { return parts_; }
    std::optional<records::PathRefDto> path_ref(const lib_base::Uuid& path_id) const;

  private:
    std::vector<rid_uri::part::SharedPart> parts_;
};
records::TabsSpecDto tabs_spec_record(const rid_uri::operation::Tabs& tabs);
records::PathSelectorDto path_selector_record(const rid_uri::selector::PathSelector& selector);

// The record of a node. `type` is "group" for a group, else the kind's type
// text ("" for none); `parent_group` is the group holding the node, none
// for a child of the root group.
records::OperationDto build_operation_record(const rid_uri::operation::OperationNode& node,
                                             std::string type,
                                             const rid_uri::operation::OperationGroup* parent_group,
                                             const rid_uri::project::Project& project);
// The same over the parts taken once by the caller.
records::OperationDto build_operation_record(const rid_uri::operation::OperationNode& node,
                                             std::string type,
                                             const rid_uri::operation::OperationGroup* parent_group,
                                             const ProjectPaths& paths);
// The type text of a node: "group", the kind's registered text, or "".
std::string operation_record_type(const rid_uri::operation::OperationNode& node);
// build_operation_record with the type text worked out and `parent` (the
// group whose child list holds the node) read as none when it is the root.
records::OperationDto operation_record_for_node(const rid_uri::operation::OperationNode& node,
                                                const rid_uri::operation::OperationNode& parent,
                                                const rid_uri::project::Project& project);

// The group's own overrides, child ids and flags; what it inherits is not
// filled in.
records::GroupDto build_group_dto(const rid_uri::operation::OperationGroup& group);
// Appends the records of every group below `group`, depth first in child
// order, each group before its sub-groups; `group` itself is not appended.
void collect_groups(const rid_uri::operation::OperationGroup& group,
                    std::vector<records::GroupDto>& out);

}  // namespace velloran_server::records
