/*
 * Parses one literal value in the interpreter's inspect syntax by recursive descent: hashes,
 * arrays, strings, symbols, integers, floats, nil, true, false, Infinity and NaN. Each value is
 * reported to a LiteralSink as a stream of calls, with containers as begin and end calls around
 * their elements. Errors are thrown as Stop from inside the recursion and caught only in
 * LiteralReader::read, which turns them into a LiteralError with a reason and the byte offset
 * where reading stopped. Sink calls made before an error stay made. Strings with escapes are
 * decoded into the reader's scratch string, which is reused.
 */
#include "engine/core/literal_reader.hpp"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "engine/core/float_text.hpp"

namespace {

// Raised inside the reader only, and caught by read().
struct Stop {
    std::string reason;
    size_t offset;
};

// Operator method names a symbol may carry, longest first.
constexpr const char* kOperatorSymbols[] = {"[]=", "===", "<=>", "**", "==", "!=", "=~", "!~", "<=", ">=", "<<",
                                            ">>",  "[]",  "+@",  "-@", "+",  "-",  "*",  "/",  "%",  "<",  ">",
                                            "!",   "~",   "&",   "|",  "^",  "`"};

bool is_digit(int c) { return c >= '0' && c <= '9'; }
// Bytes from 0x80 up count as name bytes, so UTF-8 names pass byte by byte without the encoding
// being checked.
bool is_identifier_start(int c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c >= 0x80; }
bool is_identifier_char(int c) { return is_identifier_start(c) || is_digit(c); }

// Gives -1 for a byte that is no digit in the base, such as '8' in base 8 or 'g' in base 16.
int digit_value(int c, int base) {
    int value = -1;
    if (c >= '0' && c <= '9') value = c - '0';
    else if (c >= 'a' && c <= 'f') value = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F') value = c - 'A' + 10;
    return value >= 0 && value < base ? value : -1;
}

// A byte as the interpreter's inspect would show it in a message.
std::string shown(int c) {
    // -1, the end of the text, shows as nil. A control byte such as 0x01 shows as "\x01".
    if (c < 0) return "nil";
    char text[16];
    if (c == '"' || c == '\\') {
        std::snprintf(text, sizeof text, "\"\\%c\"", c);
    } else if (c >= 0x20 && c < 0x7F) {
        std::snprintf(text, sizeof text, "\"%c\"", c);
    } else {
        std::snprintf(text, sizeof text, "\"\\x%02X\"", c);
    }
    return text;
}

class Parse {
public:
    Parse(std::string_view text, LiteralSink* sink, std::string* scratch)
        : text_(text), sink_(sink), scratch_(scratch) {}

    // Trailing blanks are allowed; anything else fails, so "1 2" fails at the offset of the 2.
    void run() {
        value(0);
        skip_blanks();
        if (pos_ < text_.size()) fail("unexpected text after the value");
    }

private:
    // The byte at pos + ahead, or -1 past the end.
    int peek(size_t ahead = 0) const {
        size_t at = pos_ + ahead;
        // The unsigned char cast keeps bytes 0x80 and above apart from the -1 end marker.
        return at < text_.size() ? static_cast<unsigned char>(text_[at]) : -1;
    }
    [[noreturn]] void fail(const std::string& reason) const { throw Stop{reason, pos_}; }

    // Only space, newline, tab and carriage return count as blanks. Comments are not skipped.
    void skip_blanks() {
        while (pos_ < text_.size()) {
            char c = text_[pos_];
            if (c != ' ' && c != '\n' && c != '\t' && c != '\r') break;
            pos_++;
        }
    }

    void value(int depth) {
        // Each hash or array reads its elements one depth deeper, so this check bounds both
        // nesting and recursion.
        if (depth > kLiteralMaxDepth) fail("nested too deeply");
        skip_blanks();
        int c = peek();
        switch (c) {
            case '{':
                hash(depth + 1);
                return;
            case '[':
                array(depth + 1);
                return;
            case '"':
                sink_->string(string());
                return;
            case ':':
                symbol();
                return;
            case -1:
                fail("unexpected end of text");
            default:
                // "-Infinity" also starts with '-', and number() passes it on to word().
                if (c == '-' || is_digit(c)) {
                    number();
                } else {
                    word();
                }
        }
    }

