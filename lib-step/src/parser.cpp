// The exchange-file grammar, read character by character: a tokenizer over a
// byte cursor and the instance grammar of the DATA section.

#include <algorithm>
#include <charconv>
#include <optional>

#include "lib_base/number_text.hpp"
#include "lib_base/unicode.hpp"
#include "lib_step/step_model.hpp"

namespace lib_step {
namespace {

namespace uni = lib_base::unicode;

// The no-break spaces U+00A0, U+2007 and U+202F are left out, so one of them between two tokens
// ends the skip and is then refused by whatever reads next.
bool is_step_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || (c >= 0x1C && c <= 0x20) || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x2006) || (c >= 0x2008 && c <= 0x200A) || c == 0x2028 ||
           c == 0x2029 || c == 0x205F || c == 0x3000;
}

bool is_keyword_start(char32_t c) {
    return c == U'_' || uni::is_alphabetic(c);
}
bool is_keyword_char(char32_t c) {
    return c == U'_' || uni::is_alphanumeric(c);
}

// Puts a decoded character back into UTF-8, so that a message can show a character of several
// bytes whole.
std::string char_text(char32_t c) {
    std::string s;
    uni::append_utf8(s, c);
    return s;
}

std::unexpected<StepError> fail(std::string message) {
    return std::unexpected(StepError::parse(std::move(message)));
}

// Holds a view of the text and a byte offset into it, so the text must outlive the cursor. The
// offset never moves back. A method that fails leaves it at or shortly after the trouble, and
// parse_step_data turns that offset into the line it reports.
class StepCursor {
  public:
    StepCursor(std::string_view text, size_t pos) : text_(text), pos_(pos) {}

    size_t pos() const { return pos_; }
    bool at_end() const { return pos_ >= text_.size(); }
    bool starts_with(std::string_view s) const { return text_.substr(pos_).starts_with(s); }

    // The character at the cursor; malformed bytes read as one U+FFFD each.
    std::optional<uni::Decoded> current() const {
        if (at_end())
            return std::nullopt;
        if (auto d = uni::decode_utf8(text_, pos_))
            return d;
        // The length of 1 keeps the cursor moving: loops that add the decoded length step over a
        // bad byte instead of standing still on it.
        return uni::Decoded{0xFFFD, 1};
    }

    // Passes over white space and comments in any mixture and stops at the first character that is
    // neither, or at the end of the text, which is no error here. The grammar methods call it
    // between tokens, since the token readers themselves accept no leading space.
    StepResult<void> skip_space() {
        while (!at_end()) {
            if (starts_with("/*")) {
                const size_t end = text_.find("*/", pos_ + 2);
                if (end == std::string_view::npos) {
                    return fail("unterminated comment");
                }
                pos_ = end + 2;
                continue;
            }
            const auto d = current();
            if (!is_step_space(d->code_point)) {
                break;
            }
            pos_ += d->length;
        }
        return {};
    }

    StepResult<char32_t> peek_char() const {
        const auto d = current();
        if (!d)
            return fail("unexpected end of input");
        return d->code_point;
    }

    void advance() {
        if (const auto d = current())
            pos_ += d->length;
    }

    // Steps over the character only when it matches; on failure the cursor stays in front of the
    // unexpected one. The offset in the message counts bytes from the start of the whole text, not
    // of the line.
    StepResult<void> expect(char c) {
        const auto d = current();
        if (!d || d->code_point != static_cast<unsigned char>(c)) {
            return fail(std::string("expected '") + c + "' at " + std::to_string(pos_));
        }
        pos_ += d->length;
        return {};
    }

    StepResult<uint32_t> read_entity_number() {
        const size_t start = pos_;
        while (!at_end() && text_[pos_] >= '0' && text_[pos_] <= '9') {
            ++pos_;
        }
        if (pos_ == start) {
            return fail("expected an integer at " + std::to_string(start));
        }
        const std::string_view digits = text_.substr(start, pos_ - start);
        uint64_t value = 0;
        for (char c : digits) {
            value = value * 10 + static_cast<uint64_t>(c - '0');
            // Testing after each digit keeps the value within 32 bits before the next
            // multiplication, so the 64-bit sum cannot overflow however long the digits run. For
            // 4294967296 the tenth digit makes 429496729 * 10 + 6, one over the limit, and the id
            // is refused. Leading zeros do no harm: 007 reads as 7.
            if (value > 4294967295ull) {
                return fail("id " + std::string(digits) + " is out of range");
            }
        }
        return static_cast<uint32_t>(value);
    }

