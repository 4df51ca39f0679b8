/*
 * Turns a JSON description into the bytes of a characterization image. BuildImage parses the text
 * and hands the root to Assemble, which writes a fixed header, a directory of 4-byte entries and
 * then the section bytes. BuildEntries has to run before the layout, because the number of entries
 * sets the size of the directory and so the offset of the first section. Faults are thrown from
 * wherever they are found, and BuildImage turns them into a false result with a message.
 */
#include "tools/chrtool/ChrBuilder.h"

#include <cstdio>
#include <nlohmann/json.hpp>

#include "tools/chrtool/BuildContext.h"
#include "tools/chrtool/DescriptionField.h"
#include "tools/chrtool/SectionBytes.h"
#include "tools/chrtool/SectionTable.h"
#include "tools/chrtool/Sections.h"

namespace chrtool {

namespace {

// The header's size: code name in 0 to 9, revision at 10, uniqueness id in 11 to 26, directory
// count at 27.
constexpr size_t kDirectoryOffset = 28;
constexpr size_t kMaxSectionOffset = 0xFFFF;
// Must stay one of the accepted names below, or a description without a code name would fail
// CheckCodeName.
constexpr const char* kDefaultCodeName = "Q5382REVV";
// The code names libkelmora opens; a file with any other is refused by Chr_Open.
constexpr const char* kAcceptedCodeNames[] = {"Q5382REVV", "Q5382REVU", "Q5382REVT"};

// The code name as Chr_Open compares it (up to a NUL, trailing white space removed), or a complaint.
void CheckCodeName(const CDescriptionField& header, const std::string& field) {
    if (header.Child("anyCodeName").Flag(false)) {
        return;
    }
    const std::string value = CBuildContext::TextValue(field);
    for (const char* accepted : kAcceptedCodeNames) {
        if (value == accepted) {
            return;
        }
    }
    std::string shown;
    for (const unsigned char c : value) {
        // Quotes and backslashes are escaped too, so the quoted name in the message stays
        // unambiguous: a NUL shows as \x00 and a quote as \x22.
        if (c >= 0x20 && c <= 0x7E && c != '"' && c != '\\') {
            shown += static_cast<char>(c);
        } else {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", c);
            shown += escaped;
        }
    }
    header.Child("codeName")
        .Fail("\"" + shown + "\" is not a code name that readers open; use \"" + kAcceptedCodeNames[0] +
              "\", \"" + kAcceptedCodeNames[1] + "\" or \"" + kAcceptedCodeNames[2] + "\"");
}

// One directory entry: a section with bytes, or (an escape for tests) an offset with nothing behind it.
struct SEntry {
    // Entries are initialized by position, so a change in the order of these fields must be
    // carried to each SEntry{...} below.
    uint16_t id;
    std::vector<uint8_t> bytes;
    bool placed;  // the offset is given, not laid out
    uint16_t offset;
    // Kept for error messages, since layout happens after the description field itself is out of
    // reach.
    std::string path;
};

SEntry BuildSection(const SSectionKind& kind, const CDescriptionField& root, const CBuildContext& context) {
    const CDescriptionField field = root.Child(kind.key);
    return SEntry{kind.id, kind.build(field, context), false, 0, field.Path()};
}

// Makes the entries in directory order: first what the "directory" array lists, then the sections
// present in the description that it left out. Without a "directory" the array counts as empty and
// the second loop supplies everything.
std::vector<SEntry> BuildEntries(const CDescriptionField& root, const CBuildContext& context) {
    std::vector<SEntry> entries;
    std::vector<bool> listed(SectionKinds().size(), false);
    const CDescriptionField directory = root.Child("directory");
    for (size_t i = 0, n = directory.ExpectArray(255); i < n; ++i) {
        const CDescriptionField entry = directory.At(i);
        if (entry.IsString()) {
            const std::string key = entry.String("");
            const SSectionKind* kind = FindSectionKind(key);
            if (kind == nullptr) {
                entry.Fail("\"" + key + "\" is not a section");
            }
            if (!root.Has(kind->key)) {
                entry.Fail("the description has no " + key);
            }
            // The index comes from pointer distance, so FindSectionKind has to return a pointer
            // into the SectionKinds() array. The mark keeps the loop below from adding the section
            // again.
            listed[static_cast<size_t>(kind - SectionKinds().data())] = true;
            entries.push_back(BuildSection(*kind, root, context));
            continue;
        }
        entry.ExpectObject({"id", "hex", "offset"});
        const uint16_t id = static_cast<uint16_t>(entry.Child("id").Integer(0, 0xFFFF, 0));
        // The two sides are equal when both keys are there or neither is, so this one test demands
        // exactly one of them.
        if (entry.Has("offset") == entry.Has("hex")) {
            entry.Fail(
                "a raw entry has either \"hex\" (the section's bytes) or \"offset\" (where it points)");
        }
        if (entry.Has("offset")) {
            entries.push_back(SEntry{id,
                                     {},
                                     true,
                                     static_cast<uint16_t>(entry.Child("offset").Integer(0, 0xFFFF, 0)),
                                     entry.Path()});
        } else {
            entries.push_back(SEntry{id, entry.Child("hex").HexBytes(), false, 0, entry.Path()});
        }
    }
    // Sections the directory does not name follow in the order of their identifiers.
    for (size_t k = 0; k < SectionKinds().size(); ++k) {
        if (!listed[k] && root.Has(SectionKinds()[k].key)) {
            entries.push_back(BuildSection(SectionKinds()[k], root, context));
        }
    }
    // The array alone is capped at 255, but sections appended after it can push the total past
    // what the one-byte count holds.
    if (entries.size() > 255) {
        directory.Fail("more than 255 directory entries");
    }
    return entries;
}

// Lays out the whole image. The order matters: the code name is checked before any section is
// built, all sections are built before the image is sized, and truncation comes last.
std::vector<uint8_t> Assemble(const CDescriptionField& root) {
    root.ExpectObject({"header", "chipSelects", "memoryMap", "statusIndicators", "parameters",
                       "linearizationTables", "communicationSubroutines", "semaphores",
                       "analogConversionModule", "cibAssignments", "statusAssignmentScreens",
                       "parameterAssignmentAreas", "analogBarGraph", "general", "directory", "truncate"});
    const CBuildContext context(root);
    const CDescriptionField header = root.Child("header");
    header.ExpectObject({"codeName", "revision", "uniquenessId", "directoryCount", "anyCodeName"});
    const std::string codeName = header.Child("codeName").Text(10, kDefaultCodeName);
    CheckCodeName(header, codeName);

    const std::vector<SEntry> entries = BuildEntries(root, context);
    // Header and directory are reserved up front so that appended sections land behind them: with
    // 3 entries the first section starts at 28 + 12 = 40.
    CSectionBytes image(kDirectoryOffset + 4 * entries.size());
    image.PutText(0, codeName, 10);
    image.Put8(10, header.Child("revision").Byte());
    image.PutText(11, header.Child("uniquenessId").Text(16), 16);
    // A given directoryCount is written as it stands, even when it differs from the number of
    // entries laid out; the directory's real size does not follow it.
    image.Put8(27, static_cast<uint8_t>(
                       header.Child("directoryCount").Integer(0, 255, static_cast<int64_t>(entries.size()))));
    for (size_t i = 0; i < entries.size(); ++i) {
        const SEntry& entry = entries[i];
        size_t offset = entry.offset;
        if (!entry.placed) {
            // The section begins at the current end of the image, so the offset must be taken
            // before Append.
            offset = image.Size();
            // Only the start has to fit 16 bits; a section that starts at or below 0xFFFF may run
            // past it.
            if (offset > kMaxSectionOffset) {
                // A field without a value, made only to put the entry's path in front of the
                // message.
                CDescriptionField(nullptr, entry.path)
                    .Fail("starts at image offset " + std::to_string(offset) +
                          ", beyond the 16-bit offsets of the directory");
            }
            image.Append(entry.bytes);
        }
        image.Put16(kDirectoryOffset + 4 * i, entry.id);
        image.Put16(kDirectoryOffset + 4 * i + 2, static_cast<uint16_t>(offset));
    }
    std::vector<uint8_t> bytes = image.Bytes();
    const CDescriptionField truncate = root.Child("truncate");
    if (!truncate.IsMissing()) {
        const size_t length = static_cast<size_t>(truncate.Integer(0, INT32_MAX, 0));
        // Without this check resize would lengthen the image with zero bytes instead of cutting
        // it.
        if (length > bytes.size()) {
            truncate.Fail("longer than the image (" + std::to_string(bytes.size()) + " bytes)");
        }
        bytes.resize(length);
    }
    return bytes;
}

}  // namespace

// The image is assigned only once Assemble has succeeded, so a failed build leaves *image
// untouched. Both output pointers may be null; with a null image the call merely checks the
// description.
bool BuildImage(const std::string& jsonText, std::vector<uint8_t>* image, std::string* error) {
    try {
        const nlohmann::json description = nlohmann::json::parse(jsonText);
        if (!description.is_object()) {
            throw CDescriptionError("the description is not a JSON object");
        }
        // The fields point into the parsed document, which therefore has to outlive Assemble. The
        // empty path makes top-level names appear without a prefix.
        std::vector<uint8_t> bytes = Assemble(CDescriptionField(&description, ""));
        if (image != nullptr) {
            *image = std::move(bytes);
        }
        return true;
    } catch (const nlohmann::json::parse_error& e) {
        if (error != nullptr) {
            // The parser's text begins with its own exception name ("[json.exception.parse_error.101] "),
            // which says nothing to the user; the rest names the line, the column and the fault.
            std::string what = e.what();
            if (const size_t name = what.find("] ");
                what.starts_with("[json.") && name != std::string::npos) {
                what.erase(0, name + 2);
            }
            *error = "not valid JSON: " + what;
        }
    } catch (const std::exception& e) {
        if (error != nullptr) {
            *error = e.what();
        }
    }
    return false;
}

}  // namespace chrtool