    // An entry is a key and a value joined by "=>", or a "name:" label and a value. "{}" and a
    // trailing comma are accepted. A leading comma fails, because it is read as a value.
    void hash(int depth) {
        pos_++;
        sink_->begin_hash();
        skip_blanks();
        for (;;) {
            skip_blanks();
            // Also a trailing comma before the closing brace.
            if (peek() == '}') {
                pos_++;
                sink_->end_hash();
                return;
            }
            if (!label_key()) {
                value(depth);
                skip_blanks();
                if (peek() != '=' || peek(1) != '>') fail("expected \"=>\"");
                pos_ += 2;
            }
            value(depth);
            skip_blanks();
            int c = peek();
            if (c == '}') {
                pos_++;
                sink_->end_hash();
                return;
            }
            if (c != ',') fail("expected \",\" or \"}\"");
            pos_++;
        }
    }

    // A "name: value" key; false (nothing read) when the next thing is no
    // such label.
    bool label_key() {
        // "a: 1" and "ok?: 1" are labels, reported as the symbols a and ok?. "a::b" and "a :" are
        // not, and the position goes back so the key is read as an ordinary value.
        size_t start = pos_;
        if (!is_identifier_start(peek())) return false;
        while (is_identifier_char(peek())) pos_++;
        if (peek() == '?' || peek() == '!') pos_++;
        if (peek() == ':' && peek(1) != ':') {
            sink_->symbol(text_.substr(start, pos_ - start));
            pos_++;
            return true;
        }
        pos_ = start;
        return false;
    }

    // "[]" and "[1,]" are accepted. "[,1]" fails because the comma is read as a value.
    void array(int depth) {
        pos_++;
        sink_->begin_array();
        for (;;) {
            skip_blanks();
            if (peek() == ']') {
                pos_++;
                sink_->end_array();
                return;
            }
            value(depth);
            skip_blanks();
            int c = peek();
            if (c == ',') {
                pos_++;
            } else if (c == ']') {
                pos_++;
                sink_->end_array();
                return;
            } else {
                fail("expected \",\" or \"]\"");
            }
        }
    }

    // A double-quoted string at its opening quote; the bytes are valid
    // until the next string is read.
    std::string_view string() {
        // A run free of quote, backslash and # comes back as a view into the text itself, without
        // a copy. Otherwise the run so far is copied into scratch and the rest is decoded byte by
        // byte.
        pos_++;
        size_t run = pos_;
        // Without escapes or "#", the bytes are the text's own.
        while (pos_ < text_.size()) {
            char c = text_[pos_];
            if (c == '"' || c == '\\' || c == '#') break;
            pos_++;
        }
        if (peek() == '"') {
            pos_++;
            return text_.substr(run, pos_ - 1 - run);
        }
        scratch_->assign(text_.substr(run, pos_ - run));
        for (;;) {
            int c = peek();
            if (c == -1) fail("unterminated string");
            if (c == '"') {
                pos_++;
                return *scratch_;
            }
            if (c == '#') {
                // An interpolation would be code, not data.
                int next = peek(1);
                // A # not followed by {, $ or @ is kept as a plain byte.
                if (next == '{' || next == '$' || next == '@') fail("string interpolation in saved data");
                scratch_->push_back('#');
                pos_++;
            } else if (c == '\\') {
                escape();
            } else {
                scratch_->push_back(static_cast<char>(c));
                pos_++;
            }
        }
    }

