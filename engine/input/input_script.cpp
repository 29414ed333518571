/*
 * Parses the input script text line by line into timed events, collecting one error per unreadable
 * line instead of stopping. Each line is cut at a comment and read as a tick (a 'g' prefix marks a
 * global tick) followed by an operation name looked up in the name table. The line is then reread
 * from the start with the operation's own field rules; text lines are reread without the comment
 * cut. A line counts only if every field parses and nothing is left over.
 */
#include "engine/input/input_script.hpp"

#include <SDL.h>

#include <cerrno>
#include <cstdlib>
#include <sstream>

namespace {

struct OpName {
    const char* name;
    InputScriptOp op;
};

// Names are matched exactly and are distinct, so at most one entry matches.
constexpr OpName kOps[] = {
    {"key_down", InputScriptOp::KeyDown},       {"key_up", InputScriptOp::KeyUp},
    {"text", InputScriptOp::Text},              {"mouse_move", InputScriptOp::MouseMove},
    {"mouse_down", InputScriptOp::MouseDown},   {"mouse_up", InputScriptOp::MouseUp},
    {"wheel", InputScriptOp::Wheel},            {"finger_down", InputScriptOp::FingerDown},
    {"finger_move", InputScriptOp::FingerMove}, {"finger_up", InputScriptOp::FingerUp},
    {"focus_lost", InputScriptOp::FocusLost},   {"focus_gained", InputScriptOp::FocusGained},
    {"pad_attach", InputScriptOp::PadAttach},   {"pad_button", InputScriptOp::PadButton},
    {"pad_axis", InputScriptOp::PadAxis},       {"pad_detach", InputScriptOp::PadDetach},
    {"joy_attach", InputScriptOp::JoyAttach},   {"joy_button", InputScriptOp::JoyButton},
    {"joy_axis", InputScriptOp::JoyAxis},       {"joy_hat", InputScriptOp::JoyHat},
    {"joy_detach", InputScriptOp::JoyDetach},
};

// Reads fields off the front of a line; rest() hands back what is left
// (names with blanks, texts).
class Fields {
public:
    // Holds its own copy of the line and a read position that each reader advances past what it
    // consumed.
    explicit Fields(std::string line) : line_(std::move(line)) {}

