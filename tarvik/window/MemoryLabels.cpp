/*
 * Collects the named memory locations of a characterization file through the Chr_ functions.
 * ReadMemoryLabels opens the file, takes the parameters and then the status indicators into one
 * vector, and closes the handle. Everything needed later has been copied by then. On request it
 * finally matches the generator table against the collected names, which relies on that order of
 * the vector.
 */
#include "tarvik/window/MemoryLabels.h"

#include <map>

#include "kelmora.h"
#include "tarvik/responders/SignalGenerators.h"

namespace tarvik {

namespace {

// Longer than any label a record holds; the reader cuts a label to the buffer given.
constexpr int32_t kLabelBuffer = 64;

using LabelReader = decltype(&Chr_GetParameterLabel);

std::string Label(LabelReader read, void* handle, int32_t number) {
    char text[kLabelBuffer] = {};
    // The buffer starts zeroed and its last byte is not offered to the reader, so the text stays
    // terminated even when a label fills all 63 characters.
    read(handle, number, text, kLabelBuffer - 1);
    // For an all-blank label find_last_not_of returns npos, and npos + 1 wraps to 0, so the whole
    // text is erased.
    std::string label(text);
    // Records pad their labels with blanks; a blank label marks an unused record.
    label.erase(label.find_last_not_of(' ') + 1);
    return label;
}

}  // namespace

std::vector<MemoryLabel> ReadMemoryLabels(const std::string& path, bool generators) {
    std::vector<MemoryLabel> labels;
    void* handle = Chr_Open(path.c_str());
    if (handle == nullptr) {
        return labels;
    }
    const int32_t parameters = Chr_GetNumberofParameters(handle);
    for (int32_t i = 0; i < parameters; ++i) {
        MemoryLabel item;
        item.label = Label(Chr_GetParameterLabel, handle, i);
        // An empty label skips the lookup and takes the same way out as a negative address: the
        // record is left out.
        const int32_t address = item.label.empty() ? -1 : Chr_GetParameterAddress(handle, item.label.c_str());
        if (address < 0) {
            continue;
        }
        item.address = static_cast<uint32_t>(address);
        const int32_t size = Chr_GetParameterSize(handle, item.label.c_str());
        // A size of zero or less counts as one byte, so the item still covers its own address.
        item.size = size > 0 ? static_cast<uint32_t>(size) : 1;
        labels.push_back(std::move(item));
    }
    const int32_t indicators = Chr_GetNumberofStatusIndicators(handle);
    for (int32_t i = 0; i < indicators; ++i) {
        MemoryLabel item;
        item.kind = MemoryLabel::Kind::StatusIndicator;
        item.label = Label(Chr_GetStatusIndicatorLabel, handle, i);
        const int32_t address =
            item.label.empty() ? -1 : Chr_GetStatusIndicatorAddress(handle, item.label.c_str());
        if (address < 0) {
            continue;
        }
        item.address = static_cast<uint32_t>(address);
        item.bit = Chr_GetStatusIndicatorBitNumber(handle, item.label.c_str());
        labels.push_back(std::move(item));
    }
    Chr_Close(handle);
    if (!generators) {
        return labels;
    }
    // The last item of a generator's name is the one it works at.
    std::map<std::string, size_t> bound;
    for (size_t i = 0; i < labels.size(); ++i) {
        // A later item overwrites an earlier one: with the same label at positions 2 and 9, the
        // generator is marked at 9. Positions are stored once the vector has stopped growing.
        bound[labels[i].label] = i;
    }
    for (const GeneratorEntry& entry : kGeneratorTable) {
        const auto found = bound.find(entry.name);
        if (entry.width > 0 && found != bound.end()) {
            labels[found->second].generatorWidth = entry.width;
        }
    }
    return labels;
}

}  // namespace tarvik
