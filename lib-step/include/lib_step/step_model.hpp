#pragma once
// The DATA section of an ISO 10303-21 exchange file: every entity instance,
// keyed by its entity number, with its records and parameters as written.

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

namespace lib_step {

// The error of the whole STEP reader.
struct StepError {
    enum class Kind { InvalidArgument, Parse };
    Kind kind = Kind::Parse;
    std::string message;

    static StepError parse(std::string message) { return {Kind::Parse, std::move(message)}; }
    static StepError invalid_argument(std::string message) {
        return {Kind::InvalidArgument, std::move(message)};
    }
    // "invalid argument: …" or "STEP parse error: …".
    std::string to_string() const;
    friend bool operator==(const StepError&, const StepError&) = default;
};

template <typename T>
using StepResult = std::expected<T, StepError>;

class StepValue;

// One keyword with its parameters: an entity's record, or a typed parameter.
struct StepRecord {
    std::string name;
    std::vector<StepValue> args;

    // The argument at 0-based `index`, else "<NAME> has no argument <index>".
    [[nodiscard]] StepResult<const StepValue*> argument(size_t index) const;
};

class StepValue {
  public:
    struct Reference {
        uint32_t id;
        friend bool operator==(const Reference&, const Reference&) = default;
    };
    struct String {
        std::string text;
        friend bool operator==(const String&, const String&) = default;
    };
    struct Enumeration {
        std::string text;
        friend bool operator==(const Enumeration&, const Enumeration&) = default;
    };
    struct Unset {
        friend bool operator==(const Unset&, const Unset&) = default;
    };
    struct Derived {
        friend bool operator==(const Derived&, const Derived&) = default;
    };
    using List = std::vector<StepValue>;
    // Real and Integer are double and int64_t; a typed parameter is a StepRecord.
    using Variant = std::variant<Reference, String, Enumeration, double, int64_t, Unset, Derived,
                                 List, StepRecord>;

    StepValue() : value_(Unset{}) {}
    template <typename T>
    StepValue(T&& v) requires std::is_constructible_v<Variant, T&&> : value_(std::forward<T>(v)) {}

    const Variant& variant() const { return value_; }
    template <typename T>
    bool is() const {
        return std::holds_alternative<T>(value_);
    }
    template <typename T>
    const T* get() const {
        return std::get_if<T>(&value_);
    }

    bool is_reference() const { return is<Reference>(); }
    bool is_real() const { return is<double>(); }
    bool is_integer() const { return is<int64_t>(); }
    // The enumeration text, or nothing.
    const std::string* enumeration() const {
        const auto* e = get<Enumeration>();
        return e ? &e->text : nullptr;
    }
    // The elements of a list, else "expected a list".
    [[nodiscard]] StepResult<const List*> as_list() const;

    friend bool operator==(const StepValue& a, const StepValue& b);

  private:
    Variant value_;
};

struct StepEntity {
    uint32_t id = 0;
    std::vector<StepRecord> records;  // never empty
    uint32_t line = 0;                // of its '#' in the file, from 1 (0: not from a file)

    // `error` placed at this entity: its message behind "line <line>: <role>
    // #<id>: " ("line 17: face #12: …"), the kind kept.
    StepError locate(const StepError& error, std::string_view role) const;
    // This entity as the file names it, with its line: "line 17: #12 =
    // ADVANCED_FACE" (a complex entity by its records in parentheses).
    std::string where() const;

    // The first record named exactly `name`, else "entity #<id> has no <name> record".
    [[nodiscard]] StepResult<const StepRecord*> record(std::string_view name) const;
    bool has_record(std::string_view name) const;
    // The only record, else "entity #<id> is complex".
    [[nodiscard]] StepResult<const StepRecord*> single_record() const;
};

class StepModel {
  public:
    StepModel() = default;
    explicit StepModel(std::unordered_map<uint32_t, StepEntity> entities)
        : entities_(std::move(entities)) {}

    // The entity with that number, else "no entity #<id>".
    [[nodiscard]] StepResult<const StepEntity*> entity(uint32_t id) const;
    // A reference's entity; any other value fails with "expected an entity reference".
    [[nodiscard]] StepResult<const StepEntity*> resolve(const StepValue& value) const;
    [[nodiscard]] StepResult<const StepEntity*> resolve_argument(const StepRecord& record,
                                                                 size_t index) const;

    const std::unordered_map<uint32_t, StepEntity>& entities() const { return entities_; }
    size_t size() const { return entities_.size(); }

  private:
    std::unordered_map<uint32_t, StepEntity> entities_;
};

// Nested lists and typed parameters deeper than this are refused.
inline constexpr size_t kMaxNestingDepth = 256;

// Parses the DATA section of `text` (valid UTF-8). A refusal inside the
// section names the line it stopped on and, once its number is read, the
// instance: "line 7: #12: malformed number '1e'".
[[nodiscard]] StepResult<StepModel> parse_step_data(std::string_view text);

}  // namespace lib_step
