// The image decoder's implementation, compiled with the engine rather than
// taken from the system's shared library: built here it is instrumented by
// the sanitizer build and the fuzz targets like the rest of the engine, its
// definitions take precedence over the library's, and it carries the fixes
// for what fuzzing found in it (cmake/StbImageChecked.cmake writes the
// header with them).
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wimplicit-fallthrough"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wunused-but-set-variable"
#endif

#define STB_IMAGE_IMPLEMENTATION
#include "stb_image_checked.h"

#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif
