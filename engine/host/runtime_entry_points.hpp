// Every method the engine calls on the runtime object, by name, in one list
// (and the few it calls on instances of other script-layer classes).
// The engine never asks whether the runtime answers a name before calling
// it: boot checks the whole list once, so a name misspelt on either side
// stops the engine at start, naming the method, instead of being ignored.
#pragma once

#include <string>
#include <vector>

struct ScriptHost;

// The names, each once: the tick and its surrounding calls, reloads, input
// and window callbacks, the draw dispatch, audio and the HTTP server.
const std::vector<std::string>& runtime_entry_points();

// True when name is one of the entry points.
bool runtime_entry_point_listed(const std::string& name);

// The first entry point the host's runtime object does not answer (or, as
// "Class#method", the first method native code calls on instances of another
// script-layer class that the class lacks), or nullptr when none is missing.
const char* runtime_missing_entry_point(ScriptHost* host);
