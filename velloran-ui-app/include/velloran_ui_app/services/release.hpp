#pragma once
// The check for a newer release: the release file published on the maker's
// site is fetched over HTTPS on a thread of its own, read strictly, and its
// version ranked against the program's; the outcome is the update status
// that the About dialog shows, and a check at start-up that finds a newer
// release also shows the update notice.
//
// The file is outside input: HTTPS only, no redirect followed, the body
// capped, each wait bounded, the JSON read strictly, and the download
// address taken only when it is an https address. Nothing is downloaded or
// run; the addresses only go to the desktop's opener when the user asks.
//
// Threads: start_release_check, show_release_result and the notice's
// answer run on the GUI thread (the start may also run on the start-up
// thread); each check runs on its own "velloran-release-check" thread,
// which touches nothing shared but posts its result to the UI executor.
// The status has its own mutex, the listener slot a second one, and the
// sources a third; none is held while another is taken or while the
// listener runs. shutdown stops every running check's I/O and joins it
// within its bound.

#include <chrono>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lib_base/thread.hpp"
#include "lib_ui_kit/task.hpp"
#include "velloran_ui_app/prefs/preferences.hpp"
#include "velloran_ui_app/services/dialogs.hpp"
#include "velloran_ui_app/services/help.hpp"
#include "velloran_ui_app/services/semver.hpp"

