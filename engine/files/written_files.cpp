#include "engine/files/written_files.hpp"

#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>

#include "engine/platform/platform.hpp"

namespace {

namespace fs = std::filesystem;

struct Ledger {
    std::mutex lock;
    std::string game_folder;          // absolute, without a trailing "/"; empty when not tracking
    std::set<std::string> listed;     // paths relative to the game folder
};

Ledger& ledger() {
    static Ledger instance;
    return instance;
}

// Absolute and free of "." and ".." without requiring the path to exist;
// symbolic links in the existing part are resolved, so a root named through
// a link compares equal to the game folder it leads to.
std::string absolute_text(const std::string& path) {
    std::error_code error;
    fs::path resolved = fs::weakly_canonical(fs::absolute(path, error), error);
    if (error) return {};
    std::string text = resolved.lexically_normal().string();
    while (text.size() > 1 && text.back() == '/') text.pop_back();
    return text;
}

}  // namespace

void written_files_track(const std::string& game_directory) {
    Ledger& l = ledger();
    std::lock_guard<std::mutex> guard(l.lock);
    l.listed.clear();
    l.game_folder = game_directory.empty() ? std::string() : absolute_text(game_directory);
    if (l.game_folder.empty()) return;
    // Earlier runs' entries: each file is listed once however many runs write it.
    std::ifstream in(l.game_folder + "/" + kWrittenFilesLedger);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line[0] != '#') l.listed.insert(line);
    }
}

void written_files_note(const std::string& root, const std::vector<std::string>& components) {
    Ledger& l = ledger();
    std::lock_guard<std::mutex> guard(l.lock);
    if (l.game_folder.empty() || components.empty()) return;
    std::string path = absolute_text(root);
    if (path.empty()) return;
    for (const std::string& component : components) path += "/" + component;
    const std::string prefix = l.game_folder == "/" ? "/" : l.game_folder + "/";
    if (path.compare(0, prefix.size(), prefix) != 0) return;
    std::string relative = path.substr(prefix.size());
    // The ledger's own folder is the engine's, never the game's data.
    if (relative.rfind(".korvex/", 0) == 0) return;
    if (l.listed.count(relative)) return;
    std::string line;
    if (relative.find('\n') != std::string::npos) return;  // one path per line
    if (!fs::exists(l.game_folder + "/" + kWrittenFilesLedger)) {
        line = "# Files this game wrote while it was developed; scripts/package leaves them out.\n";
    }
    line += relative + "\n";
    l.listed.insert(relative);
    korvex::platform::write_file_confined(l.game_folder, {".korvex", "written_files.txt"}, line, true);
}
