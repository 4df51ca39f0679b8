/* The public header compiles as C, and every function it declares has the outward types callers rely
 * on: the assignments below fail to compile when a declaration changes, its calling convention included. */
#include "morlin.h"

/* MORLIN_CALL is part of each pointer type, so a function declared with another calling convention
   does not convert where the two differ. */
typedef void*(MORLIN_CALL* OpenFunction)(const char*);
typedef void*(MORLIN_CALL* OpenExFunction)(const char*, MorlinProgressFunction, intptr_t);
typedef int32_t(MORLIN_CALL* HandleFunction)(void*);
typedef int32_t(MORLIN_CALL* SaveFunction)(void*, const char*);
typedef int32_t(MORLIN_CALL* SaveExFunction)(void*, const char*, MorlinProgressFunction, intptr_t);
typedef int32_t(MORLIN_CALL* IndexFunction)(void*, int32_t);

/* Counts the functions whose address is not null: 3 single ones, 3 from handleFunctions, 6 from
   the paired arrays and 4 more make 16, the size of kExports in ExportsTest.cpp. Taking the
   addresses also makes the link fail when the library lacks one of them. */
int MorlinHeaderCheck(void) {
    void*(MORLIN_CALL * newSet)(void) = MorlinNew;
    const OpenFunction open = MorlinFileOpen;
    const OpenExFunction openEx = MorlinFileOpenEx;
    const HandleFunction handleFunctions[] = {MorlinClose, IsValidMorlinHandle, GetMorlinNumberofDataBlocks};
    const SaveFunction saves[] = {MorlinSave, MorlinSaveAsBin};
    const SaveExFunction saveExs[] = {MorlinSaveEx, MorlinSaveAsBinEx};
    const IndexFunction indexFunctions[] = {GetMorlinDataBlockLength, RemoveMorlinBlock};
    /* Start addresses are unsigned, unlike the other int32_t results, because they reach up to
       0xFFFFFFFF. */
    uint32_t(MORLIN_CALL * start)(void*, int32_t) = GetMorlinDataBlockStartAddress;
    int32_t(MORLIN_CALL * data)(void*, int32_t, int32_t, void*, int32_t) = GetMorlinDataBlockData;
    int32_t(MORLIN_CALL * add)(void*, uint32_t, const void*, int32_t) = AddMorlinData;
    int32_t(MORLIN_CALL * removeData)(void*, uint32_t, int32_t) = RemoveMorlinData;
    int count = 0;
    count += newSet != 0;
    count += open != 0;
    count += openEx != 0;
    for (unsigned i = 0; i < sizeof handleFunctions / sizeof handleFunctions[0]; ++i) {
        count += handleFunctions[i] != 0;
    }
    /* One bound serves three arrays of two entries each. An array that grows needs a loop of its
       own, or its extra entry goes uncounted. */
    for (unsigned i = 0; i < 2; ++i) {
        count += saves[i] != 0;
        count += saveExs[i] != 0;
        count += indexFunctions[i] != 0;
    }
    count += start != 0;
    count += data != 0;
    count += add != 0;
    count += removeData != 0;
    return count;
}