    void escape() {
        pos_++;
        int c = peek();
        if (c == -1) fail("unterminated string");
        pos_++;
        switch (c) {
            case 'n': scratch_->push_back('\n'); return;
            case 't': scratch_->push_back('\t'); return;
            case 'r': scratch_->push_back('\r'); return;
            case 'e': scratch_->push_back('\x1B'); return;
            case 'a': scratch_->push_back('\a'); return;
            case 'b': scratch_->push_back('\b'); return;
            case 'f': scratch_->push_back('\f'); return;
            case 'v': scratch_->push_back('\v'); return;
            case 's': scratch_->push_back(' '); return;
            // Takes one or two hex digits, so \x414 gives 'A' followed by '4'.
            case 'x': scratch_->push_back(static_cast<char>(digits(16, 1, 2) & 0xFF)); return;
            case 'u': unicode_escape(); return;
            // A backslash before a newline joins the lines and adds nothing.
            case '\n': return;
            default:
                if (c >= '0' && c <= '7') {
                    // Steps back so the first octal digit is read with the rest, one to three
                    // digits in all. \101 gives 'A', and \777 (511) keeps only its low byte, 0xFF.
                    pos_--;
                    scratch_->push_back(static_cast<char>(digits(8, 1, 3) & 0xFF));
                } else {
                    // Any other escaped byte stands for itself.
                    scratch_->push_back(static_cast<char>(c));
                }
        }
    }

    void unicode_escape() {
        if (peek() == '{') {
            pos_++;
            for (;;) {
                skip_blanks();
                if (peek() == '}') {
                    pos_++;
                    return;
                }
                utf8(digits(16, 1, 6));
            }
        }
        utf8(digits(16, 4, 4));
    }

    // Reads at most max digits and fails below min. With at most six hex digits, the value fits in
    // 32 bits.
    uint32_t digits(int base, int min, int max) {
        uint32_t value = 0;
        int count = 0;
        while (count < max) {
            int digit = digit_value(peek(), base);
            if (digit < 0) break;
            value = value * static_cast<uint32_t>(base) + static_cast<uint32_t>(digit);
            pos_++;
            count++;
        }
        if (count < min) fail("bad escape");
        return value;
    }

