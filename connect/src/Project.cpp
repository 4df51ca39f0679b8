/*
 * Reads the project's products through C calls that fill character buffers, and hands them on as
 * numbers, strings and record fields.
 */
#include "connect/src/Project.h"

#include <cstdlib>

#include "pellium.h"

namespace connect::project {

int ProductCount() {
    char count[PELLIUM_COUNT_SIZE] = "";
    GetProductCount(count);
    // Ends the buffer before strtol, which reads up to a terminator.
    count[sizeof count - 1] = '\0';
    const long value = std::strtol(count, nullptr, 10);
    // Text that is no number, or a value outside 1 to 99999, counts as no products: "12" gives 12,
    // "100000" gives 0.
    return value > 0 && value < 100000 ? static_cast<int>(value) : 0;
}

std::string ProductConnection(int p) {
    char text[CONNECT_TEXT_SIZE] = "";
    GetProductConnection(text, p, sizeof text);
    return std::string(text, strnlen(text, sizeof text));
}

// Splits at the first dot: "Main.5.1" gives "Main" and "5.1", and "Main." gives an empty device.
std::optional<QualifiedName> SplitProductConnection(const std::string& text) {
    const size_t dot = text.find('.');
    if (text.size() < 2 || dot == std::string::npos) {
        return std::nullopt;
    }
    return QualifiedName{text.substr(0, dot), text.substr(dot + 1)};
}

void CopyProductTexts(int p, ConnectionRecord& record) {
    char text[PELLIUM_TEXT_SIZE];
    const struct {
        int32_t (*read)(char*, int32_t);
        char* field;
    } texts[] = {
        {GetProductTextA, record.productTextA},
        {GetProductTextB, record.productTextB},
        {GetProductTextC, record.productTextC},
    };
    for (const auto& entry : texts) {
        // The buffer is shared by the three reads; emptying it keeps one text from showing up in
        // the next field.
        text[0] = '\0';
        entry.read(text, p);
        CopyText(entry.field, CONNECT_TEXT_SIZE, std::string_view(text, strnlen(text, sizeof text)));
    }
}

}  // namespace connect::project
