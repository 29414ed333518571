// The per-run secret that developer actions must present: anyone who can
// reach the server's port could otherwise run code in the game. It is
// written where only the developer can read it (the log, and an owner-only
// file), and the pages the server hands out carry it.
#pragma once

#include <string>
#include <string_view>

// A fresh random token, 32 lowercase hex digits; "" when the system has no
// randomness to give (then no token matches anything).
std::string devserver_token_generate();

// Writes the token to dir + "/logs/devserver-token", readable and writable
// by the owner only, never through a symbolic link.
bool devserver_token_write_file(const std::string& dir, const std::string& token);

// Compares in time independent of where the texts differ. An empty token
// matches nothing.
bool devserver_token_matches(std::string_view given, std::string_view token);

// The token of this run ("" until the developer server starts).
const std::string& devserver_token();
void devserver_token_set(const std::string& token);
