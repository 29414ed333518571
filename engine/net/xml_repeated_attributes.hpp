// A start tag that repeats an attribute is not well-formed XML, and expat
// refuses the whole document for it. Documents written by hand or by
// careless tools do repeat attributes, and the reader keeps the later
// value instead. Before parsing, the earlier occurrences are renamed in a
// copy of the text to names of the same length that the tag does not use
// (so every position the parser reports stays right, and the values are
// still checked), and the reader delivers them under their own names again.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

struct XmlRenamedAttribute {
    size_t tag_offset;   // of the start tag's "<"
    std::string name;    // the name the occurrence was given
    std::string actual;  // its name in the text
};

struct XmlRepeatedAttributes {
    std::string text;                           // the text with the renames
    std::vector<XmlRenamedAttribute> renamed;   // in text order
};

// True when the text repeats an attribute somewhere and *out holds the
// text to parse instead. False when there is nothing to rename, and also
// when the text cannot be followed far enough to be sure (it is then
// parsed as it is, and the parser reports what is wrong with it).
bool xml_rename_repeated_attributes(std::string_view text, XmlRepeatedAttributes* out);

// The name in the text of an attribute of the start tag at tag_offset that
// was renamed to name; none when it was not renamed.
const std::string* xml_renamed_attribute(const XmlRepeatedAttributes& renames, size_t tag_offset, std::string_view name);