namespace velloran_ui_app::services::release {

inline constexpr std::string_view kReleaseTarget = "velloran_ui_app::services::release";
inline constexpr std::string_view kThreadName = "velloran-release-check";

// The bounds of one fetch.
struct HttpLimits {
    // Name resolution and the connection together.
    std::chrono::milliseconds connect{10'000};
    // Each single send or receive (the TLS handshake included).
    std::chrono::milliseconds io{20'000};
    size_t max_body = 65'536;
};

// The release file's address, a build setting (VELLORAN_RELEASE_FEED); the
// environment variable of the same name replaces it for one run (tests
// point it at a local server).
std::string release_feed_address();

// "Velloran/" + the version + " (" + the system's short name + ")".
std::string user_agent();

struct HttpAnswer {
    unsigned status = 0;
    std::string body;
};

// GETs one https address over HTTP/1.1 ("Host", "User-Agent", "Accept: */*",
// "Connection: close"), the server checked against the system's
// certificate authorities (SSL_CERT_FILE and SSL_CERT_DIR honoured). A
// redirect is an answer like any other, never followed. The error text
// says what failed; a stop requested on `stop` ends the wait at once.
class HttpGetter {
  public:
    virtual ~HttpGetter() = default;
    [[nodiscard]] virtual std::expected<HttpAnswer, std::string> get(
        std::string_view address, std::string_view user_agent,
        const lib_base::StopSignal& stop) const = 0;
};

std::shared_ptr<const HttpGetter> make_https_getter(HttpLimits limits = {});

// An https address split for the request. Refused: another scheme, user
// information, an empty host, a bad port, and any control character or
// space anywhere (they would reach the request's head).
struct HttpsAddress {
    std::string host;  // an IPv6 address without its brackets
    uint16_t port = 443;
    std::string target;  // the path and query, "/" at least
};
[[nodiscard]] std::expected<HttpsAddress, std::string> split_https_address(
    std::string_view address);

// A calendar date of a release file.
struct Date {
    uint32_t year = 0;
    uint32_t month = 0;
    uint32_t day = 0;
    friend bool operator==(const Date&, const Date&) = default;
};

// Decimal year, month and day joined by "-" that name a real day of the
// Gregorian calendar (2026-02-30 does not).
std::optional<Date> parse_release_date(std::string_view text);
// YYYY-MM-DD.
std::string to_string(const Date& date);

// What one release file says.
struct LatestRelease {
    semver::Version version;
    Date released;
    // The download address, an https address used unchanged.
    std::string url;
};

// Reads a release file: an object with the string members "version",
// "released" and "url" (others skipped; a member given twice, a missing
// one, a value that is not a string, or anything but white space after it
// refuses it), or an array of the three strings in that order. The error is
// the failure's text as the log shows it.
[[nodiscard]] std::expected<LatestRelease, std::string> read_latest_release(
    std::string_view address, std::string_view body);

// One address: fetched with the getter and read; a failure is logged as
// "no check for a newer release: <reason>" and gives none.
std::optional<LatestRelease> fetch_latest_release(const std::string& address,
                                                  const HttpGetter& getter,
                                                  const lib_base::StopSignal& stop);

using UpdateStatus = help::ReleaseState;

enum class CheckMode : uint8_t { AtStartUp, OnRequest };

// The window's release check: its sources, the status and the running
// checks.
class ReleaseCheck {
  public:
    struct Services {
        lib_ui_kit::Executor ui_executor;
        std::shared_ptr<dialogs::Dialogs> dialogs;
        help::Opener opener;
        std::shared_ptr<prefs::PreferencesController> preferences;
    };

    explicit ReleaseCheck(Services services);
    ReleaseCheck(const ReleaseCheck&) = delete;
    ReleaseCheck& operator=(const ReleaseCheck&) = delete;
    // Stops and joins the running checks (shutdown).
    ~ReleaseCheck();

    // The addresses in the order they are fetched, and their getter.
    void install_sources(std::vector<std::string> addresses,
                         std::shared_ptr<const HttpGetter> getter);

    UpdateStatus status() const;
    // Replaces the status, then calls the listener outside every lock.
    void set_status(UpdateStatus status);
    // Called after every change of the status, on the thread that set it.
    void set_status_listener(std::function<void()> listener);

    const semver::Version& running_version() const { return running_version_; }
    const Services& services() const { return services_; }

    // Stops every running check (its I/O ends at once) and joins them all
    // within `bound` in total; later starts are refused.
    void shutdown(std::chrono::milliseconds bound = std::chrono::milliseconds(1000));

  private:
    friend bool start_release_check(const std::shared_ptr<ReleaseCheck>& check, CheckMode mode);

    struct Sources {
        std::vector<std::string> addresses;
        std::shared_ptr<const HttpGetter> getter;
    };

    const Services services_;
    const semver::Version running_version_;

    mutable std::mutex sources_mutex_;
    std::optional<Sources> sources_;

    mutable std::mutex status_mutex_;
    UpdateStatus status_;

    mutable std::mutex listener_mutex_;
    std::shared_ptr<const std::function<void()>> listener_;

    std::mutex threads_mutex_;
    std::vector<lib_base::NamedThread> threads_;
    bool shut_down_ = false;
};

// Starts a check: nothing without sources; Off (no thread) when the
// preference turns the check off; else Checking and a new thread. True when
// a thread started.
bool start_release_check(const std::shared_ptr<ReleaseCheck>& check, CheckMode mode);

// The body of a check's thread: every address fetched in order, the
// highest version kept (the later address on a tie), the result posted to
// the UI executor for show_release_result.
void check_for_release(const std::vector<std::string>& addresses, const HttpGetter& getter,
                       const std::weak_ptr<ReleaseCheck>& check, const lib_ui_kit::Executor& ui,
                       CheckMode mode, const lib_base::StopSignal& stop);

// GUI thread: Failed without a release, UpToDate when it is not above the
// running version, else Available with its texts (and, at start-up, the
// update notice).
void show_release_result(const std::optional<LatestRelease>& release, ReleaseCheck& check,
                         CheckMode mode);

// The texts of an available release; `docs_base` is the documentation
// site's base address.
UpdateStatus available_status(const LatestRelease& release, std::string_view docs_base);

// Opens an address; an opener error shows "Cannot open <address>: <error>".
void open_release_address(const std::string& address, const help::Opener& opener,
                          dialogs::Dialogs& dialogs);

// The update notice's answer: 0 opens the download address, 1 the release
// notes; "Later" or no button does nothing.
void answer_update_notice(std::optional<uint32_t> index, const std::string& action_url,
                          const std::string& whats_new_url, const help::Opener& opener,
                          const std::shared_ptr<dialogs::Dialogs>& dialogs);

// The About dialog's buttons: "check" starts a check (OnRequest);
// "download" and "whats-new" open the available release's addresses and do
// nothing unless a newer release is available.
void press_about_button(const std::shared_ptr<ReleaseCheck>& check, std::string_view id);

}  // namespace velloran_ui_app::services::release
