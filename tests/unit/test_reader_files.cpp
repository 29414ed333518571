// The XML event reader over files of the virtual file system.
#include <gtest/gtest.h>
#include <physfs.h>

#include <filesystem>
#include <fstream>

#include "engine/net/reader_files.hpp"

namespace {

namespace fs = std::filesystem;

// ReaderFiles creates a temporary directory holding doc.xml and mounts it as the PhysFS root. Each
// callback adds one to calls through reader.user.
class ReaderFiles : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/korvex-reader-files-XXXXXX";
        // mkdtemp fills in the XXXXXX in place, which is why the template is a writable array.
        root = mkdtemp(tmpl);
        std::ofstream(root / "doc.xml") << "<a><b/></a>";
        // PhysFS has to be initialised before the mount; TearDown deinitialises it, then deletes
        // the directory.
        ASSERT_NE(PHYSFS_init(nullptr), 0);
        ASSERT_NE(PHYSFS_mount(root.c_str(), nullptr, 0), 0);
        reader.user = &calls;
        reader.on_document_start = [](XmlReader* r, size_t) { return ++*static_cast<int*>(r->user); };
        reader.on_document_end = [](XmlReader* r) { ++*static_cast<int*>(r->user); };
        reader.on_element_start = [](XmlReader* r) { return ++*static_cast<int*>(r->user); };
    }
    void TearDown() override {
        PHYSFS_deinit();
        fs::remove_all(root);
    }
    fs::path root;
    XmlReader reader;
    int calls = 0;
};

TEST_F(ReaderFiles, AFileIsReadWhole) {
    EXPECT_EQ(xml_read_file("doc.xml", &reader), 1);
    EXPECT_EQ(reader.status, 1);
    // The four calls are the document start, the two elements and the document end.
    EXPECT_EQ(calls, 4);  // document start, two elements, document end
}

TEST_F(ReaderFiles, AFileThatCannotBeReadCallsNothing) {
    // A missing file, an empty name and a path outside the mount all fail before any callback
    // runs.
    for (const char* path : {"missing.xml", "", "../doc.xml"}) {
        calls = 0;
        EXPECT_EQ(xml_read_file(path, &reader), 0) << path;
        EXPECT_EQ(reader.status, -1) << path;
        EXPECT_STREQ(reader.message, "Couldn't load file") << path;
        EXPECT_EQ(calls, 0) << path;
    }
    // A null reader is refused with 0.
    EXPECT_EQ(xml_read_file("doc.xml", nullptr), 0);
}

}  // namespace
