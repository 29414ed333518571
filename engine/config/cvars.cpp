#include "engine/config/cvars.hpp"

#include <bit>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <unordered_map>

#include "engine/config/key_value.hpp"
#include "engine/logging/log.hpp"
#include "engine/files/vfs.hpp"

namespace {

struct Cvar {
    std::string name;
    std::string description;
    CvarStorage* storage = nullptr; // supplied by the registrant, or &own
    CvarStorage own;
    CvarType type = CVAR_TYPE_STRING;
    bool locked = false;
    Cvar* next = nullptr;
};


// One lock guards the registry, the pending list, the listener and every
// string value. It is recursive so a listener or a log call that reads cvars
// could not deadlock even if it slipped inside, but the code below still
// never logs or calls the listener while holding it: the logger reads cvars
// from other threads and must never wait behind a slow callback.
std::recursive_mutex g_lock;
Cvar* g_registry = nullptr; // most recently registered first
// Lookups by name in constant time: a configuration file of many thousand
// lines (pending values for names nobody registers) once took a walk of the
// whole pending list per line, quadratic in the file's length.
std::unordered_map<std::string, Cvar*> g_by_name;
std::unordered_map<std::string, std::string> g_pending;
CvarListener g_listener = nullptr;
void* g_listener_context = nullptr;

using Guard = std::lock_guard<std::recursive_mutex>;

// Caller holds g_lock.
Cvar* find_locked(const char* name) {
    auto found = g_by_name.find(name);
    return found == g_by_name.end() ? nullptr : found->second;
}

// Caller holds g_lock, which is what makes replacing the string safe
// against cvar_read_string on another thread.
void store_value(CvarStorage* storage, CvarType type, const char* text) {
    switch (type) {
    case CVAR_TYPE_STRING:
        storage->text = text;
        break;
    case CVAR_TYPE_INT:
        storage->word.store(static_cast<uint32_t>(cvar_parse_int(text)));
        break;
    case CVAR_TYPE_UINT:
        storage->word.store(cvar_parse_uint(text));
        break;
    case CVAR_TYPE_FLOAT:
        storage->word.store(std::bit_cast<uint32_t>(cvar_parse_float(text)));
        break;
    case CVAR_TYPE_BOOL:
        storage->word.store(cvar_parse_bool(text) ? 1u : 0u);
        break;
    }
}

const char* skip_blanks(const char* text) {
    while (*text == ' ' || *text == '\t' || *text == '\v' || *text == '\f' || *text == '\r' ||
           *text == '\n') {
        ++text;
    }
    return text;
}

bool equals_ignoring_case(const char* a, const char* b) {
    for (; *a != '\0' && *b != '\0'; ++a, ++b) {
        const char ca = (*a >= 'A' && *a <= 'Z') ? static_cast<char>(*a - 'A' + 'a') : *a;
        const char cb = (*b >= 'A' && *b <= 'Z') ? static_cast<char>(*b - 'A' + 'a') : *b;
        if (ca != cb) {
            return false;
        }
    }
    return *a == *b;
}

} // namespace

// ---------------------------------------------------------------------------
// Conversions

int32_t cvar_parse_int(const char* text) {
    if (text == nullptr) {
        return 0;
    }
    const long long value = std::strtoll(text, nullptr, 10);
    if (value > INT32_MAX) {
        return INT32_MAX;
    }
    if (value < INT32_MIN) {
        return INT32_MIN;
    }
    return static_cast<int32_t>(value);
}

uint32_t cvar_parse_uint(const char* text) {
    if (text == nullptr) {
        return 0;
    }
    // strtoul would wrap "-1" to the largest value; a negative number is
    // no unsigned number at all, so it reads as 0.
    const char* start = skip_blanks(text);
    if (*start == '-') {
        return 0;
    }
    const unsigned long long value = std::strtoull(start, nullptr, 10);
    return value > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(value);
}

float cvar_parse_float(const char* text) {
    if (text == nullptr) {
        return 0.0f;
    }
    // Only a decimal number counts: strtof alone would also take "nan",
    // "inf" and hexadecimal text, none of which a setting means.
    const char* start = skip_blanks(text);
    const char* p = start;
    if (*p == '+' || *p == '-') {
        ++p;
    }
    size_t digits = 0;
    while (*p >= '0' && *p <= '9') {
        ++p;
        ++digits;
    }
    if (*p == '.') {
        ++p;
        while (*p >= '0' && *p <= '9') {
            ++p;
            ++digits;
        }
    }
    if (digits == 0) {
        return 0.0f;
    }
    if (*p == 'e' || *p == 'E') {
        const char* exponent = p + 1;
        if (*exponent == '+' || *exponent == '-') {
            ++exponent;
        }
        if (*exponent >= '0' && *exponent <= '9') {
            p = exponent;
            while (*p >= '0' && *p <= '9') {
                ++p;
            }
        }
    }
    const std::string number(start, p);
    const float value = std::strtof(number.c_str(), nullptr);
    // A decimal too large for 32 bits is the largest finite value, not infinity.
    if (std::isinf(value)) {
        return value < 0 ? -FLT_MAX : FLT_MAX;
    }
    return value;
}

