// The developer server's binding: its FFI::Misc methods, and the hand-over
// of completed requests to the runtime.
#pragma once

struct ScriptHost;

// Polls the server once and calls the runtime's new_http_request for every
// request that arrived whole (nothing while the server is not running).
void ffi_http_server_deliver(ScriptHost* host);

void ffi_define_http_server(ScriptHost* host);