    // Reads a keyword and the list after it, with space or comments allowed between them. It is
    // used both for the records of an instance and, through read_value, for a keyword with
    // arguments standing as a value. The depth is that of the enclosing list, 0 for a record of an
    // instance.
    [[nodiscard]] StepResult<StepRecord> read_record(size_t depth) {
        const size_t start = pos_;
        const auto first = current();
        if (!first || !is_keyword_start(first->code_point)) {
            return fail("expected a keyword at " + std::to_string(start));
        }
        pos_ += first->length;
        while (const auto d = current()) {
            if (!is_keyword_char(d->code_point))
                break;
            pos_ += d->length;
        }
        StepRecord record;
        record.name = std::string(text_.substr(start, pos_ - start));
        if (auto r = skip_space(); !r)
            return std::unexpected(r.error());
        auto args = read_list(depth + 1);
        if (!args)
            return std::unexpected(args.error());
        record.args = std::move(*args);
        return record;
    }

    [[nodiscard]] StepResult<StepValue::List> read_list(size_t depth) {
        // read_list, read_value and read_record call each other, so this limit is what bounds the
        // recursion: deeply nested brackets give an error instead of using up the stack. A bare
        // list and a record's list each count one level, so in A((B(1))) the list of B is at depth
        // 3.
        if (depth > kMaxNestingDepth) {
            return fail("nesting deeper than " + std::to_string(kMaxNestingDepth) + " levels at " +
                        std::to_string(pos_));
        }
        if (auto r = expect('('); !r)
            return std::unexpected(r.error());
        if (auto r = skip_space(); !r)
            return std::unexpected(r.error());
        StepValue::List list;
        // The empty list is recognised only here. Once in the loop a value must follow, so "(1,)"
        // fails: after the comma read_value meets the bracket and refuses it.
        if (!at_end() && text_[pos_] == ')') {
            ++pos_;
            return list;
        }
        while (true) {
            if (auto r = skip_space(); !r)
                return std::unexpected(r.error());
            auto value = read_value(depth);
            if (!value)
                return std::unexpected(value.error());
            list.push_back(std::move(*value));
            if (auto r = skip_space(); !r)
                return std::unexpected(r.error());
            auto next = peek_char();
            if (!next)
                return std::unexpected(next.error());
            advance();
            if (*next == U',') {
                if (auto r = skip_space(); !r)
                    return std::unexpected(r.error());
                continue;
            }
            if (*next == U')') {
                return list;
            }
            return fail("expected ',' or ')'");
        }
    }

  private:
    // Chooses the kind of value by its first character, which the cursor must already stand on.
    // Peeking leaves the cursor in place, so the branches that hand over to another reader let it
    // see that first character, while the others step over it themselves.
    StepResult<StepValue> read_value(size_t depth) {
        auto c = peek_char();
        if (!c)
            return std::unexpected(c.error());
        switch (*c) {
            case U'#': {
                advance();
                // The digits must follow the '#' directly. Only the number is kept and nothing is
                // looked up, so a value may refer to an instance that comes later in the text.
                auto id = read_entity_number();
                if (!id)
                    return std::unexpected(id.error());
                return StepValue(StepValue::Reference{*id});
            }
            case U'$':
                advance();
                return StepValue(StepValue::Unset{});
            case U'*':
                advance();
                return StepValue(StepValue::Derived{});
            case U'\'':
                return read_string();
            case U'(': {
                auto nested = read_list(depth + 1);
                if (!nested)
                    return std::unexpected(nested.error());
                return StepValue(std::move(*nested));
            }
            case U'.': {
                advance();
                // The name is kept without its dots, so .T. is stored as T. Since a leading dot
                // means an enumeration, a number needs a digit or a sign before its decimal point.
                const size_t end = text_.find('.', pos_);
                if (end == std::string_view::npos) {
                    return fail("unterminated enumeration");
                }
                StepValue value(
                    StepValue::Enumeration{std::string(text_.substr(pos_, end - pos_))});
                pos_ = end + 1;
                return value;
            }
            default:
                break;
        }
        if (*c == U'+' || *c == U'-' || (*c >= U'0' && *c <= U'9')) {
            return read_number();
        }
        if (is_keyword_start(*c)) {
            auto record = read_record(depth);
            if (!record)
                return std::unexpected(record.error());
            return StepValue(std::move(*record));
        }
        return fail("unexpected character '" + char_text(*c) + "'");
    }

