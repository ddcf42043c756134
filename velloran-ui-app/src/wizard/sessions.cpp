/*
 * Keeps each wizard run as a JSON file of its own, named after its session id and wizard kind.
 * Saving checks both names, builds the text and writes it; loading picks files by the ending of
 * their name, parses them strictly, moves the ones that fail out of the way and returns the rest
 * newest first. The same two name checks apply to contexts being saved or deleted and to records
 * being read. No run is cached, so every call works from the folder as it stands.
 */
#include "velloran_ui_app/wizard/sessions.hpp"

#include <algorithm>
#include <array>
#include <limits>
#include <set>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "lib_base/atomic_file.hpp"
#include "lib_base/log.hpp"
#include "lib_base/uuid.hpp"
#include "velloran_client/records/read_error.hpp"

namespace velloran_ui_app::wizard::sessions {
namespace {

using engine::JsonValue;
namespace fs = std::filesystem;

// The order is part of the format: a record may also be a plain array, matched by position, and
// `context_from` reads its values by these indexes. Moving an entry means changing those indexes
// too.
constexpr std::array<std::string_view, 7> kMembers = {
    "session_id", "wizard_type", "data", "current_step", "created_at", "last_modified", "version"};

// Keeps path separators and dots out of file names. The underscore is excluded as well, since it
// divides id from kind: were "a-b_c" a valid kind, a search for the kind "c" would also match its
// files.
bool is_plain_kind(std::string_view text) {
    return !text.empty() && std::ranges::all_of(text, [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
    });
}

// The JSON parser marks only integers without a sign as unsigned, so -1 and 3.0 are both refused.
// `max` is inclusive.
std::expected<uint64_t, std::string> read_unsigned(const JsonValue& value, std::string_view name,
                                                   uint64_t max) {
    if (!value.is_number_unsigned())
        return std::unexpected(fmt::format("`{}` is not a whole number of 0 or more", name));
    const auto n = value.get<uint64_t>();
    if (n > max)
        return std::unexpected(fmt::format("`{}` is out of range", name));
    return n;
}

std::expected<std::string, std::string> read_text(const JsonValue& value, std::string_view name) {
    if (!value.is_string())
        return std::unexpected(fmt::format("`{}` is not a text", name));
    return value.get<std::string>();
}

// The seven values in table order.
std::expected<WizardContext, std::string> context_from(std::span<const JsonValue* const> v) {
    // Expects seven non-null pointers. Everything is copied out of them, so the context does not
    // depend on the parsed document afterwards.
    WizardContext context;
    auto id = read_text(*v[0], kMembers[0]);
    if (!id)
        return std::unexpected(id.error());
    // The id names the run's file: only a UUID's own characters may reach a
    // path.
    if (!is_session_id(*id))
        return std::unexpected("`session_id` is not a lower-case UUID");
    context.session_id = std::move(*id);
    auto type = read_text(*v[1], kMembers[1]);
    if (!type)
        return std::unexpected(type.error());
    if (!is_plain_kind(*type))
        return std::unexpected("`wizard_type` is not a wizard kind");
    context.wizard_type = std::move(*type);
    if (!v[2]->is_object())
        return std::unexpected("`data` is not an object");
    for (const auto& [key, value] : v[2]->items())
        context.data.insert_or_assign(key, value);
    constexpr uint64_t kAny = std::numeric_limits<uint64_t>::max();
    // All four are read before any is checked; the loop below then reports the first failure in
    // this order.
    auto step = read_unsigned(*v[3], kMembers[3], kAny);
    auto created = read_unsigned(*v[4], kMembers[4], kAny);
    auto modified = read_unsigned(*v[5], kMembers[5], kAny);
    auto version = read_unsigned(*v[6], kMembers[6], std::numeric_limits<uint32_t>::max());
    for (const auto* read : {&step, &created, &modified, &version})
        if (!*read)
            return std::unexpected(read->error());
    context.current_step = *step;
    context.created_at = *created;
    context.last_modified = *modified;
    // Cannot cut off bits, because the read above already refused anything over the 32-bit
    // maximum, such as 4294967296.
    context.version = static_cast<uint32_t>(*version);
    return context;
}

// Sets the file aside under its name + ".bad" so that it is neither offered
// again nor lost.
void set_aside(const fs::path& path, std::string_view reason) {
    // The added suffix means the name no longer ends in ".json", which is what the loader looks
    // for. If the rename fails, that is only logged, and the file is tried again on the next load.
    lib_base::log::warn(kLogTarget, "setting aside the unreadable wizard session {}: {}",
                        path.string(), reason);
    fs::path target = path;
    target += kSetAsideSuffix;
    std::error_code error;
    fs::rename(path, target, error);
    if (error)
        lib_base::log::warn(kLogTarget, "cannot set aside {}: {}", path.string(), error.message());
}

}  // namespace

fs::path sessions_folder(const fs::path& data_dir) {
    return data_dir / kSessionsFolder;
}

// Parsing alone may accept other spellings of the same UUID. Printing it back and comparing admits
// just one spelling, so an id with capitals is refused and one run cannot have two file names. The
// length is 32 digits plus 4 dashes.
bool is_session_id(std::string_view text) {
    if (text.size() != 36)
        return false;
    const auto parsed = lib_base::Uuid::parse(text);
    return parsed && parsed->to_string() == text;
}

// Saving and deleting both take the name from here, so they reach the same file as long as id and
// kind are unchanged. For the kind "bit-1" the name is the id followed by "_bit-1.json".
std::expected<fs::path, std::string> session_file_name(const WizardContext& context) {
    if (!is_session_id(context.session_id))
        return std::unexpected(
            fmt::format("the session id \"{}\" is not a lower-case UUID", context.session_id));
    if (!is_plain_kind(context.wizard_type))
        return std::unexpected(
            fmt::format("the wizard kind \"{}\" is not a plain name", context.wizard_type));
    return fs::path(fmt::format("{}_{}.json", context.session_id, context.wizard_type));
}

// Writes the object form with the seven members the parser requires. A new member has to be added
// here, in `kMembers` and in `context_from`.
std::string wizard_session_json(const WizardContext& context) {
    JsonValue data = JsonValue::object();
    for (const auto& [key, value] : context.data)
        data[key] = value;
    JsonValue record = JsonValue::object();
    record["session_id"] = context.session_id;
    record["wizard_type"] = context.wizard_type;
    record["data"] = std::move(data);
    record["current_step"] = context.current_step;
    record["created_at"] = context.created_at;
    record["last_modified"] = context.last_modified;
    record["version"] = context.version;
    // Invalid UTF-8 in a stored text is written replaced rather than refused.
    return record.dump(2, ' ', false, JsonValue::error_handler_t::replace);
}

std::expected<WizardContext, std::string> parse_wizard_session(std::string_view text) {
    // The members of the record itself may not repeat; nesting is bounded.
    std::string repeated;
    std::set<std::string, std::less<>> seen;
    bool too_deep = false;
    // Repeats have to be caught during parsing, because the finished object holds just one value
    // for each key. Keys of the outermost object arrive at depth 1; repeats further down, inside
    // `data`, are not looked for.
    const JsonValue::parser_callback_t check = [&](int depth, JsonValue::parse_event_t event,
                                                   JsonValue& parsed) {
        if (depth > velloran_client::records::kMaxNesting)
            too_deep = true;
        if (event == JsonValue::parse_event_t::key && depth == 1 && parsed.is_string()) {
            auto key = parsed.get<std::string>();
            if (!seen.insert(key).second && repeated.empty())
                repeated = std::move(key);
        }
        // Returning false discards the value but does not end the parse, so the flag carries the
        // verdict to the check that follows it.
        return !too_deep;
    };
    JsonValue root;
    try {
        root = JsonValue::parse(text.begin(), text.end(), check, true, false);
    } catch (const JsonValue::exception& error) {
        return std::unexpected(fmt::format("not valid JSON: {}", error.what()));
    }
    // Comes before any use of `root`, which may have lost values to the callback by then.
    if (too_deep)
        return std::unexpected("nested too deeply");
    std::array<const JsonValue*, 7> values{};
    if (root.is_object()) {
        if (!repeated.empty())
            return std::unexpected(fmt::format("`{}` is given twice", repeated));
        for (size_t i = 0; i < kMembers.size(); ++i) {
            const auto found = root.find(kMembers[i]);
            if (found == root.end())
                return std::unexpected(fmt::format("`{}` is missing", kMembers[i]));
            // Points into `root`, which therefore has to live until `context_from` returns.
            // Members with other names are ignored, whereas the array form must have exactly seven
            // values.
            values[i] = &*found;
        }
    } else if (root.is_array()) {
        if (root.size() != kMembers.size())
            return std::unexpected(
                fmt::format("an array of {} values, not {}", root.size(), kMembers.size()));
        for (size_t i = 0; i < kMembers.size(); ++i)
            values[i] = &root[i];
    } else {
        return std::unexpected("neither an object nor an array");
    }
    return context_from(values);
}

std::expected<WizardContext, std::string> read_wizard_session(const fs::path& path) {
    auto text = lib_base::read_file(path);
    if (!text)
        return std::unexpected(text.error());
    return parse_wizard_session(*text);
}

// A folder that cannot be opened, such as one not yet created, gives an empty list and no error.
std::vector<WizardContext> load_wizard_sessions(const fs::path& folder,
                                                std::string_view wizard_type) {
    const std::string suffix = fmt::format("_{}.json", wizard_type);
    std::vector<WizardContext> runs;
    std::error_code error;
    fs::directory_iterator entries(folder, error);
    if (error)
        return runs;
    // Paths are gathered first because setting a file aside renames it in this same folder, and
    // whether a running directory listing notices such changes is unspecified.
    std::vector<fs::path> kept;
    for (auto it = fs::begin(entries); it != fs::end(entries); it.increment(error)) {
        if (error)
            break;
        const fs::path path = it->path();
        if (path.filename().string().ends_with(suffix))
            kept.push_back(path);
    }
    for (const fs::path& path : kept) {
        auto run = read_wizard_session(path);
        if (!run) {
            set_aside(path, run.error());
            continue;
        }
        runs.push_back(std::move(*run));
    }
    // Newest first: times 10, 30, 20 come out as 30, 20, 10. Equal times keep the order of the
    // listing.
    std::ranges::stable_sort(runs, std::greater<>(), &WizardContext::last_modified);
    return runs;
}

std::expected<void, std::string> write_wizard_session(const fs::path& folder,
                                                      const WizardContext& context) {
    auto name = session_file_name(context);
    // Checked before the folder is created, so a refused context leaves nothing on disk.
    if (!name)
        return std::unexpected(name.error());
    std::error_code error;
    fs::create_directories(folder, error);
    if (error)
        return std::unexpected(
            fmt::format("cannot create the folder {}: {}", folder.string(), error.message()));
    return lib_base::write_file_atomic(folder / *name, wizard_session_json(context));
}

std::expected<void, std::string> delete_wizard_session(const fs::path& folder,
                                                       const WizardContext& context) {
    auto name = session_file_name(context);
    if (!name)
        return std::unexpected(name.error());
    const fs::path path = folder / *name;
    std::error_code error;
    fs::remove(path, error);
    // A file that is already gone counts as deleted, so a second call for the same run succeeds.
    if (error && error != std::errc::no_such_file_or_directory)
        return std::unexpected(fmt::format("cannot remove {}: {}", path.string(), error.message()));
    return {};
}

}  // namespace velloran_ui_app::wizard::sessions
