// Floats written and read so that a value comes back as the same double.
// The interpreter's own text keeps 15 significant digits and its reading is
// not always the nearest double; saved game state must come back exactly.
#pragma once

#include <string>
#include <string_view>

// The shortest decimal text that reads back as value, in the interpreter's
// literal style: always with a fraction ("3.0", "1.0e+20"), and
// "Infinity", "-Infinity" or "NaN" for the values without a literal.
std::string float_round_trip_text(double value);

// Reads a decimal float written as above (or any plain decimal or
// exponent form) to the nearest double; the interpreter's own reading
// can be off in the last bits. False when text is not wholly a number.
bool float_from_text(std::string_view text, double* value);
