#pragma once
// The writer of a list of validation issues, as the validate route and the
// export answers hold it: each issue's severity, source, message and
// suggestion (null when it has none), in that order.

#include <vector>

#include "json/emitter.hpp"
#include "rid_uri/check/validation_issue.hpp"

namespace velloran_server::records {

template <class E>
void write_validation_issues(E& e, const std::vector<rid_uri::check::ValidationIssue>& issues) {
    e.begin_array();
    for (const auto& issue : issues) {
        e.begin_object();
        e.key("severity");
        e.string(rid_uri::check::to_string(issue.severity));
        e.key("source");
        e.string(issue.source);
        e.key("message");
        e.string(issue.message);
        e.key("suggestion");
        if (issue.suggestion)
            e.string(*issue.suggestion);
        else
            e.null();
        e.end_object();
    }
    e.end_array();
}

}  // namespace velloran_server::records