    // A quote inside a string is written twice. For 'it''s' the first round appends "it", sees the
    // second quote and adds a single one, and the next round appends "s" and ends. Nothing else is
    // decoded: backslash sequences and line breaks stay in the value as written.
    StepResult<StepValue> read_string() {
        ++pos_;  // opening quote
        std::string value;
        while (true) {
            const size_t end = text_.find('\'', pos_);
            if (end == std::string_view::npos) {
                pos_ = text_.size();
                return fail("unexpected end of input");
            }
            value.append(text_.substr(pos_, end - pos_));
            pos_ = end + 1;
            if (pos_ < text_.size() && text_[pos_] == '\'') {
                value.push_back('\'');
                ++pos_;
                continue;
            }
            return StepValue(StepValue::String{std::move(value)});
        }
    }

    // Gathers the characters a number may hold without checking their order, then leaves the
    // judgement to the conversion of the whole token. A dot or an exponent sends it to
    // parse_decimal, otherwise it is read as a 64-bit integer, so "3." and "3" take different
    // paths.
    StepResult<StepValue> read_number() {
        const size_t start = pos_;
        if (text_[pos_] == '+' || text_[pos_] == '-') {
            ++pos_;
        }
        bool real = false;
        while (!at_end()) {
            const char c = text_[pos_];
            if (c >= '0' && c <= '9') {
                ++pos_;
            } else if (c == '.') {
                real = true;
                ++pos_;
            } else if (c == 'E' || c == 'e') {
                real = true;
                ++pos_;
                // A sign belongs to the number only right after the exponent letter. Elsewhere it
                // ends the token: "1-2" stops after the 1, and the list then fails for want of a
                // comma.
                if (!at_end() && (text_[pos_] == '+' || text_[pos_] == '-'))
                    ++pos_;
            } else {
                break;
            }
        }
        const std::string_view token = text_.substr(start, pos_ - start);
        if (real) {
            if (const auto v = lib_base::parse_decimal(token)) {
                return StepValue(*v);
            }
            return fail("malformed number '" + std::string(token) + "'");
        }
        std::string_view digits = token;
        // std::from_chars accepts a minus sign but no plus sign, so the plus is taken off first.
        if (!digits.empty() && digits.front() == '+') {
            digits.remove_prefix(1);
            if (!digits.empty() && digits.front() == '-')
                digits = {};
        }
        int64_t value = 0;
        const auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
        // The error code catches integers beyond 64 bits, and the pointer check makes sure that
        // the whole token was used. A sign with no digits fails here too.
        if (digits.empty() || ec != std::errc() || ptr != digits.data() + digits.size()) {
            return fail("malformed number '" + std::string(token) + "'");
        }
        return StepValue(value);
    }

    std::string_view text_;
    size_t pos_;
};

// Lines counted forward through the text as the parse moves on.
class LineCounter {
  public:
    explicit LineCounter(std::string_view text) : text_(text) {}

    // Counting resumes where the last call stopped, so all calls together pass over the text once.
    // Positions must therefore not decrease: an earlier one would get the line of the furthest
    // position counted so far. The cursor never moves back, which keeps this true.
    uint32_t at(size_t pos) {
        pos = std::min(pos, text_.size());
        for (; counted_ < pos; ++counted_) {
            line_ += text_[counted_] == '\n' ? 1u : 0u;
        }
        return line_;
    }

  private:
    std::string_view text_;
    size_t counted_ = 0;
    uint32_t line_ = 1;
};

