// Why an image file could not be decoded, in words a game developer can act
// on. The decoder's own reasons are terse codes ("bad zlib header"), and for
// a file cut short it often reports whatever bytes it found where the next
// chunk's name should be ("IEN"): the file's structure is looked at first.
#pragma once

#include <string>
#include <string_view>

// bytes is the whole file; decoder_reason is the decoder's failure code
// (may be null).
std::string image_decode_failure_text(std::string_view bytes, const char* decoder_reason);
