/*
 * Parses a JSON text in one forward pass and reports each scalar, key and container boundary to a
 * JsonSink as it is met; json_parse plugs in a sink that assembles a JsonValue tree.
 * JsonReader::read builds a Scan over the text, lending it the reader's scratch string and
 * container stack. It then turns the failure text and byte offset that Scan returns into a line
 * and column. Scan::run drives the grammar with an explicit stack of '[' and '{' and calls value,
 * string and number for leaves. string decodes escapes through escape and hex4 into the shared
 * scratch text, so a view handed to the sink from it holds only until the next escaped string.
 */
#include "engine/net/json_reader.hpp"

#include <charconv>
#include <cmath>
#include <limits>
#include <new>
#include <system_error>

namespace {

// Failure texts.
constexpr const char* kEndOfText = "unexpected end of text";
constexpr const char* kUnexpected = "unexpected character";
constexpr const char* kAfterValue = "text after the value";
constexpr const char* kTooDeep = "nested too deeply";
constexpr const char* kBadNumber = "malformed number";
constexpr const char* kControl = "control character in a string";
constexpr const char* kBadEscape = "unknown escape in a string";
constexpr const char* kBadUnicode = "malformed \\u escape";
constexpr const char* kLoneSurrogate = "unpaired surrogate in a \\u escape";
constexpr const char* kNeedKey = "expected a string as member name";
constexpr const char* kNeedColon = "expected ':' after a member name";
constexpr const char* kNeedArrayNext = "expected ',' or ']'";
constexpr const char* kNeedObjectNext = "expected ',' or '}'";

// The four white-space bytes JSON allows between tokens; any other blank, such as form feed or
// vertical tab, makes the text fail as an unexpected character or a missing separator.
bool is_blank(unsigned char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; }
bool is_digit(unsigned char c) { return c >= '0' && c <= '9'; }

// Value of one hex digit in either case, or -1 for any other byte, which hex4 turns into a
// malformed escape.
int hex_value(unsigned char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Encodes a code point in one to four bytes chosen by its size; for example 0xE9 is below 0x800,
// so it becomes 0xC0|0x03 = 0xC3 followed by 0x80|0x29 = 0xA9.
void append_utf8(std::string* out, uint32_t code) {
    if (code < 0x80) {
        out->push_back(static_cast<char>(code));
    } else if (code < 0x800) {
        out->push_back(static_cast<char>(0xC0 | (code >> 6)));
        out->push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else if (code < 0x10000) {
        out->push_back(static_cast<char>(0xE0 | (code >> 12)));
        out->push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
        out->push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else {
        out->push_back(static_cast<char>(0xF0 | (code >> 18)));
        out->push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
        out->push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
        out->push_back(static_cast<char>(0x80 | (code & 0x3F)));
    }
}

// One pass over the text; the position only moves forward.
class Scan {
public:
    // Holds pointers only: the text, sink, scratch string and container stack belong to the caller
    // and must outlive the scan. Bytes are read as unsigned so that comparisons against 0x20 and
    // the BOM bytes work for bytes above 0x7F.
    Scan(std::string_view text, JsonSink* sink, std::string* scratch, std::vector<char>* open)
        : p_(reinterpret_cast<const unsigned char*>(text.data())),
          begin_(p_),
          end_(p_ + text.size()),
          sink_(sink),
          scratch_(scratch),
          open_(open) {}

    // The reason for the failure, or none; offset() says where.
    const char* run();
    // Bytes consumed so far; after a failure this is where run stopped, which read turns into a
    // line and column.
    size_t offset() const { return static_cast<size_t>(p_ - begin_); }

private:
    void skip_blanks() {
        while (p_ < end_ && is_blank(*p_)) p_++;
    }
    // Matches the word exactly and advances past it; on short or differing text it returns false
    // with the position unchanged. Only the word's bytes are checked, so "trueish" reads true and
    // then fails in run as text after the value.
    bool literal(const char* word, size_t length);
    const char* value();
    const char* string(bool is_key);
    const char* escape();
    const char* number();
    // Reads four hex digits after "\u"; -1 when they are not there.
    int32_t hex4();

    const unsigned char* p_;
    const unsigned char* begin_;
    const unsigned char* end_;
    JsonSink* sink_;
    // Decoded bytes of the latest string that had escapes; each such string overwrites it, so its
    // contents hold only until the next one.
    std::string* scratch_;
    // One '[' or '{' per open container, innermost last; its size is the nesting depth checked
    // against kJsonMaxDepth.
    std::vector<char>* open_;
};

bool Scan::literal(const char* word, size_t length) {
    if (static_cast<size_t>(end_ - p_) < length) return false;
    for (size_t i = 0; i < length; i++) {
        if (p_[i] != static_cast<unsigned char>(word[i])) return false;
    }
    p_ += length;
    return true;
}

// The containers are kept on an explicit stack, so the nesting depth never
// reaches the machine stack. After each value the loop looks at the
// innermost open container for what may follow.
const char* Scan::run() {
    // The mark is dropped only at the very start, before any blanks; one that comes after leading
    // white space is an unexpected character.
    static constexpr unsigned char kBom[] = {0xEF, 0xBB, 0xBF};
    if (end_ - p_ >= 3 && p_[0] == kBom[0] && p_[1] == kBom[1] && p_[2] == kBom[2]) p_ += 3;
    // The stack belongs to the reader and may still hold containers from an earlier failed read,
    // so it is emptied first.
    open_->clear();
    skip_blanks();
    for (;;) {
        // A value is expected here.
        if (p_ == end_) return kEndOfText;
        if (*p_ == '[' || *p_ == '{') {
            // Checked before the push, so at most kJsonMaxDepth containers are open at once; a
            // failing bracket is not consumed, so the offset points at it.
            if (open_->size() >= kJsonMaxDepth) return kTooDeep;
            char kind = static_cast<char>(*p_++);
            open_->push_back(kind);
            skip_blanks();
            if (kind == '[') {
                sink_->begin_array();
                // An empty container is opened and closed at once, then falls into the closing
                // loop below like any completed value.
                if (p_ < end_ && *p_ == ']') {
                    p_++;
                    open_->pop_back();
                    sink_->end_array();
                } else {
                    // A non-empty array goes back to the top, where its first element is the value
                    // expected.
                    continue;
                }
            } else {
                sink_->begin_object();
                if (p_ < end_ && *p_ == '}') {
                    p_++;
                    open_->pop_back();
                    sink_->end_object();
                } else {
                    // A non-empty object must read its first key and colon here, so that the top
                    // of the loop only ever sees a value.
                    if (p_ == end_) return kEndOfText;
                    if (*p_ != '"') return kNeedKey;
                    if (const char* failure = string(true)) return failure;
                    skip_blanks();
                    if (p_ == end_) return kEndOfText;
                    if (*p_ != ':') return kNeedColon;
                    p_++;
                    skip_blanks();
                    continue;
                }
            }
        } else if (const char* failure = value()) {
            return failure;
        }

        // A value is complete: close containers or move to the next element.
        for (;;) {
            // With no container open, the single top-level value is done and only trailing blanks
            // may follow; "1 2" fails here with the offset on the 2.
            skip_blanks();
            if (open_->empty()) return p_ == end_ ? nullptr : kAfterValue;
            if (p_ == end_) return kEndOfText;
            const bool in_array = open_->back() == '[';
            // After a comma, an array expects the next value directly and an object expects a key
            // and colon first. A trailing comma in an array then meets ']' at the top as a value
            // and fails as unexpected; in an object it fails for want of a key.
            if (*p_ == ',') {
                p_++;
                skip_blanks();
                if (!in_array) {
                    if (p_ == end_) return kEndOfText;
                    if (*p_ != '"') return kNeedKey;
                    if (const char* failure = string(true)) return failure;
                    skip_blanks();
                    if (p_ == end_) return kEndOfText;
                    if (*p_ != ':') return kNeedColon;
                    p_++;
                    skip_blanks();
                }
                break;
            }
            // A closer must match the innermost container; a ']' inside an object falls through to
            // the error below. The loop continues because closing one container completes a value
            // of its parent.
            if (in_array && *p_ == ']') {
                p_++;
                open_->pop_back();
                sink_->end_array();
                continue;
            }
            if (!in_array && *p_ == '}') {
                p_++;
                open_->pop_back();
                sink_->end_object();
                continue;
            }
            return in_array ? kNeedArrayNext : kNeedObjectNext;
        }
    }
}

// A scalar value at the current position.
const char* Scan::value() {
    // Called only with p_ before end_. The literals must match in full, so "nul" or "tru" fails as
    // unexpected.
    switch (*p_) {
        case '"':
            return string(false);
        case 't':
            if (!literal("true", 4)) return kUnexpected;
            sink_->boolean(true);
            return nullptr;
        case 'f':
            if (!literal("false", 5)) return kUnexpected;
            sink_->boolean(false);
            return nullptr;
        case 'n':
            if (!literal("null", 4)) return kUnexpected;
            sink_->null_value();
            return nullptr;
        default:
            // A leading '+' or '.' is not a number start and fails here as unexpected.
            if (*p_ == '-' || is_digit(*p_)) return number();
            return kUnexpected;
    }
}

// Leaves p_ unmoved on failure; for example "00e9" gives 14*16+9 = 233.
int32_t Scan::hex4() {
    if (end_ - p_ < 4) return -1;
    int32_t code = 0;
    for (int i = 0; i < 4; i++) {
        int digit = hex_value(p_[i]);
        if (digit < 0) return -1;
        code = code * 16 + digit;
    }
    p_ += 4;
    return code;
}

// One escape after its backslash, appended to the scratch text.
const char* Scan::escape() {
    // Called with p_ just after the backslash.
    if (p_ == end_) return kEndOfText;
    unsigned char c = *p_++;
    switch (c) {
        case '"':
        case '\\':
        case '/':
            scratch_->push_back(static_cast<char>(c));
            return nullptr;
        case 'b':
            scratch_->push_back('\b');
            return nullptr;
        case 'f':
            scratch_->push_back('\f');
            return nullptr;
        case 'n':
            scratch_->push_back('\n');
            return nullptr;
        case 'r':
            scratch_->push_back('\r');
            return nullptr;
        case 't':
            scratch_->push_back('\t');
            return nullptr;
        case 'u':
            break;
        default:
            // Steps back so that the failure offset points at the letter that names no escape.
            p_--;
            return kBadEscape;
    }
    // p_ is now past the 'u', so two bytes back is the backslash; the surrogate failures rewind
    // there so the reported offset is the start of the escape.
    const unsigned char* escape_start = p_ - 2;
    int32_t code = hex4();
    if (code < 0) return kBadUnicode;
    // A low surrogate is valid only after a high one, which the branch below consumes, so meeting
    // one first is an error.
    if (code >= 0xDC00 && code <= 0xDFFF) {
        p_ = escape_start;
        return kLoneSurrogate;
    }
    if (code >= 0xD800 && code <= 0xDBFF) {
        if (end_ - p_ < 2 || p_[0] != '\\' || p_[1] != 'u') {
            p_ = escape_start;
            return kLoneSurrogate;
        }
        p_ += 2;
        int32_t low = hex4();
        if (low < 0) return kBadUnicode;
        if (low < 0xDC00 || low > 0xDFFF) {
            p_ = escape_start;
            return kLoneSurrogate;
        }
        code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
    }
    append_utf8(scratch_, static_cast<uint32_t>(code));
    return nullptr;
}

// A string at its opening quote. Without escapes it is handed over as a
// view into the text; with escapes, decoded into the scratch text.
const char* Scan::string(bool is_key) {
    // Starts on the opening quote. The fast scan stops at the closing quote, a backslash or a
    // control byte; bytes of 0x80 and above pass, so non-UTF-8 text is kept as it is.
    p_++;
    const unsigned char* start = p_;
    while (p_ < end_ && *p_ != '"' && *p_ != '\\' && *p_ >= 0x20) p_++;
    if (p_ == end_) return kEndOfText;
    // Raw bytes below 0x20, tab and newline included, must be escaped.
    if (*p_ < 0x20) return kControl;
    std::string_view bytes;
    // No escape was met, so the sink gets a view into the input text itself, valid as long as that
    // text is.
    if (*p_ == '"') {
        bytes = std::string_view(reinterpret_cast<const char*>(start), static_cast<size_t>(p_ - start));
    } else {
        // An escape was met: the plain run before it is copied first, then escapes and further
        // plain runs are appended until the closing quote.
        scratch_->assign(reinterpret_cast<const char*>(start), static_cast<size_t>(p_ - start));
        for (;;) {
            if (p_ == end_) return kEndOfText;
            unsigned char c = *p_;
            if (c == '"') break;
            if (c < 0x20) return kControl;
            if (c == '\\') {
                p_++;
                if (const char* failure = escape()) return failure;
                continue;
            }
            const unsigned char* run = p_;
            while (p_ < end_ && *p_ != '"' && *p_ != '\\' && *p_ >= 0x20) p_++;
            scratch_->append(reinterpret_cast<const char*>(run), static_cast<size_t>(p_ - run));
        }
        // This view points into scratch, so a sink that keeps it must copy it before the next
        // escaped string overwrites it.
        bytes = *scratch_;
    }
    p_++;  // the closing quote
    if (is_key) {
        sink_->key(bytes);
    } else {
        sink_->string(bytes);
    }
    return nullptr;
}

// -? (0 | [1-9][0-9]*) (. [0-9]+)? ([eE] [+-]? [0-9]+)?
const char* Scan::number() {
    // Starts on '-' or a digit. It checks the grammar while tracking the integer part exactly in
    // 64 bits, so plain integers skip floating point; every other form goes through from_chars.
    const unsigned char* start = p_;
    const bool negative = *p_ == '-';
    if (negative) p_++;
    if (p_ == end_) return kEndOfText;
    if (!is_digit(*p_)) return kBadNumber;
    bool nonzero_digit = false;
    // The integer part as an unsigned magnitude, while it fits.
    uint64_t magnitude = 0;
    bool fits = true;
    // A zero integer part ends at once: "01" fails here as a leading zero, while "-0" and "0.5"
    // pass.
    if (*p_ == '0') {
        p_++;
        if (p_ < end_ && is_digit(*p_)) return kBadNumber;  // leading zero
    } else {
        while (p_ < end_ && is_digit(*p_)) {
            unsigned digit = *p_ - '0';
            // Stops adding before magnitude*10+digit would pass 2^64-1; for "18446744073709551616"
            // fits turns false at the last digit, the remaining digits are still consumed, and the
            // number goes to the double path.
            if (magnitude > (std::numeric_limits<uint64_t>::max() - digit) / 10) fits = false;
            if (fits) magnitude = magnitude * 10 + digit;
            p_++;
        }
        // nonzero_digit tells whether the text names a nonzero value. It stays false for "0",
        // "0.000" or "-0e5", which lets a true zero be told apart from an underflowed one below.
        nonzero_digit = true;
    }
    bool integral_form = true;
    if (p_ < end_ && *p_ == '.') {
        integral_form = false;
        p_++;
        if (p_ == end_) return kEndOfText;
        if (!is_digit(*p_)) return kBadNumber;
        while (p_ < end_ && is_digit(*p_)) nonzero_digit |= *p_++ != '0';
    }
    const unsigned char* exponent_at = nullptr;
    if (p_ < end_ && (*p_ == 'e' || *p_ == 'E')) {
        integral_form = false;
        exponent_at = p_;
        p_++;
        if (p_ < end_ && (*p_ == '+' || *p_ == '-')) p_++;
        if (p_ == end_) return kEndOfText;
        if (!is_digit(*p_)) return kBadNumber;
        while (p_ < end_ && is_digit(*p_)) p_++;
    }

    // Integral text that fit in 64 unsigned bits: 2^63-1 is the largest positive Integer, while
    // the negative side reaches 2^63. -2^63 is produced directly because negating 2^63 as an int64
    // would overflow; anything larger goes on as a Float.
    if (integral_form && fits) {
        constexpr uint64_t kMostNegative = uint64_t{1} << 63;
        if (!negative && magnitude < kMostNegative) {
            sink_->integer(static_cast<int64_t>(magnitude));
            return nullptr;
        }
        if (negative && magnitude <= kMostNegative) {
            sink_->integer(magnitude == kMostNegative ? std::numeric_limits<int64_t>::min()
                                                      : -static_cast<int64_t>(magnitude));
            return nullptr;
        }
    }

    double value = 0;
    auto [end, status] = std::from_chars(reinterpret_cast<const char*>(start), reinterpret_cast<const char*>(p_),
                                         value, std::chars_format::general);
    if (status == std::errc::result_out_of_range) {
        // Too large or too small for a double: which one is told by where
        // the first significant digit sits against the exponent.
        long long exponent = 0;
        // Exponent digits stop accumulating near 10^9, so a huge exponent cannot overflow the long
        // long; its sign and size alone then decide.
        if (exponent_at) {
            const unsigned char* e = exponent_at + 1;
            bool exponent_negative = *e == '-';
            if (*e == '+' || *e == '-') e++;
            for (; e < p_; e++) {
                if (exponent < 1'000'000'000) exponent = exponent * 10 + (*e - '0');
            }
            if (exponent_negative) exponent = -exponent;
        }
        // Integer digits count up, leading fraction zeros count down.
        const unsigned char* d = start + (negative ? 1 : 0);
        // scale is the decimal position of the first significant digit: for "123.4e400" it is 3,
        // for "0.0012e-400" the zero integer part is replaced by minus the two leading fraction
        // zeros, giving -2.
        long long scale = 0;
        while (d < p_ && is_digit(*d)) {
            scale++;
            d++;
        }
        if (scale == 1 && start[negative ? 1 : 0] == '0' && d < p_ && *d == '.') {
            scale = 0;
            for (d++; d < p_ && *d == '0'; d++) scale--;
        }
        // A positive sum means the value is at least a huge power of ten and overflowed to
        // infinity; otherwise it underflowed to zero. "1e-400" gives -400 + 1 = -399, so 0.0, and
        // a minus sign gives -0.0.
        bool overflow = exponent + scale > 0;
        value = overflow ? std::numeric_limits<double>::infinity() : 0.0;
        if (negative) value = -value;
        sink_->real(value);
        return nullptr;
    }
    // Any other failure, or from_chars stopping before the scanned end, counts as malformed.
    if (status != std::errc() || end != reinterpret_cast<const char*>(p_)) return kBadNumber;
    // An integer written out that did not fit above stays a Float, even
    // when its nearest double would (-2^63 - 1 rounds to -2^63).
    std::optional<int64_t> integer = integral_form ? std::nullopt : json_integral_value(value);
    // A fraction or exponent form whose double is an exact 64-bit integer becomes an Integer, so
    // "1e3" gives 1000. A zero result from text with a nonzero digit stays a Float, as in the
    // underflow case above.
    if (integer && !(value == 0 && nonzero_digit)) {
        sink_->integer(*integer);
    } else {
        sink_->real(value);
    }
    return nullptr;
}

// Builds the JsonValue tree.
class TreeSink : public JsonSink {
public:
    // The document's value once a read succeeds; a top-level scalar is written straight into it.
    JsonValue root;

    void null_value() override { add().kind = JsonValue::Kind::Null; }
    void boolean(bool value) override { add().kind = value ? JsonValue::Kind::True : JsonValue::Kind::False; }
    void integer(int64_t value) override {
        JsonValue& v = add();
        v.kind = JsonValue::Kind::Integer;
        v.integer = value;
    }
    void real(double value) override {
        JsonValue& v = add();
        v.kind = JsonValue::Kind::Float;
        v.real = value;
    }
    void string(std::string_view bytes) override {
        JsonValue& v = add();
        v.kind = JsonValue::Kind::String;
        v.text = bytes;
    }
    // Called only while an object is innermost, so open_ is not empty; names grow in step with
    // elements, one name before each member value.
    void key(std::string_view bytes) override { open_.back()->names.emplace_back(bytes); }
    void begin_array() override { open(JsonValue::Kind::Array); }
    void begin_object() override { open(JsonValue::Kind::Object); }
    // Popping only forgets the pointer; the container stays in its parent or in root.
    void end_array() override { open_.pop_back(); }
    void end_object() override { open_.pop_back(); }

private:
    // With nothing open the value is the root; otherwise a default JsonValue is appended to the
    // innermost container and the caller fills it in.
    JsonValue& add() {
        if (open_.empty()) return root;
        return open_.back()->elements.emplace_back();
    }
    // A container's element vector only grows while it is the innermost
    // open one, so the pointers to the outer ones stay valid.
    void open(JsonValue::Kind kind) {
        JsonValue& v = add();
        v.kind = kind;
        open_.push_back(&v);
    }
    std::vector<JsonValue*> open_;
};

}  // namespace

// Scratch text and stack stay in the reader between calls, so their capacity is reused by later
// reads.
bool JsonReader::read(std::string_view text, JsonSink* sink, JsonError* error) {
    Scan scan(text, sink, &scratch_, &open_);
    const char* failure = scan.run();
    if (error) {
        *error = JsonError{};
        if (failure) {
            error->reason = failure;
            error->offset = scan.offset();
            error->line = 1;
            size_t line_start = 0;
            for (size_t i = 0; i < error->offset; i++) {
                if (text[i] == '\n') {
                    error->line++;
                    line_start = i + 1;
                }
            }
            error->column = error->offset - line_start + 1;
        }
    }
    return failure == nullptr;
}

// For 3.0 the cast gives 3, which converts back equal; for 2.5 it gives 2, which differs, so there
// is none. -0.0 compares equal to 0 and gives 0.
std::optional<int64_t> json_integral_value(double number) {
    // Converting a double outside the 64-bit range (or NaN) to an integer is
    // undefined, so the range is checked first; -2^63 and 2^63 are exact
    // doubles, which makes the bounds exact too.
    constexpr double kLowest = -9223372036854775808.0;
    constexpr double kBeyondHighest = 9223372036854775808.0;
    if (!(number >= kLowest && number < kBeyondHighest)) return std::nullopt;
    auto integer = static_cast<int64_t>(number);
    if (static_cast<double>(integer) != number) return std::nullopt;
    return integer;
}

// Only allocation failures are caught, from reading or from building the tree, and they are
// reported at offset, line and column zero; other exceptions pass through.
std::optional<JsonValue> json_parse(std::string_view text, JsonError* error) {
    try {
        JsonReader reader;
        TreeSink sink;
        if (!reader.read(text, &sink, error)) return std::nullopt;
        // Moved out so that the element vectors are not copied.
        return std::move(sink.root);
    } catch (const std::bad_alloc&) {
        if (error) *error = JsonError{"out of memory", 0, 0, 0};
        return std::nullopt;
    }
}
