/*
 * Stores reports waiting in an outbox folder, each as a JSON entry beside a sealed file with the
 * same stem, and converts entries, envelopes and statuses to and from JSON. Reading goes through
 * the client's record reader, driven by the field tables below and by a codec for the tagged
 * status. Writing builds ordered JSON objects by hand, so a new field needs a change in both the
 * table and the object builder. File names come from the report id by way of report_file_stem, for
 * reading and writing alike.
 */
#include "lib_bug_report/outbox.hpp"

#include <algorithm>
#include <array>
#include <system_error>

#include <fmt/core.h>
#include <nlohmann/json.hpp>

#include "lib_base/atomic_file.hpp"
#include "lib_base/unicode.hpp"
#include "velloran_client/records/escape.hpp"
#include "velloran_client/records/field.hpp"

namespace lib_bug_report {

namespace records = velloran_client::records;

// Entry's table names StatusCodec, so the definitions come further down, after the codec.
const records::RecordSpec& record_spec(std::type_identity<Envelope>);
const records::RecordSpec& record_spec(std::type_identity<Entry>);

namespace {

// The position of a name is the numeric value of its Status::Kind. Reading turns the position into
// a kind and to_string goes the other way, so the order has to match the enumerators.
constexpr std::array<std::string_view, 8> kStatusNames = {
    "sending", "received", "stored", "reviewed", "known", "fixed", "needs_info", "not_a_bug",
};

// The status as the entry and the intake write it: adjacently tagged, the
// tag "status" and, for three variants, the content "detail".
struct StatusCodec {
    // The two keys may come in either order, so the detail is held as plain JSON until the tag is
    // known and the pair can be judged after the loop. Unknown keys are skipped, which lets a
    // reader accept objects with extra fields.
    static bool read_text(records::TextReader& in, Status& out) {
        if (in.peek() != '{')
            return in.invalid_type("adjacently tagged enum Status");
        if (!in.begin_object())
            return false;
        std::optional<std::string> name;
        std::optional<records::JsonValue> detail;
        bool more = true;
        for (bool first = true;; first = false) {
            std::string_view key;
            if (!in.next_key(first, key, more))
                return false;
            if (!more)
                break;
            if (key == "status") {
                // emplace below fills the optional before the value is read, so a second key of
                // the same name is caught here.
                if (name)
                    return in.fail("duplicate field `status`");
                if (in.peek() != '"')
                    return in.invalid_type("variant identifier");
                if (!in.read_string(name.emplace()))
                    return false;
                // Checked as soon as the name is read, which also guarantees that the lookup after
                // the loop finds it and that the index stays in range.
                if (std::find(kStatusNames.begin(), kStatusNames.end(), *name) ==
                    kStatusNames.end()) {
                    std::string expected;
                    for (const std::string_view n : kStatusNames)
                        expected += (expected.empty() ? "`" : ", `") + std::string(n) + "`";
                    return in.fail(fmt::format("unknown variant `{}`, expected one of {}",
                                               records::escape_controls(*name), expected));
                }
            } else if (key == "detail") {
                if (detail)
                    return in.fail("duplicate field `detail`");
                if (!in.read_json(detail.emplace()))
                    return false;
            } else if (!in.skip_value()) {
                return false;
            }
        }
        if (!name)
            return in.fail("missing field `status`");
        const auto index = static_cast<size_t>(
            std::find(kStatusNames.begin(), kStatusNames.end(), *name) - kStatusNames.begin());
        out.kind = static_cast<Status::Kind>(index);
        // The target may hold the detail of an earlier status, which must not survive into a kind
        // that has none.
        out.detail.clear();
        // Three kinds demand a string detail: {"status":"fixed","detail":"2.1"} reads, and without
        // the detail it fails. For the others a detail may be absent or null, so
        // {"status":"stored","detail":null} reads, while any other value there is an error.
        if (has_detail(out.kind)) {
            if (!detail)
                return in.fail("missing field `detail`");
            if (!detail->is_string())
                return in.fail(
                    fmt::format("invalid type: {}, expected a string", detail->type_name()));
            out.detail = detail->get<std::string>();
        } else if (detail && !detail->is_null()) {
            return in.fail(
                fmt::format("invalid type: {}, expected unit variant", detail->type_name()));
        }
        return true;
    }
    static bool read_value(records::ValueReader& in, const records::JsonValue& value, Status& out) {
        // Entries and answers are read from text only; a parsed value goes
        // back through the same text rules.
        records::TextReader text(value.dump());
        if (!read_text(text, out))
            return in.invalid_type(value, "adjacently tagged enum Status");
        return true;
    }
};

records::ReadResult<Status> read_status(std::string_view text) {
    return records::read_text<Status, StatusCodec>(text);
}

// Shared by the entry file and the standalone envelope text, so both carry the same keys in the
// same order.
nlohmann::ordered_json envelope_object(const Envelope& envelope) {
    nlohmann::ordered_json out = nlohmann::ordered_json::object();
    out["id"] = envelope.id;
    out["app"] = envelope.app;
    out["version"] = envelope.version;
    out["size"] = envelope.size;
    out["sha256"] = envelope.sha256;
    out["token_hash"] = envelope.token_hash;
    return out;
}

nlohmann::ordered_json status_object(const Status& status) {
    nlohmann::ordered_json out = nlohmann::ordered_json::object();
    out["status"] = std::string(to_string(status.kind));
    // Written for just the kinds whose detail the reader demands, so a written status reads back.
    if (has_detail(status.kind))
        out["detail"] = status.detail;
    return out;
}

// nlohmann throws on strings that are not valid UTF-8; callers get a Json error in place of the
// exception.
std::expected<std::string, ReportError> dump(const nlohmann::ordered_json& value) {
    try {
        return value.dump(2);
    } catch (const nlohmann::json::exception& failure) {
        return std::unexpected(ReportError::json(failure.what()));
    }
}

}  // namespace

// The tables of the outbox records, read by the client's record reader
// (found by argument-dependent lookup).
using records::Absence;
using records::field;
using records::FieldSpec;
using records::RecordSpec;

// Every field is required: an envelope lacking one of them fails to read and is not filled with
// defaults.
const RecordSpec& record_spec(std::type_identity<Envelope>) {
    static constexpr FieldSpec kFields[] = {
        field<&Envelope::id>("id", Absence::Required),
        field<&Envelope::app>("app", Absence::Required),
        field<&Envelope::version>("version", Absence::Required),
        field<&Envelope::size>("size", Absence::Required),
        field<&Envelope::sha256>("sha256", Absence::Required),
        field<&Envelope::token_hash>("token_hash", Absence::Required),
    };
    static constexpr RecordSpec kSpec{"Envelope", "struct Envelope", kFields};
    return kSpec;
}

const RecordSpec& record_spec(std::type_identity<Entry>) {
    static constexpr FieldSpec kFields[] = {
        field<&Entry::envelope>("envelope", Absence::Required),
        field<&Entry::title>("title", Absence::Required),
        field<&Entry::made>("made", Absence::Required),
        field<&Entry::status, StatusCodec>("status", Absence::Required),
        field<&Entry::token>("token", Absence::Required),
    };
    static constexpr RecordSpec kSpec{"Entry", "struct Entry", kFields};
    return kSpec;
}

std::string_view to_string(Status::Kind kind) {
    return kStatusNames[static_cast<size_t>(kind)];
}

// The reader, the writer and status_text all depend on this set. A new kind with a detail has to
// be added here and given its sentence there.
bool has_detail(Status::Kind kind) {
    return kind == Status::Kind::Fixed || kind == Status::Kind::NeedsInfo ||
           kind == Status::Kind::NotABug;
}

std::string status_text(const Status& status) {
    switch (status.kind) {
        case Status::Kind::Sending:
            return "Sending";
        case Status::Kind::Received:
            return "Received";
        case Status::Kind::Stored:
            return "Stored";
        case Status::Kind::Reviewed:
            return "Reviewed";
        case Status::Kind::Known:
            return "A known bug";
        case Status::Kind::Fixed:
            return "Fixed in " + status.detail;
        case Status::Kind::NeedsInfo:
            return "Needs more information: " + status.detail;
        case Status::Kind::NotABug:
            return "Not a bug: " + status.detail;
    }
    // Reached only by a value outside the enumerators, as each case above returns.
    return {};
}

// Keeps ASCII letters, digits and hyphens, so an id can't bring a separator or a dot into the
// path: "../a_b-1" becomes "ab-1". Ids that differ only in dropped characters share a stem, and
// one with nothing to keep gives an empty stem.
std::string report_file_stem(std::string_view id) {
    std::string stem;
    for (const char c : id) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-')
            stem += c;
    }
    return stem;
}

