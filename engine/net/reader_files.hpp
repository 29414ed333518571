// The XML reader over files of the virtual file system. A file is read
// whole before it is parsed; one that cannot be read gives the same answer
// as text that cannot be parsed.
#pragma once

#include <optional>

#include "engine/net/xml_reader.hpp"
#include "engine/net/xml_tree.hpp"

// Runs xml_read_buffer over the file. When the file cannot be read: status
// -1, message "Couldn't load file", no callback called, and 0.
int xml_read_file(const char* path, XmlReader* reader);

std::optional<XmlNode> xml_parse_tree_file(const char* path, bool strip, const char** failure = nullptr);
