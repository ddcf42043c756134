/*
 * Gathers a surface operation's validation issues into one list: the common checks come first,
 * then the surface-in-stock checks, reported under the operation's display name, are moved onto
 * its end.
 */
#include "rid_uri/operation/surface/surface_kind.hpp"

#include "rid_uri/operation/common_checks.hpp"

namespace rid_uri::operation {

std::vector<check::ValidationIssue> surface_kind_issues(const Operation& operation,
                                                        const SurfaceRecord& surface) {
    std::vector<check::ValidationIssue> found = validate_operation_common(operation);
    for (check::ValidationIssue& issue :
         check_surface_in_stock(operation, surface, operation.display_name())) {
        found.push_back(std::move(issue));
    }
    return found;
}

}  // namespace rid_uri::operation
