#include <cstdio>
#include <filesystem>

#include "morlin.h"
#include "tools/chrtool/ChrBuilder.h"
#include "tools/chrtool/ChrFile.h"

namespace chrtool {

namespace {

// The image is data block 0 of the file, so it is written from address 0.
constexpr uint32_t kImageAddress = 0;

}  // namespace

bool BuildFile(const std::string& jsonText, const std::string& path, std::string* error) {
    std::vector<uint8_t> image;
    return BuildImage(jsonText, &image, error) && WriteImageFile(image, path, error);
}

bool WriteImageFile(const std::vector<uint8_t>& image, const std::string& path, std::string* error) {
    auto fail = [&](const std::string& what) {
        if (error != nullptr) {
            *error = path + ": " + what;
        }
        return false;
    };
    void* set = MorlinNew();
    if (set == nullptr) {
        return fail("out of memory");
    }
    if (!image.empty()) {
        AddMorlinData(set, kImageAddress, image.data(), static_cast<int32_t>(image.size()));
    }
    if (GetMorlinNumberofDataBlocks(set) != (image.empty() ? 0 : 1) ||
        (!image.empty() && GetMorlinDataBlockLength(set, 0) != static_cast<int32_t>(image.size()))) {
        MorlinClose(set);
        return fail("the image could not be stored");
    }
    // Written beside the target and renamed over it, so that a failed write leaves no half file.
    const std::string partial = path + ".part";
    const bool saved = MorlinSave(set, partial.c_str()) == 1;
    MorlinClose(set);
    std::error_code code;
    if (!saved) {
        std::filesystem::remove(partial, code);
        return fail("cannot be written");
    }
    std::filesystem::rename(partial, path, code);
    if (code) {
        std::filesystem::remove(partial, code);
        return fail("cannot be written (" + code.message() + ")");
    }
    return true;
}

}  // namespace chrtool
