// Console variables: named, typed settings registered once and set from the
// command line, configuration files or the game. Values may arrive before
// their variable registers; they wait as pending values.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

enum CvarType : int32_t {
    CVAR_TYPE_STRING = 1,
    CVAR_TYPE_INT = 2,
    CVAR_TYPE_UINT = 3,
    CVAR_TYPE_FLOAT = 4,
    CVAR_TYPE_BOOL = 5,
};

// Where a value lives. Numeric and boolean values are one 32-bit word read
// and written atomically (floats as their bit pattern). String values are
// read and replaced only under the registry lock: use cvar_read_string.
struct CvarStorage {
    std::atomic<uint32_t> word{0};
    std::string text;
};

// Typed reads of a storage. Safe from any thread.
int32_t cvar_read_int(const CvarStorage& storage);
uint32_t cvar_read_uint(const CvarStorage& storage);
float cvar_read_float(const CvarStorage& storage);
bool cvar_read_bool(const CvarStorage& storage);
std::string cvar_read_string(const CvarStorage& storage);

// storage may be null: the value then lives in the record itself. Refuses a
// missing name or default and a name that is already registered.
bool cvar_register(const char* name, CvarType type, const char* description,
                   CvarStorage* storage, const char* default_text);

// Stores the value, or makes it pending when the name is not registered.
// Refused (false, one error line) for a locked variable.
bool cvar_set(const char* name, const char* text);

struct CvarInfo {
    CvarStorage* storage;
    CvarType type;
    std::string description;
};
std::optional<CvarInfo> cvar_find(const char* name);

bool cvar_lock(const char* name);
bool cvar_unlock(const char* name);
int cvar_is_locked(const char* name);

// A value as the script layer sees it.
struct CvarValue {
    CvarType type;
    int64_t integer;  // int, uint and bool (0/1)
    double real;      // float
    std::string text; // string
};
std::optional<CvarValue> cvar_get_value(const char* name);

// Reads a configuration file through the virtual file system; a missing or
// unreadable file is skipped silently. False, with the "can't read" text in
// *refusal, only for a file that exists but is too large to hold: that is
// no configuration the player meant, and boot must not go on without it.
bool cvar_load_file(const char* virtual_path, std::string* refusal);
// The same for lines already read (the file reader's core).
void cvar_load_lines(const char* path, const std::vector<std::string>& lines);

using CvarListener = void (*)(void* context, const char* name, const char* description, CvarType type);
// With a function, calls it at once for every registered variable.
void cvar_set_listener(CvarListener listener, void* context);

// Frees every record and pending value and removes the listener. Storage
// supplied at registration is not touched (it must stay valid until here).
void cvar_shutdown();

// "string", "int", "uint", "float", "bool"; nullptr for an unknown identifier.
const char* cvar_type_name(CvarType type);
std::optional<CvarType> cvar_type_from_name(const char* name);

// Conversions from text, exactly as set applies them.
int32_t cvar_parse_int(const char* text);
uint32_t cvar_parse_uint(const char* text);
float cvar_parse_float(const char* text);
bool cvar_parse_bool(const char* text);
