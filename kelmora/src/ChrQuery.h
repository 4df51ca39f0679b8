#pragma once

// The frame every export runs in: the handle is validated first, the image is read at the call, a
// value that cannot be produced gives the query's failure value, and no exception leaves the library.
// The handle's lease is held from the validation to the end of the read, so calls on one handle run
// one after another and a close from another thread waits for them.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "kelmora/src/ChrImage.h"
#include "kelmora/src/ChrText.h"
#include "kelmora/src/HandleRegistry.h"

namespace kelmora {

// Runs read(image) for an open handle. read returns an optional number; nullopt, or an exception,
// gives failure. An invalid handle gives invalid and reads nothing.
template <class R, class Read>
R Query(void* handle, R invalid, R failure, Read&& read) noexcept {
    try {
        const CReaderLease reader = CHandleRegistry::Instance().Acquire(handle);
        if (!reader) {
            return invalid;
        }
        const auto value = read(CChrImage(*reader));
        return value ? static_cast<R>(*value) : failure;
    } catch (...) {
        return failure;
    }
}

// A field of the record that locate(image) finds (an image offset, or nullopt when there is none).
template <class R, class Locate>
R FieldQuery(void* handle, R invalid, R failure, Locate&& locate, const Field& field) noexcept {
    return Query<R>(handle, invalid, failure, [&](const CChrImage& image) -> std::optional<int64_t> {
        const std::optional<Offset> base = locate(image);
        if (!base) {
            return std::nullopt;
        }
        return image.Value(*base, field);
    });
}

// A field at a fixed position of a section.
template <class R>
R SectionFieldQuery(void* handle, uint16_t section, const Field& field, R failure, R invalid) noexcept {
    return FieldQuery<R>(
        handle, invalid, failure, [section](const CChrImage& image) { return image.FindSection(section); },
        field);
}

// Text pairs: text(image) gives the text, empty when there is none.
template <class Text>
int32_t TextLength(void* handle, Text&& text) noexcept {
    return Query<int32_t>(handle, 0, 0, [&](const CChrImage& image) -> std::optional<int64_t> {
        return static_cast<int64_t>(text(image).size());
    });
}

template <class Text>
int32_t TextCopy(void* handle, char* buffer, int32_t size, Text&& text) noexcept {
    if (size <= 0 || buffer == nullptr) {
        return 0;
    }
    std::string value;
    try {
        const CReaderLease reader = CHandleRegistry::Instance().Acquire(handle);
        if (reader) {
            value = text(CChrImage(*reader));
        }
    } catch (...) {
        value.clear();
    }
    return CopyText(value, buffer, size);
}

// Writes labels into a caller's buffer, each followed by "|", as many as fit with room for their
// separator; returns how many were written. The buffer is NUL-filled first.
template <class Labels>
int32_t LabelListQuery(void* handle, char* buffer, int32_t size, Labels&& labels) noexcept {
    if (size <= 0 || buffer == nullptr) {
        return 0;
    }
    CopyText({}, buffer, size);
    try {
        const CReaderLease reader = CHandleRegistry::Instance().Acquire(handle);
        if (!reader) {
            return 0;
        }
        int32_t written = 0;
        int32_t used = 0;
        for (const std::string& label : labels(CChrImage(*reader))) {
            const int32_t length = static_cast<int32_t>(label.size());
            if (length >= size - used) {
                break;
            }
            label.copy(buffer + used, label.size());
            buffer[used + length] = '|';
            used += length + 1;
            ++written;
        }
        return written;
    } catch (...) {
        return 0;
    }
}

}  // namespace kelmora
