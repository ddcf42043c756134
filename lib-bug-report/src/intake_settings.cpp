/*
 * Supplies the intake's address and key, taking environment variables over the built-in defaults.
 */
#include "lib_bug_report/intake_settings.hpp"

#include <cstdlib>

#include "lib_base/unicode.hpp"

namespace lib_bug_report {

std::string_view default_intake_url() {
    return VELLORAN_REPORT_DEFAULT_URL;
}

std::string_view default_intake_host() {
    std::string_view host = default_intake_url();
    if (const size_t scheme = host.find("://"); scheme != std::string_view::npos)
        host.remove_prefix(scheme + 3);
    return host.substr(0, host.find_first_of("/:"));
}

std::string_view default_intake_key() {
    return VELLORAN_REPORT_DEFAULT_KEY;
}

std::string intake_base_url() {
    std::string base(default_intake_url());
    // A value that is not valid UTF-8 is ignored and the default stays.
    if (const char* set = std::getenv("VELLORAN_REPORT_URL");
        set != nullptr && lib_base::unicode::is_valid_utf8(set))
        base = set;
    while (!base.empty() && base.back() == '/')
        base.pop_back();
    return base;
}

std::string intake_public_key() {
    // Even an empty variable replaces the default key.
    if (const char* set = std::getenv("VELLORAN_REPORT_KEY"); set != nullptr)
        return set;
    return std::string(default_intake_key());
}

}  // namespace lib_bug_report