    void utf8(uint32_t code) {
        // Surrogate halves and codes past U+10FFFF are refused. U+00E9 becomes the two bytes C3
        // A9.
        if (code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) fail("bad unicode escape");
        std::string& out = *scratch_;
        if (code < 0x80) {
            out.push_back(static_cast<char>(code));
        } else if (code < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (code >> 6)));
            out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
        } else if (code < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | (code >> 12)));
            out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (code >> 18)));
            out.push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
        }
    }

    void symbol() {
        pos_++;
        if (peek() == '"') {
            sink_->symbol(string());
            return;
        }
        size_t start = pos_;
        // @name, @@name and $name take no ?, ! or = suffix, and a sigil without a name fails.
        bool sigil = peek() == '@' || peek() == '$';
        if (sigil) pos_++;
        if (sigil && peek() == '@') pos_++;
        if (is_identifier_start(peek())) {
            while (is_identifier_char(peek())) pos_++;
            if (!sigil) {
                int c = peek();
                // Predicate, bang and setter names; "=" before ">", "=" or
                // "~" starts something else.
                int next = peek(1);
                // {:a=>1} leaves the = for the arrow, and :a== leaves "==" unread, while :a= is a
                // setter.
                if (c == '?' || c == '!' || (c == '=' && next != '=' && next != '>' && next != '~')) pos_++;
            }
            sink_->symbol(text_.substr(start, pos_ - start));
            return;
        }
        if (sigil) fail("bad symbol");
        // The first entry the text starts with wins, and the table lists longer names first, so
        // :<=> yields "<=>" and not "<=".
        for (const char* op : kOperatorSymbols) {
            size_t length = std::strlen(op);
            if (text_.substr(pos_, length) == op) {
                pos_ += length;
                sink_->symbol(text_.substr(start, length));
                return;
            }
        }
        fail("bad symbol");
    }

    void number() {
        size_t start = pos_;
        bool negative = peek() == '-';
        if (negative) pos_++;
        if (peek() == 'I') {
            pos_ = start;
            word();
            return;
        }
        if (!is_digit(peek())) fail("bad number");
        // Digits build an unsigned 64-bit magnitude. Once another digit would overflow it, fits
        // turns false, but the remaining digits are still consumed, so the whole number is passed
        // before the range check.
        uint64_t magnitude = 0;
        bool fits = true;
        while (is_digit(peek())) {
            unsigned digit = static_cast<unsigned>(peek() - '0');
            if (magnitude > (std::numeric_limits<uint64_t>::max() - digit) / 10) fits = false;
            if (fits) magnitude = magnitude * 10 + digit;
            pos_++;
        }
        bool is_float = false;
        // A dot starts a fraction only when a digit follows, so "1." leaves the dot to its caller,
        // which then fails on it.
        if (peek() == '.' && is_digit(peek(1))) {
            is_float = true;
            pos_++;
            while (is_digit(peek())) pos_++;
        }
        if (peek() == 'e' || peek() == 'E') {
            is_float = true;
            pos_++;
            if (peek() == '+' || peek() == '-') pos_++;
            if (!is_digit(peek())) fail("bad number");
            while (is_digit(peek())) pos_++;
        }
        std::string_view text = text_.substr(start, pos_ - start);
        if (is_float) {
            sink_->real(nearest_double(text));
            return;
        }
        // Beyond the interpreter's integers the text would not read back
        // as itself.
        constexpr uint64_t kMostNegative = uint64_t{1} << 63;
        // Positive values must stay below 2^63, while negative ones may reach it.
        // -9223372036854775808 is int64's minimum and is set directly, because 2^63 itself has no
        // int64 form. 9223372036854775808 fails.
        if (fits && !negative && magnitude < kMostNegative) {
            sink_->integer(static_cast<int64_t>(magnitude));
        } else if (fits && negative && magnitude <= kMostNegative) {
            sink_->integer(magnitude == kMostNegative ? std::numeric_limits<int64_t>::min()
                                                      : -static_cast<int64_t>(magnitude));
        } else {
            fail("integer out of range");
        }
    }

    // The nearest double; beyond the doubles, infinity or zero.
    static double nearest_double(std::string_view text) {
        // from_chars refuses out-of-range text such as 1e400. strtod then gives infinity for it
        // and zero for 1e-400. errno is cleared first and not read afterwards.
        double value = 0;
        if (float_from_text(text, &value)) return value;
        std::string copy(text);
        errno = 0;
        return std::strtod(copy.c_str(), nullptr);
    }

    // A leading '-' arrives here only before an 'I', from number(), and -Infinity is the only such
    // word accepted.
    void word() {
        size_t start = pos_;
        if (peek() == '-') pos_++;
        while (is_identifier_char(peek())) pos_++;
        std::string_view word = text_.substr(start, pos_ - start);
        if (word == "nil") {
            sink_->nil_value();
        } else if (word == "true") {
            sink_->boolean(true);
        } else if (word == "false") {
            sink_->boolean(false);
        } else if (word == "Infinity") {
            sink_->real(std::numeric_limits<double>::infinity());
        } else if (word == "-Infinity") {
            sink_->real(-std::numeric_limits<double>::infinity());
        } else if (word == "NaN") {
            sink_->real(std::numeric_limits<double>::quiet_NaN());
        } else {
            // The position goes back to the word's start, so the offset points at it. An empty
            // word gives, for example, unexpected ")".
            pos_ = start;
            std::string reason = word.empty() ? "unexpected " : "\"";
            if (word.empty()) {
                reason += shown(peek());
            } else {
                reason.append(word.data(), word.size());
                reason += "\" is not a value";
            }
            fail(reason);
        }
    }

    // A view of the caller's text, which must outlive the parse. scratch_ is the LiteralReader's
    // own string.
    std::string_view text_;
    size_t pos_ = 0;
    LiteralSink* sink_;
    std::string* scratch_;
};

}  // namespace

// For example "bad symbol at offset 4".
std::string LiteralError::message() const { return reason + " at offset " + std::to_string(offset); }

// Uses a fresh Parse for each call, sharing only scratch_. On success, the error, if given, is
// reset to its default.
bool LiteralReader::read(std::string_view text, LiteralSink* sink, LiteralError* error) {
    try {
        Parse(text, sink, &scratch_).run();
    } catch (Stop& stop) {
        if (error) {
            error->reason = std::move(stop.reason);
            error->offset = stop.offset;
        }
        return false;
    }
    if (error) *error = LiteralError{};
    return true;
}
