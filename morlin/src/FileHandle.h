#pragma once

#include <cstdio>
#include <memory>

namespace morlin {

struct CFileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

// A file opened with fopen, closed when it goes out of scope.
using FileHandle = std::unique_ptr<std::FILE, CFileCloser>;

}  // namespace morlin
