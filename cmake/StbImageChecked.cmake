# The image decoder's implementation is compiled from the system's
# stb_image.h (so the sanitizer build and the fuzz targets see inside it),
# with the fixes for faults the fuzz targets found in that version. Each fix
# is a text replacement that must match: a changed header stops the
# configuration, so someone looks at whether the fix is still needed.
#
# Writes <out_dir>/stb_image_checked.h; engine/render/stb_image_impl.cpp includes it.

macro(korvex_stb_image_fix what before after)
  string(FIND "${text}" "${before}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "stb_image.h changed: the fix for ${what} no longer applies (cmake/StbImageChecked.cmake)")
  endif()
  string(REPLACE "${before}" "${after}" text "${text}")
endmacro()

function(korvex_write_checked_stb_image out_dir)
  find_file(KORVEX_STB_IMAGE_H stb_image.h PATHS /usr/include/stb NO_DEFAULT_PATH REQUIRED)
  file(READ ${KORVEX_STB_IMAGE_H} text)

  # A JPEG Huffman table whose 16 code counts add up to more than 256
  # symbols overflowed the table's size[257] and values[256] arrays (a heap
  # write of up to 3.8 KB past them): refused as a corrupt JPEG.
  korvex_stb_image_fix("Huffman table counts"
    "            L -= 17;\n            if (tc == 0) {"
    "            L -= 17;\n            if (n > 256) return stbi__err(\"bad DHT header\",\"Corrupt JPEG\");\n            if (tc == 0) {")

  # A code that a damaged table maps outside its 256 symbols was used as an
  # index all the same (an out-of-bounds read; an assertion abort in the
  # system's library, which is built with assertions on).
  korvex_stb_image_fix("Huffman symbol index"
    "   c = ((j->code_buffer >> (32 - k)) & stbi__bmask[k]) + h->delta[k];\n   STBI_ASSERT("
    "   c = ((j->code_buffer >> (32 - k)) & stbi__bmask[k]) + h->delta[k];\n   if (c < 0 || c >= 256) return -1;\n   STBI_ASSERT(")

  file(WRITE ${out_dir}/stb_image_checked.h.new "${text}")
  file(COPY_FILE ${out_dir}/stb_image_checked.h.new ${out_dir}/stb_image_checked.h ONLY_IF_DIFFERENT)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${KORVEX_STB_IMAGE_H} ${CMAKE_CURRENT_FUNCTION_LIST_FILE})
endfunction()
