// Fuzz entry point: arbitrary bytes as a characterization image behind a valid code name, written as
// an S-record file through Morlin, opened, and every query called with a spread of arguments. Any
// result outside what a query may return aborts; the sanitizers catch reads and writes out of bounds.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <limits>
#include <memory>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "kelmora.h"
#include "kelmora/tests/ChrQueryTable.h"
#include "morlin.h"

namespace {

using kelmora_test::ChrQuery;
using kelmora_test::kQueries;
using kelmora_test::QueryArguments;
using kelmora_test::QueryShape;

constexpr char kCodeName[] = "Q5382REVV ";
constexpr size_t kCodeNameSize = 10;
constexpr size_t kMaxImage = 1 << 17;

// Small, edge and huge values; the image itself supplies the rest (its labels, counts and offsets).
const int32_t kNumbers[] = {0, 1, 7, 8, 255, -1, std::numeric_limits<int32_t>::min()};
const int32_t kSizes[] = {-1, 1, 9, 300};
// The entries query: subtables, first entries and counts at and beyond the ends of a table.
const int32_t kSubtables[] = {0, 1, 6, 7, -1};
const int32_t kFirstEntries[] = {0, 1, 254, 255, -1};
const int32_t kEntryCounts[] = {-1, 0, 1, 255, 256};
// The one value of an argument that a query does not take.
const int32_t kUnused[] = {0};

void Check(bool condition, const char* what) {
    if (!condition) {
        std::fprintf(stderr, "query result out of range: %s\n", what);
        std::abort();
    }
}

// One file per process, so that runs side by side do not share it.
// The file is removed when the process ends, whichever way the last input left it.
const std::string& ImagePath() {
    struct ScratchFile {
        std::string path;
        ~ScratchFile() {
            std::error_code ignored;
            std::filesystem::remove(path, ignored);
        }
    };
    static const ScratchFile file{[] {
        std::random_device random;
        return (std::filesystem::temp_directory_path() /
                ("kelmora-fuzz-" + std::to_string(random()) + "-" + std::to_string(random()) + ".chr"))
            .string();
    }()};
    return file.path;
}

bool WriteImage(const std::vector<uint8_t>& image) {
    void* set = MorlinNew();
    if (set == nullptr) {
        return false;
    }
    AddMorlinData(set, 0, image.data(), static_cast<int32_t>(image.size()));
    const bool saved = MorlinSave(set, ImagePath().c_str()) == 1;
    MorlinClose(set);
    return saved;
}

// A heap buffer of exactly size bytes, so that a write past it is caught; a null buffer must be
// refused whatever the size.
template <class Call>
void WithBuffer(int32_t size, Call call) {
    std::unique_ptr<char[]> buffer(new char[size > 0 ? static_cast<size_t>(size) : 1]);
    const double result = call(buffer.get(), size);
    Check(result >= 0 && result <= (size > 0 ? size : 0), "text or list result beyond the buffer");
    if (size == 1) {
        Check(call(nullptr, size) == 0, "a null buffer was accepted");
    }
}

std::vector<std::string> Labels(void* handle) {
    std::vector<std::string> labels = {"", " ", "A", "a", "LABEL", std::string(300, 'X')};
    char text[16];
    for (int32_t n = 0; n < 4; ++n) {
        for (auto copy : {Chr_GetStatusIndicatorLabel, Chr_GetParameterLabel, Chr_GetLinearizationTableName,
                          Chr_GetCIBAssignmentListName, Chr_GetStatusAssignmentScreenName,
                          Chr_GetUserDefinedSubroutineName}) {
            const int32_t length = copy(handle, n, text, sizeof text - 1);
            text[length] = '\0';
            if (std::find(labels.begin(), labels.end(), text) == labels.end()) {
                labels.emplace_back(text);
            }
        }
    }
    return labels;
}

bool TakesLabel(QueryShape shape) {
    switch (shape) {
        case QueryShape::kLabel:
        case QueryShape::kLabelNumber:
        case QueryShape::kLabelBuffer:
        case QueryShape::kLabelNumberBuffer:
        case QueryShape::kLabelTwoNumbersEntries:
            return true;
        default:
            return false;
    }
}

int NumbersTaken(QueryShape shape) {
    switch (shape) {
        case QueryShape::kNumber:
        case QueryShape::kLabelNumber:
        case QueryShape::kNumberBuffer:
        case QueryShape::kLabelNumberBuffer:
            return 1;
        case QueryShape::kTwoNumbers:
        case QueryShape::kTwoNumbersBuffer:
        case QueryShape::kLabelTwoNumbersEntries:
            return 2;
        default:
            return 0;
    }
}

bool TakesBuffer(QueryShape shape) {
    switch (shape) {
        case QueryShape::kBuffer:
        case QueryShape::kNumberBuffer:
        case QueryShape::kTwoNumbersBuffer:
        case QueryShape::kLabelBuffer:
        case QueryShape::kLabelNumberBuffer:
            return true;
        default:
            return false;
    }
}

// The entries query with a destination of exactly count entries, null when count is not positive.
void CallEntries(const ChrQuery& query, void* handle, const std::vector<std::string>& labels) {
    for (const std::string& label : labels) {
        for (const int32_t subtable : kSubtables) {
            for (const int32_t first : kFirstEntries) {
                for (const int32_t count : kEntryCounts) {
                    const size_t room = count > 0 ? static_cast<size_t>(count) : 1;
                    std::unique_ptr<uint16_t[]> entries(new uint16_t[room]);
                    const QueryArguments arguments{.a = subtable,
                                                   .b = first,
                                                   .label = label.c_str(),
                                                   .entries = count > 0 ? entries.get() : nullptr,
                                                   .count = count};
                    const double delivered = query.call(handle, arguments);
                    Check(delivered >= 0 && delivered <= (count > 0 ? count : 0),
                          "entries beyond the destination");
                }
            }
        }
    }
}

// The values an argument takes: its spread when the query takes it, else the one unused value.
std::span<const int32_t> Spread(bool taken, std::span<const int32_t> values) {
    return taken ? values : std::span<const int32_t>(kUnused);
}

// Every combination of the spread of each argument the query takes.
void CallWithSpread(const ChrQuery& query, void* handle, const std::vector<std::string>& labels) {
    if (query.shape == QueryShape::kLabelTwoNumbersEntries) {
        CallEntries(query, handle, labels);
        return;
    }
    const int numbers = NumbersTaken(query.shape);
    const std::span<const int32_t> firstNumbers = Spread(numbers >= 1, kNumbers);
    const std::span<const int32_t> secondNumbers = Spread(numbers >= 2, kNumbers);
    const std::span<const int32_t> sizes = Spread(TakesBuffer(query.shape), kSizes);
    static const std::vector<std::string> kNoLabel = {""};
    const std::vector<std::string>& spreadLabels = TakesLabel(query.shape) ? labels : kNoLabel;
    for (const int32_t size : sizes) {
        for (const std::string& label : spreadLabels) {
            for (const int32_t a : firstNumbers) {
                for (const int32_t b : secondNumbers) {
                    QueryArguments arguments{.a = a, .b = b, .label = label.c_str()};
                    if (TakesBuffer(query.shape)) {
                        WithBuffer(size, [&](char* buffer, int32_t n) {
                            arguments.buffer = buffer;
                            arguments.size = n;
                            return query.call(handle, arguments);
                        });
                    } else {
                        query.call(handle, arguments);
                    }
                }
            }
        }
    }
}

void CallEveryQuery(void* handle) {
    const std::vector<std::string> labels = Labels(handle);
    for (const ChrQuery& query : kQueries) {
        CallWithSpread(query, handle, labels);
    }
    const int32_t blocks = Chr_GetNumberofMemoryBlocks(handle);
    for (int32_t n = 0; n < blocks; ++n) {
        const int32_t type = Chr_GetMemoryBlockType(handle, n);
        Check(type >= 0 && type <= 3, "memory block type");
    }
    Check(Chr_GetNumberofTriggers(handle) == 8, "trigger count");
    Check(Chr_GetUniquenessIdentifierLength(handle) == 16, "uniqueness identifier length");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const size_t kept = std::min(size, kMaxImage);
    std::vector<uint8_t> image(kCodeNameSize + kept);
    std::memcpy(image.data(), kCodeName, kCodeNameSize);
    if (kept > 0) {
        std::memcpy(image.data() + kCodeNameSize, data, kept);
    }
    if (!WriteImage(image)) {
        return 0;
    }
    void* handle = Chr_Open(ImagePath().c_str());
    Check(handle != nullptr, "an image behind a valid code name must open");
    CallEveryQuery(handle);
    Check(Chr_Close(handle) == 1, "close of an open handle");
    Check(Chr_GetNumberofTriggers(handle) == 0, "query with a closed handle");
    std::filesystem::remove(ImagePath());
    return 0;
}