bool cvar_parse_bool(const char* text) {
    if (text == nullptr) {
        return false;
    }
    return std::strtoll(text, nullptr, 10) != 0 || equals_ignoring_case(text, "true");
}

// ---------------------------------------------------------------------------
// Typed reads

int32_t cvar_read_int(const CvarStorage& storage) {
    return static_cast<int32_t>(storage.word.load());
}

uint32_t cvar_read_uint(const CvarStorage& storage) {
    return storage.word.load();
}

float cvar_read_float(const CvarStorage& storage) {
    return std::bit_cast<float>(storage.word.load());
}

bool cvar_read_bool(const CvarStorage& storage) {
    return storage.word.load() != 0;
}

std::string cvar_read_string(const CvarStorage& storage) {
    Guard guard(g_lock);
    return storage.text;
}

// ---------------------------------------------------------------------------
// Registry

bool cvar_register(const char* name, CvarType type, const char* description,
                   CvarStorage* storage, const char* default_text) {
    if (name == nullptr || default_text == nullptr || cvar_type_name(type) == nullptr) {
        return false;
    }

    Cvar* cvar = nullptr;
    bool from_pending = false;
    std::string applied;
    CvarListener listener = nullptr;
    void* listener_context = nullptr;
    {
        Guard guard(g_lock);
        if (find_locked(name) != nullptr) {
            cvar = nullptr;
        } else {
            cvar = new Cvar;
            cvar->name = name;
            cvar->description = description != nullptr ? description : "";
            cvar->storage = storage != nullptr ? storage : &cvar->own;
            cvar->type = type;

            auto pending = g_pending.find(cvar->name);
            if (pending != g_pending.end()) {
                applied = std::move(pending->second);
                from_pending = true;
                g_pending.erase(pending);
            } else {
                applied = default_text;
            }
            store_value(cvar->storage, type, applied.c_str());

            cvar->next = g_registry;
            g_registry = cvar;
            g_by_name[cvar->name] = cvar;
            listener = g_listener;
            listener_context = g_listener_context;
        }
    }

    if (cvar == nullptr) {
        engine_log_error("Engine", "Refusing to register cvar '%s' twice", name);
        return false;
    }

    engine_log_spam("Engine", "Registered cvar \"%s\" (\"%s\") [%s value: \"%s\"]", cvar->name.c_str(),
                    cvar->description.c_str(), from_pending ? "pending" : "default", applied.c_str());
    if (listener != nullptr) {
        // The record's name and description never change and the record
        // lives until shutdown, so handing out its texts is safe.
        listener(listener_context, cvar->name.c_str(), cvar->description.c_str(), cvar->type);
    }
    return true;
}

bool cvar_set(const char* name, const char* text) {
    if (name == nullptr || text == nullptr) {
        return false;
    }

    bool registered = false;
    bool locked = false;
    {
        Guard guard(g_lock);
        Cvar* cvar = find_locked(name);
        if (cvar != nullptr) {
            registered = true;
            locked = cvar->locked;
            if (!locked) {
                store_value(cvar->storage, cvar->type, text);
            }
        } else {
            g_pending[name] = text;
        }
    }

    if (!registered) {
        engine_log_spam("Engine", "Marked unregistered cvar '%s' (value '%s') as pending.", name, text);
        return true;
    }
    engine_log_spam("Engine", "Setting cvar '%s' to '%s'.", name, text);
    if (locked) {
        engine_log_error("Engine", "Refusing to set locked cvar '%s' to '%s'", name, text);
        return false;
    }
    return true;
}

std::optional<CvarInfo> cvar_find(const char* name) {
    if (name == nullptr) {
        return std::nullopt;
    }
    Guard guard(g_lock);
    const Cvar* cvar = find_locked(name);
    if (cvar == nullptr) {
        return std::nullopt;
    }
    return CvarInfo{cvar->storage, cvar->type, cvar->description};
}

namespace {

bool set_locked(const char* name, bool locked) {
    if (name == nullptr) {
        return false;
    }
    Guard guard(g_lock);
    Cvar* cvar = find_locked(name);
    if (cvar == nullptr) {
        return false;
    }
    cvar->locked = locked;
    return true;
}

} // namespace

bool cvar_lock(const char* name) { return set_locked(name, true); }

bool cvar_unlock(const char* name) { return set_locked(name, false); }

int cvar_is_locked(const char* name) {
    if (name == nullptr) {
        return 0;
    }
    Guard guard(g_lock);
    const Cvar* cvar = find_locked(name);
    return (cvar != nullptr && cvar->locked) ? 1 : 0;
}