std::filesystem::path outbox_entry_path(const std::filesystem::path& folder, std::string_view id) {
    return folder / (report_file_stem(id) + ".json");
}

std::filesystem::path outbox_sealed_path(const std::filesystem::path& folder, std::string_view id) {
    return folder / (report_file_stem(id) + ".age");
}

std::expected<std::string, ReportError> write_entry_json(const Entry& entry) {
    nlohmann::ordered_json out = nlohmann::ordered_json::object();
    out["envelope"] = envelope_object(entry.envelope);
    out["title"] = entry.title;
    out["made"] = entry.made;
    out["status"] = status_object(entry.status);
    out["token"] = entry.token;
    return dump(out);
}

std::expected<std::string, ReportError> write_envelope_json(const Envelope& envelope) {
    return dump(envelope_object(envelope));
}

// Fails on the first rule the text breaks and passes the reader's message on as a Json error.
std::expected<Entry, ReportError> read_entry_json(std::string_view text) {
    auto entry = records::read_text<Entry>(text);
    if (!entry)
        return std::unexpected(ReportError::json(entry.error().message));
    return std::move(*entry);
}

std::expected<Status, ReportError> read_status_json(std::string_view text) {
    auto status = read_status(text);
    if (!status)
        return std::unexpected(ReportError::json(status.error().message));
    return std::move(*status);
}

