/*
 * Adds attachments to a report bundle, one per name, each with its own gzip size so that its
 * weight is known before anything is sealed.
 */
#include "lib_bug_report/bundle.hpp"

#include <algorithm>

#include "seal/archive.hpp"

namespace lib_bug_report {

std::optional<uint64_t> gzip_size(std::string_view data) {
    seal::GzipWriter gzip;
    if (!gzip.write(data))
        return std::nullopt;
    auto out = gzip.finish();
    if (!out)
        return std::nullopt;
    return out->size();
}

void add_attachment(ReportBundle& bundle, std::string name, std::string data, bool required) {
    // Measured before the data is moved from below; if compressing fails, the raw length stands
    // in.
    const uint64_t size = gzip_size(data).value_or(data.size());
    auto found = std::find_if(bundle.attachments.begin(), bundle.attachments.end(),
                              [&](const Attachment& a) { return a.name == name; });
    // A second add under the same name replaces the content and selects it again.
    if (found != bundle.attachments.end()) {
        found->data = std::move(data);
        found->size = size;
        found->required = required;
        found->include = true;
        return;
    }
    bundle.attachments.push_back(
        Attachment{std::move(name), std::move(data), size, required, true});
}

}  // namespace lib_bug_report
