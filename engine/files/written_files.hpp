// The files a game wrote into its own folder while it was developed. A
// development run writes saves, high scores, recordings and screenshots
// next to the game's own data; packaging must tell the two apart, so every
// file the engine writes below the game folder is listed, once, in the
// folder's ".korvex/written_files.txt" (a path relative to the game folder
// per line). scripts/package leaves the listed files out.
#pragma once

#include <string>
#include <vector>

// Starts listing writes below game_directory (a development build's game
// folder). An empty text stops listing (a production build writes only to
// the player's folder, which is never packaged).
void written_files_track(const std::string& game_directory);

// Notes that the engine wrote root/components...; listed when that lies
// inside the tracked game folder. Safe from any thread.
void written_files_note(const std::string& root, const std::vector<std::string>& components);

// The ledger's path relative to the game folder.
inline constexpr const char* kWrittenFilesLedger = ".korvex/written_files.txt";