    bool word(std::string* out) {
        skip_blanks();
        if (pos_ >= line_.size()) return false;
        size_t end = line_.find_first_of(" \t", pos_);
        if (end == std::string::npos) end = line_.size();
        *out = line_.substr(pos_, end - pos_);
        pos_ = end;
        return true;
    }
    bool integer(int64_t* out, int64_t lo, int64_t hi) {
        std::string w;
        if (!word(&w)) return false;
        errno = 0;
        char* end = nullptr;
        // Base 0 accepts decimal, 0x hex and leading-zero octal. The whole word must be a number
        // within lo..hi, so '12abc' fails, as does an overflow flagged through errno.
        long long v = std::strtoll(w.c_str(), &end, 0);
        if (errno || *end || v < lo || v > hi) return false;
        *out = v;
        return true;
    }
    // A tick number, or "g" and a number for a global tick.
    bool tick(int64_t* out, bool* global, int64_t hi) {
        skip_blanks();
        *global = pos_ < line_.size() && line_[pos_] == 'g';
        if (*global) pos_++;
        if (*global && (pos_ >= line_.size() || line_[pos_] == ' ' || line_[pos_] == '\t')) return false;
        return integer(out, 0, hi);
    }
    bool integer(int* out, int64_t lo, int64_t hi) {
        int64_t v = 0;
        // The range check runs on the 64-bit value before the narrowing cast.
        if (!integer(&v, lo, hi)) return false;
        *out = static_cast<int>(v);
        return true;
    }
    bool fraction(float* out) {
        std::string w;
        if (!word(&w)) return false;
        char* end = nullptr;
        float v = std::strtof(w.c_str(), &end);
        // The negated range test also rejects NaN, which fails every comparison.
        if (*end || !(v >= 0.0f && v <= 1.0f)) return false;
        *out = v;
        return true;
    }
    // Optional "vendor=0x.." and "product=0x.." tokens.
    bool ids(uint16_t* vendor, uint16_t* product) {
        for (;;) {
            // The tokens may come in either order and may repeat, with the last one winning. The
            // first word that is neither is put back for rest() to take as the name.
            size_t save = pos_;
            std::string w;
            if (!word(&w)) return true;
            uint16_t* target = w.rfind("vendor=", 0) == 0 ? vendor : w.rfind("product=", 0) == 0 ? product : nullptr;
            if (!target) {
                pos_ = save;
                return true;
            }
            char* end = nullptr;
            const char* digits = w.c_str() + w.find('=') + 1;
            long v = std::strtol(digits, &end, 0);
            // An empty number, trailing characters or a value outside 0..0xFFFF fails the whole
            // line.
            if (!*digits || *end || v < 0 || v > 0xFFFF) return false;
            *target = static_cast<uint16_t>(v);
        }
    }
    // Blanks at the end (before a comment) are not part of a name.
    std::string rest() {
        skip_blanks();
        std::string r = pos_ < line_.size() ? line_.substr(pos_) : std::string();
        pos_ = line_.size();
        while (!r.empty() && (r.back() == ' ' || r.back() == '\t')) r.pop_back();
        return r;
    }
    bool done() {
        skip_blanks();
        return pos_ >= line_.size();
    }

private:
    void skip_blanks() {
        while (pos_ < line_.size() && (line_[pos_] == ' ' || line_[pos_] == '\t')) pos_++;
    }
    std::string line_;
    size_t pos_ = 0;
};

// A "#" at the start of a field ends the line (texts keep theirs).
std::string without_comment(const std::string& line) {
    for (size_t i = 0; i < line.size(); i++) {
        // Only a '#' at the line's start or after a blank counts, so 'a#b' stays intact.
        if (line[i] == '#' && (i == 0 || line[i - 1] == ' ' || line[i - 1] == '\t')) return line.substr(0, i);
    }
    return line;
}

int mouse_button(const std::string& name) {
    if (name == "left") return SDL_BUTTON_LEFT;
    if (name == "middle") return SDL_BUTTON_MIDDLE;
    if (name == "right") return SDL_BUTTON_RIGHT;
    if (name == "x1") return SDL_BUTTON_X1;
    if (name == "x2") return SDL_BUTTON_X2;
    // 0 marks an unknown name; the caller treats it as failure, since SDL's button numbers start
    // at 1.
    return 0;
}

// Upper bound for tick numbers, both game and global.
constexpr int64_t kMaxTick = int64_t(1) << 40;

// Reads the fields after the tick and the operation; false when they do not fit.
bool parse_fields(InputScriptOp op, Fields& f, InputScriptEvent* e, std::string* why) {
    std::string w;
    switch (op) {
        case InputScriptOp::KeyDown:
        case InputScriptOp::KeyUp: {
            // Key names take the rest of the line, so names containing spaces, as SDL gives some
            // keys, can be written.
            std::string name = f.rest();
            e->key = SDL_GetKeyFromName(name.c_str());
            if (name.empty() || e->key == SDLK_UNKNOWN) {
                *why = "unknown key name '" + name + "'";
                return false;
            }
            return true;
        }
        case InputScriptOp::Text:
            e->text = f.rest();
            // The bound leaves room for the terminator in SDL's fixed text buffer.
            if (e->text.empty() || e->text.size() >= sizeof(SDL_TextInputEvent::text)) {
                *why = "text must have 1 to 31 bytes";
                return false;
            }
            return true;
        case InputScriptOp::MouseMove:
        case InputScriptOp::Wheel:
            return f.integer(&e->x, -100000, 100000) && f.integer(&e->y, -100000, 100000);
        case InputScriptOp::MouseDown:
        case InputScriptOp::MouseUp:
            if (!f.word(&w) || !(e->button = mouse_button(w))) {
                *why = "unknown mouse button";
                return false;
            }
            return f.integer(&e->x, -100000, 100000) && f.integer(&e->y, -100000, 100000);
        case InputScriptOp::FingerDown:
        case InputScriptOp::FingerMove:
        case InputScriptOp::FingerUp:
            // Touch positions are fractions in 0..1 of the output, as SDL reports fingers.
            return f.integer(&e->finger, 0, INT64_MAX) && f.fraction(&e->fx) && f.fraction(&e->fy);
        case InputScriptOp::FocusLost:
        case InputScriptOp::FocusGained:
            return true;
        case InputScriptOp::PadAttach:
            if (!f.integer(&e->slot, 0, kInputScriptSlots - 1) || !f.ids(&e->vendor, &e->product)) return false;
            // Whatever follows the ids is the device name, empty for the default.
            e->text = f.rest();
            return true;
        case InputScriptOp::PadButton:
            if (!f.integer(&e->slot, 0, kInputScriptSlots - 1) || !f.word(&w)) return false;
            e->button = SDL_GameControllerGetButtonFromString(w.c_str());
            // Only buttons up to DPAD_RIGHT exist on the virtual controller the hook attaches, so
            // later ones are refused here.
            if (e->button < 0 || e->button > SDL_CONTROLLER_BUTTON_DPAD_RIGHT) {
                *why = "unknown controller button '" + w + "'";
                return false;
            }
            return f.integer(&e->value, 0, 1);
        case InputScriptOp::PadAxis:
            if (!f.integer(&e->slot, 0, kInputScriptSlots - 1) || !f.word(&w)) return false;
            e->button = SDL_GameControllerGetAxisFromString(w.c_str());
            if (e->button < 0) {
                *why = "unknown controller axis '" + w + "'";
                return false;
            }
            return f.integer(&e->value, -32768, 32767);
        case InputScriptOp::PadDetach:
        case InputScriptOp::JoyDetach:
            return f.integer(&e->slot, 0, kInputScriptSlots - 1);
        case InputScriptOp::JoyAttach:
            // These limits match the index ranges that joy_button, joy_axis and joy_hat accept.
            if (!f.integer(&e->slot, 0, kInputScriptSlots - 1) || !f.integer(&e->axes, 0, 16) ||
                !f.integer(&e->buttons, 0, 32) || !f.integer(&e->hats, 0, 4) || !f.ids(&e->vendor, &e->product)) {
                return false;
            }
            e->text = f.rest();
            return true;
        case InputScriptOp::JoyButton:
            return f.integer(&e->slot, 0, kInputScriptSlots - 1) && f.integer(&e->button, 0, 31) &&
                   f.integer(&e->value, 0, 1);
        case InputScriptOp::JoyAxis:
            return f.integer(&e->slot, 0, kInputScriptSlots - 1) && f.integer(&e->button, 0, 15) &&
                   f.integer(&e->value, -32768, 32767);
        case InputScriptOp::JoyHat:
            return f.integer(&e->slot, 0, kInputScriptSlots - 1) && f.integer(&e->button, 0, 3) &&
                   f.integer(&e->value, 0, 15);
    }
    return false;
}

}  // namespace

