#include "velloran_ui_app/services/release.hpp"

#include <charconv>
#include <cstdlib>
#include <utility>

#include <fmt/format.h>

#include "lib_base/log.hpp"
#include "lib_base/version.hpp"
#include "velloran_client/records/text_reader.hpp"

#ifndef VELLORAN_RELEASE_FEED
#error "the release file's address comes from the build (VELLORAN_RELEASE_FEED)"
#endif

namespace velloran_ui_app::services::release {

namespace {

using velloran_client::records::TextReader;

constexpr std::string_view kFeedVariable = "VELLORAN_RELEASE_FEED";

#if defined(_WIN32)
constexpr std::string_view kSystemName = "windows";
#elif defined(__APPLE__)
constexpr std::string_view kSystemName = "macos";
#else
constexpr std::string_view kSystemName = "linux";
#endif

bool leap_year(uint32_t year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

uint32_t days_in_month(uint32_t year, uint32_t month) {
    constexpr uint32_t kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && leap_year(year) ? 29 : kDays[month - 1];
}

// A decimal number of one to nine digits.
std::optional<uint32_t> date_number(std::string_view text) {
    if (text.empty() || text.size() > 9)
        return std::nullopt;
    uint32_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

// The three members as read, before their own checks.
struct RawRelease {
    std::optional<std::string> version;
    std::optional<std::string> released;
    std::optional<std::string> url;
};

bool read_member_string(TextReader& in, std::optional<std::string>& slot, std::string_view key) {
    if (slot)
        return in.fail(fmt::format("duplicate field `{}`", key));
    if (in.peek() != '"')
        return in.invalid_type("a string");
    std::string value;
    if (!in.read_string(value))
        return false;
    slot = std::move(value);
    return true;
}

bool read_object(TextReader& in, RawRelease& raw) {
    if (!in.begin_object())
        return false;
    std::vector<std::string> others;
    bool first = true;
    for (;;) {
        std::string_view key;
        bool more = false;
        if (!in.next_key(first, key, more))
            return false;
        first = false;
        if (!more)
            break;
        if (key == "version") {
            if (!read_member_string(in, raw.version, "version"))
                return false;
        } else if (key == "released") {
            if (!read_member_string(in, raw.released, "released"))
                return false;
        } else if (key == "url") {
            if (!read_member_string(in, raw.url, "url"))
                return false;
        } else {
            // Other members are skipped, but only once each.
            std::string name(key);
            for (const std::string& seen : others)
                if (seen == name)
                    return in.fail(fmt::format("duplicate field `{}`", name));
            others.push_back(std::move(name));
            if (!in.skip_value())
                return false;
        }
    }
    for (const auto& [slot, name] :
         {std::pair{&raw.version, "version"}, std::pair{&raw.released, "released"},
          std::pair{&raw.url, "url"}})
        if (!*slot)
            return in.fail(fmt::format("missing field `{}`", name));
    return true;
}

bool read_array(TextReader& in, RawRelease& raw) {
    if (!in.begin_array())
        return false;
    std::optional<std::string>* slots[] = {&raw.version, &raw.released, &raw.url};
    for (size_t i = 0; i < 3; ++i) {
        bool more = false;
        if (!in.next_element(i == 0, more))
            return false;
        if (!more)
            return in.fail(fmt::format("invalid length {}, expected an array of 3 strings", i));
        if (in.peek() != '"')
            return in.invalid_type("a string");
        std::string value;
        if (!in.read_string(value))
            return false;
        *slots[i] = std::move(value);
    }
    return in.end_array();
}

bool read_raw(TextReader& in, RawRelease& raw) {
    const int next = in.peek();
    if (next == '{')
        return read_object(in, raw) && in.finish();
    if (next == '[')
        return read_array(in, raw) && in.finish();
    return in.invalid_type("a release object");
}

UpdateStatus status_of(UpdateStatus::Kind kind) {
    UpdateStatus status;
    status.kind = kind;
    return status;
}

// Runs the listener outside every lock.
void notify(const std::shared_ptr<const std::function<void()>>& listener) {
    if (listener && *listener)
        (*listener)();
}

}  // namespace

std::string release_feed_address() {
    if (const char* variable = std::getenv(std::string(kFeedVariable).c_str());
        variable != nullptr && *variable != '\0')
        return variable;
    return VELLORAN_RELEASE_FEED;
}

std::string user_agent() {
    return "Velloran/" + std::string(lib_base::kProgramVersion) + " (" + std::string(kSystemName) +
           ")";
}

std::optional<Date> parse_release_date(std::string_view text) {
    const size_t first = text.find('-');
    if (first == std::string_view::npos)
        return std::nullopt;
    const size_t second = text.find('-', first + 1);
    if (second == std::string_view::npos)
        return std::nullopt;
    const auto year = date_number(text.substr(0, first));
    const auto month = date_number(text.substr(first + 1, second - first - 1));
    const auto day = date_number(text.substr(second + 1));
    if (!year || !month || !day || *month < 1 || *month > 12 || *day < 1 ||
        *day > days_in_month(*year, *month))
        return std::nullopt;
    return Date{*year, *month, *day};
}

std::string to_string(const Date& date) {
    return fmt::format("{:04}-{:02}-{:02}", date.year, date.month, date.day);
}

std::expected<LatestRelease, std::string> read_latest_release(std::string_view address,
                                                              std::string_view body) {
    TextReader in(body);
    RawRelease raw;
    if (!read_raw(in, raw))
        return std::unexpected(std::string(address) +
                               " is not the latest-release file: " + in.error().message);
    LatestRelease release;
    auto version = semver::parse_version(*raw.version);
    if (!version)
        return std::unexpected("version " + semver::quoted(*raw.version) + ": " + version.error());
    release.version = std::move(*version);
    const auto released = parse_release_date(*raw.released);
    if (!released)
        return std::unexpected("released " + semver::quoted(*raw.released) + " is not YYYY-MM-DD");
    release.released = *released;
    // The download address goes to the desktop's opener: only an https
    // address, never a file, a script or another program's scheme.
    if (!split_https_address(*raw.url))
        return std::unexpected("url " + semver::quoted(*raw.url) + " is not an https address");
    release.url = std::move(*raw.url);
    return release;
}

std::optional<LatestRelease> fetch_latest_release(const std::string& address,
                                                  const HttpGetter& getter,
                                                  const lib_base::StopSignal& stop) {
    const auto failed = [](const std::string& reason) {
        lib_base::log::warn(kReleaseTarget, "no check for a newer release: {}", reason);
        return std::nullopt;
    };
    auto answer = getter.get(address, user_agent(), stop);
    if (!answer)
        return failed("cannot reach " + address + ": " + answer.error());
    if (answer->status != 200)
        return failed(address + " answered " + std::to_string(answer->status));
    auto release = read_latest_release(address, answer->body);
    if (!release)
        return failed(release.error());
    return std::move(*release);
}

ReleaseCheck::ReleaseCheck(Services services)
    : services_(std::move(services)),
      running_version_(semver::parse_version(lib_base::kProgramVersion).value()) {}

ReleaseCheck::~ReleaseCheck() {
    shutdown();
}

void ReleaseCheck::install_sources(std::vector<std::string> addresses,
                                   std::shared_ptr<const HttpGetter> getter) {
    std::lock_guard lock(sources_mutex_);
    sources_ = Sources{std::move(addresses), std::move(getter)};
}

UpdateStatus ReleaseCheck::status() const {
    std::lock_guard lock(status_mutex_);
    return status_;
}

void ReleaseCheck::set_status(UpdateStatus status) {
    {
        std::lock_guard lock(status_mutex_);
        status_ = std::move(status);
    }
    std::shared_ptr<const std::function<void()>> listener;
    {
        std::lock_guard lock(listener_mutex_);
        listener = listener_;
    }
    notify(listener);
}

void ReleaseCheck::set_status_listener(std::function<void()> listener) {
    auto shared = std::make_shared<const std::function<void()>>(std::move(listener));
    std::lock_guard lock(listener_mutex_);
    listener_ = std::move(shared);
}

void ReleaseCheck::shutdown(std::chrono::milliseconds bound) {
    std::vector<lib_base::NamedThread> threads;
    {
        std::lock_guard lock(threads_mutex_);
        shut_down_ = true;
        threads.swap(threads_);
    }
    for (lib_base::NamedThread& thread : threads)
        thread.request_stop();
    const auto deadline = std::chrono::steady_clock::now() + bound;
    for (lib_base::NamedThread& thread : threads) {
        const auto left = deadline - std::chrono::steady_clock::now();
        if (!thread.join_for(std::max(left, std::chrono::steady_clock::duration::zero())))
            lib_base::log::warn(kReleaseTarget, "a release check did not end within {} ms",
                                bound.count());
    }
}

bool start_release_check(const std::shared_ptr<ReleaseCheck>& check, CheckMode mode) {
    std::vector<std::string> addresses;
    std::shared_ptr<const HttpGetter> getter;
    {
        std::lock_guard lock(check->sources_mutex_);
        if (!check->sources_)
            return false;
        addresses = check->sources_->addresses;
        getter = check->sources_->getter;
    }
    const auto& preferences = check->services_.preferences;
    if (preferences && !preferences->current_preferences().update_check_enabled) {
        check->set_status(status_of(UpdateStatus::Kind::Off));
        return false;
    }
    check->set_status(status_of(UpdateStatus::Kind::Checking));

    std::lock_guard lock(check->threads_mutex_);
    if (check->shut_down_)
        return false;
    // Checks that ended are joined here, so the list stays short.
    std::erase_if(check->threads_, [](lib_base::NamedThread& thread) {
        return thread.finished() && thread.join_for(std::chrono::milliseconds(0));
    });
    auto thread = lib_base::NamedThread::start(
        std::string(kThreadName),
        [addresses = std::move(addresses), getter = std::move(getter),
         weak = std::weak_ptr<ReleaseCheck>(check), ui = check->services_.ui_executor,
         mode](const lib_base::StopSignal& stop) {
            check_for_release(addresses, *getter, weak, ui, mode, stop);
        },
        0);
    if (!thread) {
        lib_base::log::warn(kReleaseTarget, "no check for a newer release: cannot start {}: {}",
                            kThreadName, thread.error());
        // The status is set from the GUI thread's queue, like every result.
        check->services_.ui_executor([weak = std::weak_ptr<ReleaseCheck>(check), mode] {
            if (auto live = weak.lock())
                show_release_result(std::nullopt, *live, mode);
        });
        return false;
    }
    check->threads_.push_back(std::move(*thread));
    return true;
}

void check_for_release(const std::vector<std::string>& addresses, const HttpGetter& getter,
                       const std::weak_ptr<ReleaseCheck>& check, const lib_ui_kit::Executor& ui,
                       CheckMode mode, const lib_base::StopSignal& stop) {
    std::optional<LatestRelease> best;
    for (const std::string& address : addresses) {
        if (stop.stop_requested())
            return;
        auto release = fetch_latest_release(address, getter, stop);
        if (release && (!best || semver::compare(release->version, best->version) >= 0))
            best = std::move(release);
    }
    if (stop.stop_requested())
        return;
    ui([check, best = std::move(best), mode] {
        if (auto live = check.lock())
            show_release_result(best, *live, mode);
    });
}

UpdateStatus available_status(const LatestRelease& release, std::string_view docs_base) {
    const std::string version = semver::to_string(release.version);
    const std::string sentence = semver::is_dev_build(release.version)
                                     ? "It is a dev release"
                                     : "It was released on " + to_string(release.released);
    UpdateStatus status;
    status.kind = UpdateStatus::Kind::Available;
    status.headline = "Velloran " + version + " is available.";
    status.detail = sentence + ". You can download it from " + release.url + ".";
    status.action_label = "Download";
    status.action_url = release.url;
    status.whats_new_url =
        std::string(docs_base) + "/docs/velloran/" + version + "/release-notes.html";
    return status;
}

void show_release_result(const std::optional<LatestRelease>& release, ReleaseCheck& check,
                         CheckMode mode) {
    if (!release) {
        check.set_status(status_of(UpdateStatus::Kind::Failed));
        return;
    }
    if (semver::compare(release->version, check.running_version()) <= 0) {
        check.set_status(status_of(UpdateStatus::Kind::UpToDate));
        return;
    }
    UpdateStatus status = available_status(*release, help::documentation_base());
    check.set_status(status);
    if (mode != CheckMode::AtStartUp || !check.services().dialogs)
        return;
    const std::shared_ptr<dialogs::Dialogs>& dialogs = check.services().dialogs;
    dialogs->ask_choice(
        "Velloran Update", status.headline, status.detail,
        {status.action_label, "What's New", "Later"},
        [action_url = status.action_url, whats_new_url = status.whats_new_url,
         opener = check.services().opener,
         // The dialogs hold the notice: the answer must not hold them.
         weak = std::weak_ptr<dialogs::Dialogs>(dialogs)](std::optional<uint32_t> index) {
            answer_update_notice(index, action_url, whats_new_url, opener, weak.lock());
        });
}

void open_release_address(const std::string& address, const help::Opener& opener,
                          dialogs::Dialogs& dialogs) {
    if (!opener) {
        dialogs.show_error("Cannot open " + address + ": no application opens web addresses");
        return;
    }
    if (auto opened = opener(address); !opened)
        dialogs.show_error("Cannot open " + address + ": " + opened.error());
}

void answer_update_notice(std::optional<uint32_t> index, const std::string& action_url,
                          const std::string& whats_new_url, const help::Opener& opener,
                          const std::shared_ptr<dialogs::Dialogs>& dialogs) {
    if (!index || *index > 1 || !dialogs)
        return;
    open_release_address(*index == 0 ? action_url : whats_new_url, opener, *dialogs);
}

void press_about_button(const std::shared_ptr<ReleaseCheck>& check, std::string_view id) {
    if (!check)
        return;
    if (id == "check") {
        start_release_check(check, CheckMode::OnRequest);
        return;
    }
    const UpdateStatus status = check->status();
    if (status.kind != UpdateStatus::Kind::Available || !check->services().dialogs)
        return;
    if (id == "download")
        open_release_address(status.action_url, check->services().opener,
                             *check->services().dialogs);
    else if (id == "whats-new")
        open_release_address(status.whats_new_url, check->services().opener,
                             *check->services().dialogs);
}

}  // namespace velloran_ui_app::services::release
