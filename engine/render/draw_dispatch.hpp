// The frame walk: after every tick the simulation thread turns the game's
// outputs into the frame's draw records. Pixel-array uploads come first, then
// one pass block (a header per pass, the pass's primitives in a fixed kind
// order, an end-of-pass record), then the screenshot records of a frame that
// takes screenshots.
//
// The walk itself reads interpreter values and lives with the rest of the
// interpreter-facing code in engine/ffi/ffi_draw_dispatch.cpp; this header and
// engine/render/draw_dispatch.cpp hold what needs no interpreter: the walk
// order and a developer aid that writes every finished frame out as text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

struct CommandBuffer;
struct DrawRecord;
struct ScriptHost;

// Writes the frame's uploads, pass block and screenshots, then (when
// KORVEX_FRAME_DUMP is set) appends the frame's summary to the dump file.
// Runs on the simulation thread after the tick; nothing is raised out of it:
// a primitive that fails is logged (throttled) and draws nothing.
void draw_dispatch_frame(ScriptHost* host, CommandBuffer* frame);

// The walk logs failed primitives through log_throttled (30 lines per process,
// then silence). Tests that count those lines start from a fresh allowance.
void draw_dispatch_reset_log_throttle();

// ---- Walk order ------------------------------------------------------------------

// How the elements of a collection are turned into records.
enum class DrawCollectionPath : uint8_t {
    Solid,      // $lumo.draw_solid
    Sprite,     // native sprite path (hashes, open and strict entities), else $lumo.draw_sprite
    Mixed,      // hash sprites and lines natively, everything else $lumo.draw_primitive
    Label,      // $lumo.draw_label
    Line,       // native line path (hashes, open entities, objects), arrays $lumo.draw_line
    Border,     // $lumo.draw_border
    Primitive,  // $lumo.draw_primitive
};

struct DrawCollection {
    const char* name;  // the pass's reader
    DrawCollectionPath path;
    bool debug_only;  // not drawn in production builds
    bool is_static;   // kept by the game across ticks
};

// Later records draw over earlier ones, so this order is the stacking order
// inside a pass: all solids under all sprites, and so on. `primitives` keeps
// the order the game pushed in.
inline constexpr DrawCollection kDrawCollections[] = {
    {"solids", DrawCollectionPath::Solid, false, false},
    {"static_solids", DrawCollectionPath::Solid, false, true},
    {"sprites", DrawCollectionPath::Sprite, false, false},
    {"static_sprites", DrawCollectionPath::Sprite, false, true},
    {"primitives", DrawCollectionPath::Mixed, false, false},
    {"static_primitives", DrawCollectionPath::Mixed, false, true},
    {"labels", DrawCollectionPath::Label, false, false},
    {"static_labels", DrawCollectionPath::Label, false, true},
    {"lines", DrawCollectionPath::Line, false, false},
    {"static_lines", DrawCollectionPath::Line, false, true},
    {"borders", DrawCollectionPath::Border, false, false},
    {"static_borders", DrawCollectionPath::Border, false, true},
    {"debug", DrawCollectionPath::Primitive, true, false},
    {"static_debug", DrawCollectionPath::Primitive, true, true},
    {"reserved", DrawCollectionPath::Primitive, false, false},
    {"static_reserved", DrawCollectionPath::Primitive, false, true},
};
inline constexpr size_t kDrawCollectionCount = sizeof(kDrawCollections) / sizeof(kDrawCollections[0]);

// ---- Frame dump (developer aid) ----------------------------------------------------
// KORVEX_FRAME_DUMP=path makes the simulation append every frame it hands
// over to that file as text: a line "frame N bytes B" (N counts from 0 in the
// process), then one line per record as draw_record_summary writes it, or a
// line "failed: why at offset" where the frame does not decode. Word 0 (the
// elapsed time) is filled in after the walk and is not part of the dump.

// One record as a line of text (no terminator): its name, then its fields
// in wire order under the dump keys of its field table, e.g.
//   "solid x=10 y=20 w=30 h=40 rgba=255,0,0,255 blend=1"
// Records inside a pass carry their pass index first: "[0] solid ...".
std::string draw_record_summary(const DrawRecord& record);

// The whole frame as dump text (the "frame" line included).
std::string draw_frame_summary(const uint8_t* data, size_t size, uint64_t frame_number);

// Whether KORVEX_FRAME_DUMP names a file (read once per process).
bool draw_frame_dump_enabled();
// Appends the frame to the dump file and flushes it.
void draw_frame_dump(const CommandBuffer* frame);

// How many static sprite collections were copied from the previous frame
// instead of being read again, since the process started (for tests and
// measurements).
size_t draw_dispatch_static_replays();
