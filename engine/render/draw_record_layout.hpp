// The machinery that lets each draw record's layout be written once. A
// record is a field table: an X-macro that lists its fields in wire order,
// each as F(wire type, name, default, dump key). KORVEX_DRAW_RECORD turns the
// table into the record struct (members in wire order, so brace
// initialisation follows the wire) and a compile-time list of its fields;
// the writer, the reader's size checks and the frame dump are templates over
// that list, so each record's code is generated straight-line at compile
// time: no loop over field kinds and no indirect call at run time.
//
// Wire types (little-endian, one 4-byte word each but the texts):
//   f32   a float
//   i32   a signed integer
//   flag  a bool, written as the i32 0 or 1
//   text  an i32 byte length L, L bytes, a NUL and zero filler up to the next
//         multiple of 4; a missing text (std::nullopt) is the single word -1
//   block a text that must be present, holding raw bytes (the pixels of an
//         upload). Its bytes are streamed by the caller: the generated writer
//         leaves the block out, so it must be a record's last field.
//
// Dump keys name a field in the frame dump's line for the record: "x" shows
// " x=value", "" leaves the field out, "+c" appends the value to the previous
// key's with the separator c (so r, g, b and a show as "rgba=1,2,3,4").
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

// A text field; std::nullopt is the "missing" marker (-1 on the wire). Texts
// read back from a frame point into the frame's bytes and are followed there
// by a NUL, so data() is usable as a C string while the frame lives.
using DrawText = std::optional<std::string_view>;

namespace draw_wire {
using f32 = float;
using i32 = int32_t;
using flag = bool;
using text = DrawText;
using block = std::string_view;
}  // namespace draw_wire

template <class Record, class T>
struct DrawField {
    using Type = T;
    T Record::*member;
    const char* name;
    const char* dump;
};

#define KORVEX_DRAW_MEMBER(wire, name, init, dump) draw_wire::wire name = init;
#define KORVEX_DRAW_ENTRY(wire, name, init, dump) DrawField<Self, draw_wire::wire>{&Self::name, #name, dump},

// Defines the struct Record from the field table FIELDS, and Record::fields(),
// the table as a tuple of DrawField.
#define KORVEX_DRAW_RECORD(Record, FIELDS)          \
    struct Record {                                 \
        FIELDS(KORVEX_DRAW_MEMBER)                  \
        static constexpr auto fields();             \
    };                                              \
    constexpr auto Record::fields() {               \
        using Self = Record;                        \
        return std::tuple{FIELDS(KORVEX_DRAW_ENTRY)}; \
    }

template <class Record>
inline constexpr auto kDrawFields = Record::fields();

template <class Record>
inline constexpr size_t kDrawFieldCount = std::tuple_size_v<std::remove_const_t<decltype(kDrawFields<Record>)>>;

template <class Record, size_t I>
using DrawFieldType = typename std::remove_cvref_t<decltype(std::get<I>(kDrawFields<Record>))>::Type;

template <class T>
inline constexpr bool kDrawWireIsText = std::is_same_v<T, DrawText> || std::is_same_v<T, std::string_view>;

// The bytes a field takes at least: a word, for a text its length word.
template <class T>
inline constexpr size_t kDrawWireMinBytes = 4;

// The least bytes of a record's payload (all its texts missing or empty
// blocks): what a reader must find before it can know more.
template <class Record>
constexpr size_t draw_payload_min_bytes() {
    return []<size_t... I>(std::index_sequence<I...>) {
        return (size_t{0} + ... + kDrawWireMinBytes<DrawFieldType<Record, I>>);
    }(std::make_index_sequence<kDrawFieldCount<Record>>{});
}

// The words of the run of fixed-size fields that starts at field I and ends
// before the next text; 0 when field I is a text. The reader checks a whole
// run's room once, as the writer reserves it once.
template <class Record, size_t I>
constexpr size_t draw_fixed_run_words() {
    if constexpr (I >= kDrawFieldCount<Record>) {
        return 0;
    } else if constexpr (kDrawWireIsText<DrawFieldType<Record, I>>) {
        return 0;
    } else {
        return 1 + draw_fixed_run_words<Record, I + 1>();
    }
}

// The word of field I within its run of fixed-size fields.
template <class Record, size_t I>
constexpr size_t draw_fixed_run_offset() {
    if constexpr (I == 0) {
        return 0;
    } else if constexpr (kDrawWireIsText<DrawFieldType<Record, I - 1>>) {
        return 0;
    } else {
        return 1 + draw_fixed_run_offset<Record, I - 1>();
    }
}

// Whether a run of fixed-size fields starts at field I.
template <class Record, size_t I>
constexpr bool draw_fixed_run_starts() {
    if constexpr (kDrawWireIsText<DrawFieldType<Record, I>>) {
        return false;
    } else if constexpr (I == 0) {
        return true;
    } else {
        return kDrawWireIsText<DrawFieldType<Record, I - 1>>;
    }
}

// Calls visit(std::integral_constant<size_t, I>) for each field I in wire
// order while it returns true; true when every call did. A generic lambda
// is inlined field by field (the visitor should be always_inline too): the
// loop exists only at compile time.
template <class Record, class Visit>
constexpr bool draw_visit_fields(Visit&& visit) {
    return [&]<size_t... I>(std::index_sequence<I...>) __attribute__((always_inline)) {
        return (visit(std::integral_constant<size_t, I>{}) && ...);
    }(std::make_index_sequence<kDrawFieldCount<Record>>{});
}

// The field I of Record's table.
template <class Record, size_t I>
inline constexpr auto kDrawField = std::get<I>(kDrawFields<Record>);
