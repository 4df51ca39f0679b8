// The label-name filter: a qualified name split into its parts, the parts of the mode kept.
#include <algorithm>
#include <atomic>
#include <cstring>
#include <string>
#include <string_view>

#include "quenlow.h"

namespace {

// Shared by all threads. FilterName loads it once per call, so a change made meanwhile cannot mix
// two modes in one result.
std::atomic<int32_t> theMode{1};

// The parts are views into the name that was split and must not outlive it.
struct QualifiedName {
    std::string_view product;
    std::string_view connection;
    std::string_view device;
};

// For "P.Hssi.A.B" the dots found are at 1 and 6, so the connection is the 4 characters from 2,
// "Hssi", and the device is "A.B" with its own dot.
QualifiedName Split(std::string_view name) {
    const size_t first = name.find('.');
    if (first == std::string_view::npos) {
        return {{}, name, {}};
    }
    const size_t second = name.find('.', first + 1);
    if (second == std::string_view::npos) {
        return {{}, name.substr(0, first), name.substr(first + 1)};
    }
    return {name.substr(0, first), name.substr(first + 1, second - first - 1), name.substr(second + 1)};
}

// The bits are tested one by one, so a negative mode works by its two's complement: -11 has the
// bits 1 and 4 set and 8 clear, which leaves the connection alone.
std::string Filter(std::string_view name, int32_t mode) {
    const QualifiedName parts = Split(name);
    std::string text;
    // Tells whether a part was kept, not whether text is non-empty: "Bench.F4" at mode 8 keeps an
    // empty product and must give ".F4".
    bool any = false;
    const auto keep = [&](std::string_view part, int32_t dropBit) {
        if ((mode & dropBit) != 0) {
            return;
        }
        if (any) {
            text += '.';
        }
        text.append(part);
        any = true;
    };
    keep(parts.product, QUENLOW_DROP_PRODUCT);
    keep(parts.connection, QUENLOW_DROP_CONNECTION);
    keep(parts.device, QUENLOW_DROP_DEVICE);
    return text;
}

}  // namespace

extern "C" {

int32_t SetFilterMode(int32_t mask) {
    return theMode.exchange(mask);
}

int32_t FilterName(const char* name, char* buf) {
    if (buf == nullptr) {
        return 0;
    }
    try {
        const std::string text =
            Filter(name == nullptr ? std::string_view() : std::string_view(name), theMode.load());
        const size_t length = std::min(text.size(), static_cast<size_t>(QUENLOW_NAME_SIZE - 1));
        std::memcpy(buf, text.data(), length);
        buf[length] = '\0';
        return static_cast<int32_t>(length);
    } catch (...) {
        buf[0] = '\0';
        return 0;
    }
}

}  // extern "C"
