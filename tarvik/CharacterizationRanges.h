#pragma once
#include <string>

#include "tarvik/EmulatedMemory.h"

namespace tarvik {

// The ROM and RAM ranges of a Class 2 session, from the memory blocks of a characterization file: of the
// read-enabled blocks of type 0, the first writable one with a non-zero start is RAM and the first read-only
// one with a non-zero start is ROM (a block at address 0 is taken only until a later one replaces it). A file
// that cannot be opened gives empty ranges (0..0); so does a kind of block that the file lacks.
MemoryRanges DeriveRangesFromCharacterization(const std::string& path);

// Why the file cannot give a Class 2 session its memory, in a few words ("No such file or directory",
// "not a characterization file", ...); empty when it gives ROM or RAM.
std::string CharacterizationFileProblem(const std::string& path);

}  // namespace tarvik
