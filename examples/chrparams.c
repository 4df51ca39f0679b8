/* chrparams: lists the parameters of a characterization file with libkelmora.
 *
 *     chrparams FILE.chr
 *
 * One line a parameter: its label, address and size in bytes.
 * Build: cc chrparams.c $(pkg-config --cflags --libs kelmora) -o chrparams */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

#include "kelmora.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: chrparams FILE.chr\n");
        return 2;
    }
    void* chr = Chr_Open(argv[1]);
    if (chr == NULL) {
        fprintf(stderr, "chrparams: %s: not a characterization file\n", argv[1]);
        return 1;
    }
    char code[16] = {0};
    Chr_GetCharacterizationCodeName(chr, code, sizeof code - 1);
    const int32_t count = Chr_GetNumberofParameters(chr);
    printf("%s revision %d: %d parameters\n", code, (int)Chr_GetCharacterizationCodeRevisionLevel(chr),
           (int)count);
    for (int32_t n = 0; n < count; ++n) {
        /* Texts come in pairs: the length, then a copy into a buffer one byte longer. */
        const int32_t length = Chr_GetParameterLabelLength(chr, n);
        char* label = calloc((size_t)length + 1, 1);
        if (label == NULL) {
            break;
        }
        Chr_GetParameterLabel(chr, n, label, length + 1);
        if (length > 0) {
            printf("%-8s address 0x%06X size %d\n", label, (unsigned)Chr_GetParameterAddress(chr, label),
                   (int)Chr_GetParameterSize(chr, label));
        }
        free(label);
    }
    Chr_Close(chr);
    return 0;
}
