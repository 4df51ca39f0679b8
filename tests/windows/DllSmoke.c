/* A C caller of both libraries, built for Linux and for Windows alike: on Windows it links the import
 * libraries, so the loader binds Kelmora.dll and Morlin.dll by ordinal, as the suite's programs do.
 *
 *   dll_smoke CHR_FILE OUT_FOLDER
 *
 * Builds a data-block set, saves it as S-records and as a binary image, reads the S-records back,
 * opens the characterization file and queries it. Everything it learns goes to OUT_FOLDER/report.txt
 * (written in binary mode, so the two systems give the same bytes); the saved files stay beside it.
 * Exit code 0 when every call answered as it must, 1 otherwise (the report says where). */
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include "kelmora.h"
#include "morlin.h"

static FILE* report;
static int failures;

static void Check(int ok, const char* what) {
    if (!ok) {
        fprintf(report, "FAILED: %s\n", what);
        ++failures;
    }
}

static int MORLIN_CALL CountProgress(intptr_t user, int32_t position, int32_t total) {
    (void)position;
    (void)total;
    ++*(int32_t*)user;
    return 1;
}

static void ReportBlocks(void* set, const char* title) {
    const int32_t count = GetMorlinNumberofDataBlocks(set);
    fprintf(report, "%s: %d blocks\n", title, count);
    for (int32_t index = 0; index < count; ++index) {
        unsigned char bytes[512];
        const int32_t length = GetMorlinDataBlockLength(set, index);
        const int32_t copied = GetMorlinDataBlockData(set, index, 0, bytes, (int32_t)sizeof bytes);
        uint32_t sum = 0;
        for (int32_t i = 0; i < copied; ++i) {
            sum = sum * 31 + bytes[i];
        }
        fprintf(report, "  0x%08X %d bytes, first %d hash %08X\n", GetMorlinDataBlockStartAddress(set, index),
                length, copied, sum);
    }
}

static void Join(char* out, size_t size, const char* folder, const char* name) {
    snprintf(out, size, "%s/%s", folder, name);
}

static void Morlin(const char* folder) {
    char srec[1024], bin[1024], binEx[1024];
    Join(srec, sizeof srec, folder, "set.s19");
    Join(bin, sizeof bin, folder, "set.bin");
    Join(binEx, sizeof binEx, folder, "set-ex.bin");

    void* set = MorlinNew();
    Check(IsValidMorlinHandle(set) == 1, "MorlinNew gives a valid handle");
    unsigned char pattern[300];
    for (unsigned i = 0; i < sizeof pattern; ++i) {
        pattern[i] = (unsigned char)(i * 7 + 3);
    }
    /* S1, S2 and S3 addresses, a block across the S1/S2 boundary, and a merge of touching blocks. */
    Check(AddMorlinData(set, 0x0000, pattern, 300) != 0, "AddMorlinData 0x0000");
    Check(AddMorlinData(set, 0xFFF8, pattern + 10, 16) != 0, "AddMorlinData 0xFFF8");
    Check(AddMorlinData(set, 0x12345, pattern + 20, 40) != 0, "AddMorlinData 0x12345");
    Check(AddMorlinData(set, 0x1236D, pattern + 60, 8) != 0, "AddMorlinData 0x1236D");
    Check(AddMorlinData(set, 0x01000000, pattern + 5, 33) != 0, "AddMorlinData 0x01000000");
    Check(RemoveMorlinData(set, 0x0100, 0x10) != 0, "RemoveMorlinData 0x0100");
    ReportBlocks(set, "built");
    Check(MorlinSave(set, srec) == 1, "MorlinSave");

    /* The binary image without the S3 block, so that it stays small. */
    Check(RemoveMorlinBlock(set, GetMorlinNumberofDataBlocks(set) - 1) != 0, "RemoveMorlinBlock");
    Check(MorlinSaveAsBin(set, bin) == 1, "MorlinSaveAsBin");
    int32_t calls = 0;
    Check(MorlinSaveAsBinEx(set, binEx, CountProgress, (intptr_t)&calls) == 1, "MorlinSaveAsBinEx");
    Check(calls > 0, "MorlinSaveAsBinEx reports progress");
    Check(MorlinClose(set) == 1, "MorlinClose");
    Check(IsValidMorlinHandle(set) == 0, "a closed handle is not valid");

    calls = 0;
    void* read = MorlinFileOpenEx(srec, CountProgress, (intptr_t)&calls);
    Check(read != NULL, "MorlinFileOpenEx of the saved file");
    Check(calls > 0, "MorlinFileOpenEx reports progress");
    ReportBlocks(read, "read back");
    MorlinClose(read);
}

static void Kelmora(const char* path) {
    void* chr = Chr_Open(path);
    Check(chr != NULL, "Chr_Open");
    Check(Chr_IsValidTalvexHandle(chr) == 1, "Chr_IsValidTalvexHandle");
    char text[64];
    const int32_t length = Chr_GetCharacterizationCodeName(chr, text, (int32_t)sizeof text - 1);
    text[length] = '\0';
    fprintf(report, "code name \"%s\" revision %d\n", text, Chr_GetCharacterizationCodeRevisionLevel(chr));
    const int32_t parameters = Chr_GetNumberofParameters(chr);
    fprintf(report, "%d parameters\n", parameters);
    for (int32_t number = 0; number < parameters; ++number) {
        const int32_t n = Chr_GetParameterLabel(chr, number, text, (int32_t)sizeof text - 1);
        text[n] = '\0';
        fprintf(report, "  %d \"%s\" at %d, %d bytes\n", number, text, Chr_GetParameterAddress(chr, text),
                Chr_GetParameterSize(chr, text));
    }
    const int32_t blocks = Chr_GetNumberofMemoryBlocks(chr);
    fprintf(report, "%d memory blocks\n", blocks);
    for (int32_t block = 0; block < blocks; ++block) {
        fprintf(report, "  type %d start %d size %d\n", Chr_GetMemoryBlockType(chr, block),
                Chr_GetMemoryBlockStartAddress(chr, block), Chr_GetMemoryBlockSize(chr, block));
    }
    Check(Chr_Close(chr) == 1, "Chr_Close");
    Check(Chr_Close(chr) == 0, "a second Chr_Close");
    Check(Chr_Open("no-such-file.chr") == NULL, "Chr_Open of a missing file");
}

int main(int argc, char** argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: %s CHR_FILE OUT_FOLDER\n", argv[0]);
        return 2;
    }
    char path[1024];
    Join(path, sizeof path, argv[2], "report.txt");
    report = fopen(path, "wb");
    if (report == NULL) {
        fprintf(stderr, "cannot write %s\n", path);
        return 2;
    }
    Morlin(argv[2]);
    Kelmora(argv[1]);
    fprintf(report, "%d failures\n", failures);
    fclose(report);
    return failures == 0 ? 0 : 1;
}
