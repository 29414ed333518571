// The files an installation of the engine consists of. In a development
// build the write directory is the installation directory, so a game's
// delete("font.ttf") or write_root("korvex", ...) would otherwise reach
// them and the next start would fail.
#pragma once

#include <string>

// Names, relative to the installation directory, of the files installed
// beside the executable (the default font and the engine's images).
extern const char* const kInstalledFileNames[];

// Registers the running executable and every installed file that exists in
// installation_dir (which ends in a separator, as SDL's base path does) as
// protected: the file API neither deletes nor overwrites them.
void protect_installed_files(const std::string& installation_dir);
