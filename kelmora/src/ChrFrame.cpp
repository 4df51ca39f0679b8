// Opening and closing characterization files, and the validity of Talvex handles.

#include <memory>
#include <new>
#include <utility>

#include "kelmora.h"
#include "kelmora/src/ChrImage.h"
#include "kelmora/src/ChrReader.h"
#include "kelmora/src/ChrText.h"
#include "kelmora/src/HandleRegistry.h"

namespace kelmora {
namespace {

// Code names of the image layouts this reader understands.
constexpr const char* kAcceptedCodeNames[] = {"Q5382REVV", "Q5382REVU", "Q5382REVT"};

bool HasAcceptedCodeName(const CChrReader& reader) {
    // A file too short to hold the ten-byte field is refused here.
    const std::optional<std::string> field = CChrImage(reader).RawText(kCodeNameOffset, kCodeNameWidth);
    if (!field) {
        return false;
    }
    // The accepted names have nine characters, so the padding must go before the exact comparison.
    const std::string codeName = FieldText(*field);
    for (const char* accepted : kAcceptedCodeNames) {
        if (codeName == accepted) {
            return true;
        }
    }
    return false;
}

void* Open(const char* fileName) noexcept {
    try {
        std::unique_ptr<CChrReader> reader(new (std::nothrow) CChrReader);
        // The order matters: the reader must exist before Attach, and be attached before its code
        // name can be read. On failure the unique_ptr frees it.
        if (!reader || fileName == nullptr || !reader->Attach(fileName) || !HasAcceptedCodeName(*reader)) {
            return nullptr;
        }
        // Ownership passes to the registry, and the caller gets only the handle.
        return CHandleRegistry::Instance().Register(std::move(reader));
    } catch (...) {
        return nullptr;
    }
}

}  // namespace
}  // namespace kelmora

using kelmora::CHandleRegistry;
using kelmora::CReaderLease;

extern "C" {

void* Chr_Open(const char* fileName) {
    return kelmora::Open(fileName);
}

void* Chr_OpenEx(const char* fileName) {
    return kelmora::Open(fileName);
}

int32_t Chr_Close(void* handle) {
    try {
        // The lease both validates the handle and is passed on to Close, so no other call on this
        // handle runs between check and close.
        CReaderLease reader = CHandleRegistry::Instance().Acquire(handle);
        if (!reader) {
            return 0;
        }
        CHandleRegistry::Instance().Close(handle, reader);
        return 1;
    } catch (...) {
        return 0;
    }
}

int32_t Chr_IsValidTalvexHandle(void* handle) {
    try {
        // The lease ends with this statement, so another thread may close the handle right after a
        // result of 1.
        return CHandleRegistry::Instance().Acquire(handle) ? 1 : 0;
    } catch (...) {
        return 0;
    }
}

}  // extern "C"
