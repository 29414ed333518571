// The identity of this build, reported by the log's opening lines. Kept in
// one generated file so that a new revision recompiles only that file.
#pragma once

extern const char* const kBuildGitHash;
extern const char* const kBuildDate;
extern const char* const kBuildTime;
