/*
 * Connects the XML reader to the virtual file system: xml_read_file loads the whole file into a
 * string and passes it to xml_read_buffer, and xml_parse_tree_file hands that read step to
 * xml_build_tree.
 */
#include "engine/net/reader_files.hpp"

#include <string>

#include "engine/files/vfs.hpp"

int xml_read_file(const char* path, XmlReader* reader) {
    // A null reader gets 0 with nothing recorded.
    if (!reader) return 0;
    std::string text;
    if (!vfs_read_whole(path, &text)) {
        reader->status = -1;
        reader->message = xml_failure::kCouldNotLoadFile;
        return 0;
    }
    return xml_read_buffer(text.data(), text.size(), reader);
}

std::optional<XmlNode> xml_parse_tree_file(const char* path, bool strip, const char** failure) {
    return xml_build_tree(strip, failure, [path](XmlReader* reader) { return xml_read_file(path, reader); });
}