std::optional<CvarValue> cvar_get_value(const char* name) {
    if (name == nullptr) {
        return std::nullopt;
    }
    Guard guard(g_lock);
    const Cvar* cvar = find_locked(name);
    if (cvar == nullptr) {
        return std::nullopt;
    }
    CvarValue value{cvar->type, 0, 0.0, {}};
    const CvarStorage& storage = *cvar->storage;
    switch (cvar->type) {
    case CVAR_TYPE_STRING:
        value.text = storage.text;
        break;
    case CVAR_TYPE_INT:
        value.integer = cvar_read_int(storage);
        break;
    case CVAR_TYPE_UINT:
        value.integer = cvar_read_uint(storage);
        break;
    case CVAR_TYPE_FLOAT:
        value.real = cvar_read_float(storage);
        break;
    case CVAR_TYPE_BOOL:
        value.integer = cvar_read_bool(storage) ? 1 : 0;
        break;
    }
    return value;
}

void cvar_load_lines(const char* path, const std::vector<std::string>& lines) {
    const char* shown = path != nullptr ? path : "(null)";
    engine_log_debug("Engine", "Loading cvars from file '%s' ...", shown);
    std::string key;
    std::string value;
    unsigned line_number = 0;
    // Per file: a file of thousands of lines must not flood the log.
    int invalid_lines = 0;
    int set_lines = 0;
    for (const std::string& line : lines) {
        ++line_number;
        switch (read_key_value_line(line, &key, &value)) {
        case KeyValueLine::Blank:
        case KeyValueLine::Comment:
            break;
        case KeyValueLine::Invalid:
            log_throttled(&invalid_lines, "Engine", LOG_LEVEL_WARN, "%s: invalid data on line %u, ignored", shown,
                          line_number);
            break;
        case KeyValueLine::Pair:
            log_throttled(&set_lines, "Engine", LOG_LEVEL_DEBUG, "File '%s' line %d setting cvar '%s' to '%s'",
                          shown, static_cast<int>(line_number), key.c_str(), value.c_str());
            // A refused set (locked variable) has already logged its error;
            // the line is simply skipped.
            cvar_set(key.c_str(), value.c_str());
            break;
        }
    }
    engine_log_debug("Engine", "File '%s' complete", shown);
}

bool cvar_load_file(const char* virtual_path, std::string* refusal) {
    if (virtual_path == nullptr) {
        return true;
    }
    std::vector<std::string> lines;
    std::string why;
    if (!vfs_read_lines(virtual_path, &lines, &why)) {
        if (why.empty()) {
            return true;
        }
        if (refusal != nullptr) {
            *refusal = std::move(why);
        }
        return false;
    }
    cvar_load_lines(virtual_path, lines);
    return true;
}

void cvar_set_listener(CvarListener listener, void* context) {
    std::vector<const Cvar*> existing;
    {
        Guard guard(g_lock);
        g_listener = listener;
        g_listener_context = context;
        if (listener != nullptr) {
            for (const Cvar* cvar = g_registry; cvar != nullptr; cvar = cvar->next) {
                existing.push_back(cvar);
            }
        }
    }
    // Records are never freed before shutdown, so the snapshot stays valid
    // while the listener runs without the lock.
    for (const Cvar* cvar : existing) {
        listener(context, cvar->name.c_str(), cvar->description.c_str(), cvar->type);
    }
}

void cvar_shutdown() {
    Guard guard(g_lock);
    while (g_registry != nullptr) {
        Cvar* cvar = g_registry;
        g_registry = cvar->next;
        // Storage supplied by the registrant is left alone: its owner may
        // already have destroyed it, and frees its own text with it.
        delete cvar;
    }
    g_by_name.clear();
    g_pending.clear();
    g_listener = nullptr;
    g_listener_context = nullptr;
}

// ---------------------------------------------------------------------------
// Type names

const char* cvar_type_name(CvarType type) {
    switch (type) {
    case CVAR_TYPE_STRING:
        return "string";
    case CVAR_TYPE_INT:
        return "int";
    case CVAR_TYPE_UINT:
        return "uint";
    case CVAR_TYPE_FLOAT:
        return "float";
    case CVAR_TYPE_BOOL:
        return "bool";
    }
    return nullptr;
}

std::optional<CvarType> cvar_type_from_name(const char* name) {
    if (name == nullptr) {
        return std::nullopt;
    }
    static constexpr CvarType kTypes[] = {CVAR_TYPE_STRING, CVAR_TYPE_INT, CVAR_TYPE_UINT, CVAR_TYPE_FLOAT,
                                          CVAR_TYPE_BOOL};
    for (CvarType type : kTypes) {
        if (std::strcmp(name, cvar_type_name(type)) == 0) {
            return type;
        }
    }
    return std::nullopt;
}