// The instances of the DATA section from the cursor on, each with the line
// of its '#'; `id_read` holds the number of the instance being read, once read.
StepResult<void> read_instances(StepCursor& cursor, LineCounter& lines,
                                std::vector<StepEntity>& entities,
                                std::optional<uint32_t>& id_read) {
    while (true) {
        // Cleared at each turn so that an error met before the next number is read is not put down
        // to the instance just finished.
        id_read.reset();
        if (cursor.at_end()) {
            return fail("DATA section not terminated by ENDSEC");
        }
        // The test works only with the cursor right on the word, so space is skipped by the caller
        // before the first turn and at the end of each turn.
        if (cursor.starts_with("ENDSEC")) {
            return {};
        }
        StepEntity entity;
        entity.line = lines.at(cursor.pos());
        if (auto r = cursor.expect('#'); !r)
            return std::unexpected(r.error());
        auto id = cursor.read_entity_number();
        if (!id)
            return std::unexpected(id.error());
        id_read = *id;
        if (auto r = cursor.skip_space(); !r)
            return std::unexpected(r.error());
        if (auto r = cursor.expect('='); !r)
            return std::unexpected(r.error());
        if (auto r = cursor.skip_space(); !r)
            return std::unexpected(r.error());
        auto c = cursor.peek_char();
        if (!c)
            return std::unexpected(c.error());
        entity.id = *id;
        // An instance is either one record or several in brackets, as in #30=(A() B()); where the
        // records follow each other without commas. This is why the brackets are read here and not
        // by read_list.
        if (*c == U'(') {
            cursor.advance();
            if (auto r = cursor.skip_space(); !r)
                return std::unexpected(r.error());
            while (true) {
                auto next = cursor.peek_char();
                if (!next)
                    return std::unexpected(next.error());
                if (*next == U')') {
                    cursor.advance();
                    break;
                }
                auto record = cursor.read_record(0);
                if (!record)
                    return std::unexpected(record.error());
                entity.records.push_back(std::move(*record));
                if (auto r = cursor.skip_space(); !r)
                    return std::unexpected(r.error());
            }
        } else {
            auto record = cursor.read_record(0);
            if (!record)
                return std::unexpected(record.error());
            entity.records.push_back(std::move(*record));
        }
        if (auto r = cursor.skip_space(); !r)
            return std::unexpected(r.error());
        if (auto r = cursor.expect(';'); !r)
            return std::unexpected(r.error());
        // Reached by "#5=();", whose loop ends at once on the closing bracket. Instances that get
        // past this have at least one record.
        if (entity.records.empty()) {
            // The message names the instance itself.
            id_read.reset();
            return fail("entity #" + std::to_string(entity.id) + " has no records");
        }
        entities.push_back(std::move(entity));
        if (auto r = cursor.skip_space(); !r)
            return std::unexpected(r.error());
    }
}

}  // namespace

// Parsing starts after the first "DATA;" and ends at ENDSEC; what lies before and after is not
// examined, though lines are counted from the start of the text. The model gets its own copies of
// names and strings, so the text may go once this returns.
StepResult<StepModel> parse_step_data(std::string_view text) {
    const size_t data = text.find("DATA;");
    if (data == std::string_view::npos) {
        return fail("no DATA section");
    }
    StepCursor cursor(text, data + 5);
    LineCounter lines(text);
    std::vector<StepEntity> entities;
    std::optional<uint32_t> id;
    auto read = cursor.skip_space();
    if (read) {
        read = read_instances(cursor, lines, entities, id);
    }
    if (!read) {
        // Where the parse stopped, and the instance it was reading.
        std::string where = "line " + std::to_string(lines.at(cursor.pos())) + ": ";
        // g++ 12 at -O1 cannot see that an engaged optional holds a value
        // here and warns of an uninitialised read.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
        if (id) {
            where += "#" + std::to_string(*id) + ": ";
        }
#pragma GCC diagnostic pop
        return std::unexpected(StepError{read.error().kind, where + read.error().message});
    }
    std::unordered_map<uint32_t, StepEntity> map;
    map.reserve(entities.size());
    for (StepEntity& e : entities) {
        // When a number is given twice, the later instance replaces the earlier one without an
        // error.
        map.insert_or_assign(e.id, std::move(e));
    }
    return StepModel(std::move(map));
}

}  // namespace lib_step