std::expected<void, ReportError> write_outbox_entry(const std::filesystem::path& folder,
                                                    const Entry& entry) {
    auto text = write_entry_json(entry);
    if (!text)
        return std::unexpected(text.error());
    // A temporary name unique to this write: the hourly courier and a
    // one-shot pass may rewrite one entry at the same moment, and each
    // rename still moves a complete file into place.
    auto written = lib_base::write_file_atomic(outbox_entry_path(folder, entry.envelope.id), *text,
                                               {.mode = kEntryMode});
    if (!written)
        return std::unexpected(ReportError::io(written.error()));
    return {};
}

// A missing file, an unreadable one and one that is not UTF-8 all come back as "no report". Text
// that is UTF-8 but breaks the record rules comes back as a Json error, so a caller can tell a
// damaged entry from an absent one.
std::expected<Entry, ReportError> read_outbox_entry(const std::filesystem::path& folder,
                                                    std::string_view id) {
    auto text = lib_base::read_file(outbox_entry_path(folder, id));
    if (!text || !lib_base::unicode::is_valid_utf8(*text))
        return std::unexpected(ReportError::no_report(std::string(id)));
    return read_entry_json(*text);
}

// Fails only when the folder itself can't be read. A single file that is unreadable, not UTF-8 or
// not a valid entry is left out, so one damaged entry doesn't hide the others.
std::expected<std::vector<Entry>, ReportError> list_outbox_entries(
    const std::filesystem::path& folder) {
    std::error_code ec;
    std::filesystem::directory_iterator it(folder, ec);
    if (ec)
        return std::unexpected(ReportError::io(ec.message()));
    std::vector<Entry> entries;
    for (const std::filesystem::directory_iterator end; it != end; it.increment(ec)) {
        if (ec)
            break;
        const std::string name = it->path().filename().string();
        // Longer than five characters means something stands before ".json", so a file named just
        // ".json" is passed over.
        if (name.size() <= 5 || !name.ends_with(".json"))
            continue;
        auto text = lib_base::read_file(it->path());
        if (!text || !lib_base::unicode::is_valid_utf8(*text))
            continue;
        if (auto entry = read_entry_json(*text))
            entries.push_back(std::move(*entry));
    }
    // A failed increment also ends the loop, so the error is checked again here; a partly read
    // folder is reported as an error and not as a short list.
    if (ec)
        return std::unexpected(ReportError::io(ec.message()));
    // The greatest made value comes first. Equal values fall back to the id in ascending order, so
    // the result doesn't depend on the order in which the folder yields its files.
    std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
        if (a.made != b.made)
            return a.made > b.made;
        return a.envelope.id < b.envelope.id;
    });
    return entries;
}

std::expected<std::string, ReportError> read_sealed_report(const std::filesystem::path& folder,
                                                           std::string_view id) {
    // Sealed content is returned as raw bytes, without the UTF-8 check that entries get. Any read
    // failure counts as "no report".
    auto bytes = lib_base::read_file(outbox_sealed_path(folder, id));
    if (!bytes)
        return std::unexpected(ReportError::no_report(std::string(id)));
    return std::move(*bytes);
}

}  // namespace lib_bug_report
