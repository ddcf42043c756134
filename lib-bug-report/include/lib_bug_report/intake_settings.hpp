#pragma once
// Where reports go and for whom they are sealed. Both defaults are build
// settings (VELLORAN_REPORT_DEFAULT_URL, VELLORAN_REPORT_DEFAULT_KEY); the
// environment variables VELLORAN_REPORT_URL and VELLORAN_REPORT_KEY override
// them for one run.

#include <string>
#include <string_view>

namespace lib_bug_report {

// The default intake base, "https://" and its host.
std::string_view default_intake_url();
// The default intake's host name: shown before every intake error.
std::string_view default_intake_host();
// The default intake public key, 64 hexadecimal digits.
std::string_view default_intake_key();

// VELLORAN_REPORT_URL when set and valid UTF-8, else the default; every
// trailing "/" removed.
std::string intake_base_url();
// VELLORAN_REPORT_KEY when set, else the default (checked when sealing).
std::string intake_public_key();

}  // namespace lib_bug_report
