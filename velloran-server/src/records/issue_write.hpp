#pragma once
// The writer of a list of validation issues, as the validate route and the
// export answers hold it: each issue as velloran_wire/validation.hpp
// declares it.

#include <vector>

#include "json/emitter.hpp"
#include "records/field_write.hpp"
#include "rid_uri/check/validation_issue.hpp"
#include "velloran_wire/validation.hpp"

namespace velloran_server::records {

template <class E>
void write_validation_issues(E& e, const std::vector<rid_uri::check::ValidationIssue>& issues) {
    e.begin_array();
    for (const auto& issue : issues)
        write_fields_object(
            e, issue, velloran_wire::validation_issue_fields<rid_uri::check::ValidationIssue>());
    e.end_array();
}

}  // namespace velloran_server::records
