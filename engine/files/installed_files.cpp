/*
 * Registers the running executable and each name in the null-terminated kInstalledFileNames list,
 * joined to the installation directory, with the platform layer's protection.
 */
#include "engine/files/installed_files.hpp"

#include "engine/platform/platform.hpp"

// Kept in step with what the build copies beside the executable.
const char* const kInstalledFileNames[] = {"font.ttf", "console-logo.png", "korvex-controller.png", nullptr};

void protect_installed_files(const std::string& installation_dir) {
    korvex::platform::protect_installed_file(korvex::platform::executable_path());
    std::string dir = installation_dir;
    // A separator is added only when missing: "/k" and "/k/" both give "/k/font.ttf".
    if (!dir.empty() && dir.back() != '/') dir += '/';
    for (const char* const* name = kInstalledFileNames; *name; name++) {
        korvex::platform::protect_installed_file(dir + *name);
    }
}
