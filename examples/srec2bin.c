/* srec2bin: converts a Motorola S-record file to a flat binary image with libmorlin.
 *
 *     srec2bin INPUT.s19 OUTPUT.bin
 *
 * The image runs from the lowest to the highest address of the file, gaps filled with 0xFF.
 * Build: cc srec2bin.c $(pkg-config --cflags --libs morlin) -o srec2bin */
#include <stdint.h>
#include <stdio.h>

#include "morlin.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: srec2bin INPUT.s19 OUTPUT.bin\n");
        return 2;
    }
    void* set = MorlinFileOpen(argv[1]);
    if (set == NULL) {
        fprintf(stderr, "srec2bin: %s: cannot be read as S-records\n", argv[1]);
        return 1;
    }
    const int32_t blocks = GetMorlinNumberofDataBlocks(set);
    for (int32_t i = 0; i < blocks; ++i) {
        printf("block %d: 0x%08X, %d bytes\n", (int)i, (unsigned)GetMorlinDataBlockStartAddress(set, i),
               (int)GetMorlinDataBlockLength(set, i));
    }
    const int32_t saved = MorlinSaveAsBin(set, argv[2]);
    MorlinClose(set);
    if (!saved) {
        fprintf(stderr, "srec2bin: %s: cannot be written\n", argv[2]);
        return 1;
    }
    return 0;
}
