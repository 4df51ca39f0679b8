// The library's outward face: its export table and the names its dynamic symbol table defines.
// Callers bind by ordinal, so every name keeps its number; nothing else of the library may be visible.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>

// Defined in HeaderCheck.c, which is compiled as C. Without C linkage here the linker would look
// for a mangled C++ name and not find it.
extern "C" int MorlinHeaderCheck(void);

namespace {

// The one list the tests below compare with: the definition file must match names and ordinals,
// the header check its size, and the dynamic symbol table its names. A new export therefore needs
// an entry here and an assignment in HeaderCheck.c.
const std::map<std::string, int> kExports = {
    {"MorlinNew", 100},
    {"MorlinFileOpen", 101},
    {"MorlinSave", 102},
    {"MorlinClose", 103},
    {"MorlinFileOpenEx", 104},
    {"MorlinSaveEx", 105},
    {"MorlinSaveAsBin", 106},
    {"MorlinSaveAsBinEx", 107},
    {"IsValidMorlinHandle", 110},
    {"GetMorlinNumberofDataBlocks", 140},
    {"GetMorlinDataBlockStartAddress", 141},
    {"GetMorlinDataBlockLength", 142},
    {"GetMorlinDataBlockData", 143},
    {"AddMorlinData", 144},
    {"RemoveMorlinBlock", 145},
    {"RemoveMorlinData", 146},
};

TEST(ExportsTest, DefinitionFileHoldsTheOrdinals) {
    std::ifstream file(MORLIN_EXPORTS_DEF);
    ASSERT_TRUE(file) << MORLIN_EXPORTS_DEF;
    std::map<std::string, int> found;
    std::string line;
    bool inExports = false;
    while (std::getline(file, line)) {
        std::istringstream words(line);
        std::string name;
        // The extraction fails on a blank line, so name[0] is looked at only when there is a word.
        if (!(words >> name) || name[0] == ';') {
            continue;
        }
        if (name == "EXPORTS") {
            inExports = true;
            continue;
        }
        if (inExports) {
            std::string ordinal;
            words >> ordinal;
            // Both spellings are read alike: "MorlinNew @ 100" takes the next word, "MorlinNew
            // @100" loses its first character, and each leaves "100" for std::stoi. An entry
            // without a number makes std::stoi throw, which fails the test.
            if (ordinal == "@") {
                words >> ordinal;
            } else if (!ordinal.empty() && ordinal[0] == '@') {
                ordinal.erase(0, 1);
            }
            EXPECT_TRUE(found.emplace(name, std::stoi(ordinal)).second) << "twice: " << name;
        }
    }
    EXPECT_EQ(found, kExports);
}

TEST(ExportsTest, HeaderDeclaresEveryExportForC) {
    EXPECT_EQ(MorlinHeaderCheck(), static_cast<int>(kExports.size()));
}

TEST(ExportsTest, LibraryDefinesExactlyTheExports) {
#ifdef _WIN32
    GTEST_SKIP()
        << "a DLL's export table is read with objdump -p on the build machine: morlin_dll_table_test";
#endif
    // -D lists the dynamic symbol table and --defined-only leaves out the symbols the library
    // merely imports.
    const std::string command = std::string("'") + MORLIN_NM + "' -D --defined-only '" + MORLIN_LIBRARY + "'";
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    ASSERT_TRUE(pipe) << command;
    std::set<std::string> defined;
    char line[1024];
    while (std::fgets(line, sizeof line, pipe.get()) != nullptr) {
        std::istringstream words(line);
        std::string address, type, name;
        if (words >> address >> type >> name) {
            // A versioned symbol is printed as name@VERSION or name@@VERSION. Without an '@', find
            // gives npos and the whole name is kept.
            defined.insert(name.substr(0, name.find('@')));
        } else {
            ADD_FAILURE() << "unexpected line from nm: " << line;
        }
    }
    // The stream is released first, or the deleter would close it a second time. The status is
    // that of nm, so a failed run is not taken for a short list.
    ASSERT_EQ(pclose(pipe.release()), 0) << command;
    std::set<std::string> expected;
    for (const auto& [name, ordinal] : kExports) {
        expected.insert(name);
    }
    EXPECT_EQ(defined, expected);
}

}  // namespace