InputScript input_script_parse(const std::string& text) {
    InputScript script;
    std::istringstream in(text);
    std::string raw;
    int number = 0;
    while (std::getline(in, raw)) {
        // Line numbers count every line, blank and comment lines included, so they match the file.
        number++;
        // A trailing CR is dropped so files with CRLF endings parse.
        if (!raw.empty() && raw.back() == '\r') raw.pop_back();
        Fields head(without_comment(raw));
        // Blank and comment-only lines are neither events nor errors.
        if (head.done()) continue;

        InputScriptEvent e;
        e.line = number;
        std::string op_name, why;
        bool ok = head.tick(&e.tick, &e.global_tick, kMaxTick) && head.word(&op_name);
        bool known = false;
        if (ok) {
            for (const OpName& candidate : kOps) {
                if (op_name == candidate.name) {
                    e.op = candidate.op;
                    known = true;
                }
            }
            if (!known) why = "unknown event '" + op_name + "'";
        }
        if (ok && known) {
            // Texts keep everything after the operation, "#" included.
            Fields fields(e.op == InputScriptOp::Text ? raw : without_comment(raw));
            std::string skip;
            // Skips the tick and operation words that head has already checked.
            fields.word(&skip);
            fields.word(&skip);
            // For texts, rest() has taken everything, so done() always holds. For other
            // operations, extra words make the line an error.
            ok = parse_fields(e.op, fields, &e, &why) && fields.done();
        }
        if (ok && known) {
            script.events.push_back(std::move(e));
        } else {
            // Failures with no specific reason, such as a bad tick or a bad number, report the raw
            // line instead.
            script.errors.push_back({number, why.empty() ? "cannot read '" + raw + "'" : why});
        }
    }
    return script;
}
