/*
 * Fills records from JSON, either straight from text through TextReader or from an already parsed
 * tree through ValueReader. The record readers walk a RecordSpec, find the field for each key and
 * call that field's own reader on the untyped record pointer, while a bit set notes which fields
 * have appeared. The codecs below do the same job for single values and check type, range and
 * nesting. Both routes are meant to be changed together, since they share the lookup, the range
 * check and most error messages. Failure is signalled by returning false, with the message kept in
 * the reader, so each caller must stop and pass the false on.
 */
#include "velloran_client/records/field.hpp"

#include <cassert>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "records/found.hpp"

namespace velloran_client::records {

namespace {

// The index must be below 64, as a wider shift is undefined. The asserts on the number of fields
// in the record readers stand for this limit.
constexpr uint64_t bit(size_t index) {
    return uint64_t{1} << index;
}

const FieldSpec* find_field(const RecordSpec& spec, std::string_view key, size_t& index) {
    for (size_t i = 0; i < spec.fields.size(); ++i) {
        const FieldSpec& f = spec.fields[i];
        // An empty alias means that the field has none. Without that test, an empty key in the
        // input would match every field lacking an alias.
        if (f.key == key || (!f.alias.empty() && f.alias == key)) {
            index = i;
            return &f;
        }
    }
    return nullptr;
}

std::string duplicate_field(const FieldSpec& f) {
    // Names the main key even when the input used the alias.
    return fmt::format("duplicate field `{}`", f.key);
}

std::string positional_length(const RecordSpec& spec, size_t present) {
    // For a two-field record expecting "struct CauseDto", one element gives "invalid length 1,
    // expected struct CauseDto with 2 elements".
    return fmt::format("invalid length {}, expected {} with {} elements", present, spec.expecting,
                       spec.fields.size());
}

// The first required field at or after `from` that did not appear.
const FieldSpec* first_missing(const RecordSpec& spec, uint64_t seen, size_t from) {
    // Object readers pass the bits they collected and start at 0. Array readers pass no bits and
    // start at the number of elements, because the fields before that point were filled by
    // position.
    for (size_t i = from; i < spec.fields.size(); ++i) {
        if (spec.fields[i].absence == Absence::Required && (seen & bit(i)) == 0) {
            return &spec.fields[i];
        }
    }
    return nullptr;
}

// A field's value from text, with the null rule of its absence applied.
bool read_field_text(TextReader& in, const FieldSpec& f, void* record) {
    if (f.absence == Absence::NullGivesDefault) {
        if (in.take_null()) {
            f.reset(record);
            return true;
        }
        // A false from take_null has two meanings: the value is something other than null, or the
        // reader failed. Only the first may go on to the field's reader.
        if (in.failed()) {
            return false;
        }
    }
    return f.read_text(in, record);
}

bool read_field_value(ValueReader& in, const FieldSpec& f, const JsonValue& value, void* record) {
    // Null is caught here only for fields that ask for it; for the rest it goes to the codec,
    // which decides whether null is acceptable.
    if (f.absence == Absence::NullGivesDefault && value.is_null()) {
        f.reset(record);
        return true;
    }
    return f.read_value(in, value, record);
}

}  // namespace

std::optional<size_t> find_field_index(const RecordSpec& spec, std::string_view key) {
    // The index counts from zero and is the field's place in the spec; an alias gives the same
    // index as the main key.
    size_t index = 0;
    if (find_field(spec, key, index) == nullptr) {
        return std::nullopt;
    }
    return index;
}

std::optional<size_t> field_number(const RecordSpec& spec, std::string_view key) {
    const auto index = find_field_index(spec, key);
    // Counts from one, so the first field is 1 and an unknown key is nullopt instead of 0.
    return index ? std::optional<size_t>(*index + 1) : std::nullopt;
}

// Accepts a record as an object matched by key or as an array matched by position. The record is
// filled as input is read, so after a failure it may hold some new values and must not be used as
// a result.
bool read_record_text(TextReader& in, const RecordSpec& spec, void* record) {
    assert(spec.fields.size() <= 64);
    const int c = in.peek();
    if (c == '{') {
        if (!in.begin_object()) {
            return false;
        }
        uint64_t seen = 0;
        bool more = true;
        std::string_view key;
        for (bool first = true;; first = false) {
            if (!in.next_key(first, key, more)) {
                return false;
            }
            if (!more) {
                break;
            }
            size_t index = 0;
            const FieldSpec* f = find_field(spec, key, index);
            if (f == nullptr) {
                // An unknown key is tolerated, but its value must still be consumed so that the
                // reader stands at the next key.
                if (!in.skip_value()) {
                    return false;
                }
                continue;
            }
            // Tested by field and not by spelling, so a key followed by its alias counts as a
            // duplicate too.
            if ((seen & bit(index)) != 0) {
                return in.fail(duplicate_field(*f));
            }
            seen |= bit(index);
            if (!read_field_text(in, *f, record)) {
                return false;
            }
        }
        // Only required fields are reported. Any other field that did not appear keeps what the
        // record held before the call.
        if (const FieldSpec* missing = first_missing(spec, seen, 0)) {
            return in.fail(fmt::format("missing field `{}`", missing->key));
        }
        return true;
    }
    if (c == '[') {
        if (!in.begin_array()) {
            return false;
        }
        bool more = true;
        for (size_t i = 0; i < spec.fields.size(); ++i) {
            if (!in.next_element(i == 0, more)) {
                return false;
            }
            if (!more) {
                // A short array is accepted when no field from i onward is required. With three
                // fields of which only the last is optional, two elements pass and one element
                // fails with "invalid length 1".
                if (first_missing(spec, 0, i) != nullptr) {
                    return in.fail(positional_length(spec, i));
                }
                return true;
            }
            if (!read_field_text(in, spec.fields[i], record)) {
                return false;
            }
        }
        return in.end_array();
    }
    return in.invalid_type(spec.expecting);
}

// Follows the rules of read_record_text for a parsed tree. Each nested record takes one level with
// enter and gives it back with leave; the failing paths skip leave, since the error ends the read.
bool read_record_value(ValueReader& in, const JsonValue& value, const RecordSpec& spec,
                       void* record) {
    assert(spec.fields.size() <= 64);
    if (value.is_object()) {
        if (!in.enter()) {
            return false;
        }
        uint64_t seen = 0;
        for (const auto& [key, item] : value.items()) {
            size_t index = 0;
            const FieldSpec* f = find_field(spec, key, index);
            if (f == nullptr) {
                // Nothing has to be skipped in a tree, so unknown keys are simply passed over.
                continue;
            }
            // A parsed object holds each key once; a field given under both
            // its key and its alias is still given twice.
            if ((seen & bit(index)) != 0) {
                return in.fail(duplicate_field(*f));
            }
            seen |= bit(index);
            if (!read_field_value(in, *f, item, record)) {
                return false;
            }
        }
        if (const FieldSpec* missing = first_missing(spec, seen, 0)) {
            return in.fail(fmt::format("missing field `{}`", missing->key));
        }
        in.leave();
        return true;
    }
    if (value.is_array()) {
        // Checked before the loop, which would otherwise index past the end of the fields.
        if (value.size() > spec.fields.size()) {
            return in.fail(
                fmt::format("invalid length {}, expected fewer elements in array", value.size()));
        }
        if (!in.enter()) {
            return false;
        }
        for (size_t i = 0; i < value.size(); ++i) {
            if (!read_field_value(in, spec.fields[i], value[i], record)) {
                return false;
            }
        }
        // Runs after the elements are read, so a bad element is reported ahead of a missing one.
        if (first_missing(spec, 0, value.size()) != nullptr) {
            return in.fail(positional_length(spec, value.size()));
        }
        in.leave();
        return true;
    }
    return in.invalid_type(value, spec.expecting);
}

// Reads a record from a list of key and value pairs instead of one JSON object. The list may
// repeat a key, so the duplicate check also catches plain repeats. No nesting level is taken here,
// and each entry's value pointer must not be null.
bool read_record_entries(ValueReader& in, std::span<const SetAsideEntry> entries,
                         const RecordSpec& spec, void* record) {
    assert(spec.fields.size() <= 64);
    uint64_t seen = 0;
    for (const SetAsideEntry& entry : entries) {
        size_t index = 0;
        const FieldSpec* f = find_field(spec, entry.key, index);
        if (f == nullptr) {
            continue;
        }
        if ((seen & bit(index)) != 0) {
            return in.fail(duplicate_field(*f));
        }
        seen |= bit(index);
        if (!read_field_value(in, *f, *entry.value, record)) {
            return false;
        }
    }
    if (const FieldSpec* missing = first_missing(spec, seen, 0)) {
        return in.fail(fmt::format("missing field `{}`", missing->key));
    }
    return true;
}

// ---- ValueReader ---------------------------------------------------------

bool ValueReader::invalid_type(const JsonValue& found, std::string_view expecting) {
    return fail(fmt::format("invalid type: {}, expected {}", describe_found(found), expecting));
}

bool ValueReader::fail(std::string message) {
    // The first message is kept, so later failures on the way out cannot hide the cause. The
    // result is always false, which lets callers fail and return in one statement.
    if (!failed_) {
        failed_ = true;
        fault_ = std::move(message);
    }
    return false;
}

bool ValueReader::enter() {
    // Counts first and compares afterwards, so exactly kMaxNesting levels are allowed and the next
    // one is refused.
    if (++depth_ > kMaxNesting) {
        return fail("recursion limit exceeded");
    }
    return true;
}

// Measures a whole subtree before a codec copies it. An explicit stack replaces recursion, so a
// very deep value cannot exhaust the call stack during the check.
bool ValueReader::check_nesting(const JsonValue& value) {
    if (!value.is_structured()) {
        return true;
    }
    // The value itself takes the next level. At depth 0, [[1]] has its outer array at level 1 and
    // its inner one at level 2; the number takes no level.
    std::vector<std::pair<const JsonValue*, int>> pending{{&value, depth_ + 1}};
    while (!pending.empty()) {
        const auto [container, level] = pending.back();
        pending.pop_back();
        if (level > kMaxNesting) {
            return fail("recursion limit exceeded");
        }
        for (const JsonValue& item : *container) {
            if (item.is_structured()) {
                pending.emplace_back(&item, level + 1);
            }
        }
    }
    return true;
}

// ---- scalars -------------------------------------------------------------

bool StringCodec::read_text(TextReader& in, std::string& out) {
    return in.read_string(out);
}

bool StringCodec::read_value(ValueReader& in, const JsonValue& value, std::string& out) {
    if (!value.is_string()) {
        return in.invalid_type(value, "a string");
    }
    out = value.get_ref<const std::string&>();
    return true;
}

bool BoolCodec::read_text(TextReader& in, bool& out) {
    return in.read_bool(out);
}

bool BoolCodec::read_value(ValueReader& in, const JsonValue& value, bool& out) {
    if (!value.is_boolean()) {
        return in.invalid_type(value, "a boolean");
    }
    out = value.get<bool>();
    return true;
}

bool F64Codec::read_text(TextReader& in, double& out) {
    const int c = in.peek();
    // Only a minus sign or a digit can start a number, so strings, null and the like are refused
    // as a wrong type before number parsing begins.
    if (c != '-' && (c < '0' || c > '9')) {
        return in.invalid_type("f64");
    }
    Number n;
    if (!in.read_number(n)) {
        return false;
    }
    out = n.as_double();
    return true;
}

bool F64Codec::read_value(ValueReader& in, const JsonValue& value, double& out) {
    if (value.is_number_float()) {
        out = value.get<double>();
    } else if (value.is_number_unsigned()) {
        out = static_cast<double>(value.get<uint64_t>());
    } else if (value.is_number_integer()) {
        out = static_cast<double>(value.get<int64_t>());
    } else {
        return in.invalid_type(value, "f64");
    }
    return true;
}

namespace {

// The range check of an integer field, the same for text and value.
// Returns the message of a refusal, or nothing.
std::optional<std::string> check_integer(const Number& n, const IntRange& range) {
    switch (n.kind) {
        case Number::Kind::U64:
            if (n.u64 > range.max) {
                return fmt::format("invalid value: integer `{}`, expected {}", n.u64, range.name);
            }
            return std::nullopt;
        case Number::Kind::I64:
            // The test for n.i64 >= 0 guards the cast: without it, -1 would turn into the largest
            // unsigned value and be refused by any smaller maximum. For a range of -128 to 127, -5
            // passes and -129 fails at the lower bound.
            if (n.i64 < range.min || (n.i64 >= 0 && static_cast<uint64_t>(n.i64) > range.max)) {
                return fmt::format("invalid value: integer `{}`, expected {}", n.i64, range.name);
            }
            return std::nullopt;
        case Number::Kind::F64:
            // A number parsed as floating point is a wrong type and not a value out of range, even
            // when it is whole, such as 3.0.
            break;
    }
    return fmt::format("invalid type: {}, expected {}", describe_number(n), range.name);
}

}  // namespace

bool read_integer_text(TextReader& in, const IntRange& range, Number& out) {
    const int c = in.peek();
    if (c != '-' && (c < '0' || c > '9')) {
        return in.invalid_type(range.name);
    }
    // The number is stored before its range is checked, so out means nothing to the caller when
    // the result is false.
    if (!in.read_number(out)) {
        return false;
    }
    if (auto refusal = check_integer(out, range)) {
        return in.fail(std::move(*refusal));
    }
    return true;
}

bool read_integer_value(ValueReader& in, const JsonValue& value, const IntRange& range,
                        Number& out) {
    if (value.is_number_unsigned()) {
        out = Number{Number::Kind::U64, value.get<uint64_t>(), 0, 0.0};
    } else if (value.is_number_integer()) {
        const auto v = value.get<int64_t>();
        // Values from zero up are always stored as U64, whatever signedness the tree used: 7 gives
        // U64 with u64 = 7, and -7 gives I64 with i64 = -7. Callers with a lower bound of 0 can
        // then read u64 directly.
        out = v >= 0 ? Number{Number::Kind::U64, static_cast<uint64_t>(v), 0, 0.0}
                     : Number{Number::Kind::I64, 0, v, 0.0};
    } else if (value.is_number_float()) {
        out = Number{Number::Kind::F64, 0, 0, value.get<double>()};
    } else {
        return in.invalid_type(value, range.name);
    }
    if (auto refusal = check_integer(out, range)) {
        return in.fail(std::move(*refusal));
    }
    return true;
}

bool JsonCodec::read_text(TextReader& in, JsonValue& out) {
    return in.read_json(out);
}

bool JsonCodec::read_value(ValueReader& in, const JsonValue& value, JsonValue& out) {
    // The depth is tested before the copy, and it counts from the reader's current level, not from
    // the value alone.
    if (!in.check_nesting(value)) {
        return false;
    }
    out = value;
    return true;
}

bool ValueMapCodec::read_text(TextReader& in, JsonValue& out) {
    // Checking the first character is enough to limit the otherwise free-form JSON to an object.
    if (in.peek() != '{') {
        return in.invalid_type("a map");
    }
    return in.read_json(out);
}

bool ValueMapCodec::read_value(ValueReader& in, const JsonValue& value, JsonValue& out) {
    if (!value.is_object()) {
        return in.invalid_type(value, "a map");
    }
    if (!in.check_nesting(value)) {
        return false;
    }
    out = value;
    return true;
}

bool StringMapCodec::read_text(TextReader& in, StringMap& out) {
    if (!in.begin_object()) {
        return false;
    }
    // Old entries are dropped, so the result holds the input's keys only and is not merged with
    // what was there.
    out.clear();
    bool more = true;
    std::string_view key;
    for (bool first = true;; first = false) {
        if (!in.next_key(first, key, more)) {
            return false;
        }
        if (!more) {
            return true;
        }
        // A repeated key takes the last value.
        std::string& slot = out[std::string(key)];
        if (!in.read_string(slot)) {
            return false;
        }
    }
}

bool StringMapCodec::read_value(ValueReader& in, const JsonValue& value, StringMap& out) {
    if (!value.is_object()) {
        return in.invalid_type(value, "a map");
    }
    out.clear();
    // Stops at the first value that is not a string and leaves the entries before it in out, so
    // the map is complete only when the result is true.
    for (const auto& [key, item] : value.items()) {
        if (!item.is_string()) {
            return in.invalid_type(item, "a string");
        }
        out[key] = item.get_ref<const std::string&>();
    }
    return true;
}

// ---- enumerations --------------------------------------------------------

namespace {

// The wording depends on how many names there are: "`a`", "`a` or `b`", or "one of `a`, `b`, `c`".
// The rejected text has its control characters escaped before it goes into the message.
std::string unknown_variant(std::string_view text, std::span<const std::string_view> names) {
    std::string out = fmt::format("unknown variant `{}`, expected ", escape_controls(text));
    if (names.size() == 1) {
        return out + fmt::format("`{}`", names[0]);
    }
    if (names.size() == 2) {
        return out + fmt::format("`{}` or `{}`", names[0], names[1]);
    }
    out += "one of ";
    for (size_t i = 0; i < names.size(); ++i) {
        out += i == 0 ? "`" : ", `";
        out += names[i];
        out += "`";
    }
    return out;
}

std::optional<size_t> find_name(std::span<const std::string_view> names, std::string_view text) {
    for (size_t i = 0; i < names.size(); ++i) {
        // The match is exact, including upper and lower case.
        if (names[i] == text) {
            return i;
        }
    }
    return std::nullopt;
}

constexpr std::string_view kSingleKey = "invalid value: map, expected map with a single key";

}  // namespace

// Accepts a name as a plain string or as the only key of an object whose value is null, and
// returns its position in names. The index is written only once the whole form has been accepted.
bool read_enum_text(TextReader& in, std::span<const std::string_view> names, size_t& index) {
    const int c = in.peek();
    std::string text;
    if (c == '"') {
        if (!in.read_string(text)) {
            return false;
        }
        const auto found = find_name(names, text);
        if (!found) {
            return in.fail(unknown_variant(text, names));
        }
        index = *found;
        return true;
    }
    if (c != '{') {
        // A negative character means that the input ended, which gets its own message.
        return in.fail(c < 0 ? "EOF while parsing a value" : "expected value");
    }
    // The single-key form: {"NAME": null}.
    if (!in.begin_object()) {
        return false;
    }
    bool more = true;
    std::string_view key;
    if (!in.next_key(true, key, more)) {
        return false;
    }
    if (!more) {
        return in.fail(std::string(kSingleKey));
    }
    // The key is looked up before reading goes on, because the same view is filled again by the
    // next_key call below.
    const auto found = find_name(names, key);
    if (!found) {
        return in.fail(unknown_variant(key, names));
    }
    if (!in.take_null()) {
        // If the reader has already failed, its own message stands; otherwise the value was simply
        // not null.
        return in.failed() ? false : in.invalid_type("unit");
    }
    // Looks for a second key, which is refused; finding none completes the single-key form.
    if (!in.next_key(false, key, more)) {
        return false;
    }
    if (more) {
        return in.fail(std::string(kSingleKey));
    }
    index = *found;
    return true;
}

bool read_enum_value(ValueReader& in, const JsonValue& value,
                     std::span<const std::string_view> names, size_t& index) {
    if (value.is_string()) {
        const auto& text = value.get_ref<const std::string&>();
        const auto found = find_name(names, text);
        if (!found) {
            return in.fail(unknown_variant(text, names));
        }
        index = *found;
        return true;
    }
    if (!value.is_object()) {
        return in.invalid_type(value, "string or map");
    }
    // Covers both the empty object and one with several keys, so the entry read next is certain to
    // exist.
    if (value.size() != 1) {
        return in.fail(std::string(kSingleKey));
    }
    const auto entry = value.items().begin();
    const auto found = find_name(names, entry.key());
    if (!found) {
        return in.fail(unknown_variant(entry.key(), names));
    }
    // {"NAME": 1} is refused here even if the name is known, since the value may carry no data.
    if (!entry.value().is_null()) {
        return in.invalid_type(entry.value(), "unit");
    }
    index = *found;
    return true;
}

ReadResult<JsonValue> read_json_text(std::string_view text) {
    // JsonCodec is named explicitly, so the text is read as free-form JSON without any record
    // spec.
    return read_text<JsonValue, JsonCodec>(text);
}

}  // namespace velloran_client::records
