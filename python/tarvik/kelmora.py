"""Characterization files (.chr) through libkelmora, for the uses a test has: what a file says
about its parameters, status indicators and memory blocks, and the ROM and RAM ranges the emulator
takes from it.

    with tarvik.kelmora.open("engine.chr") as chr:
        for parameter in chr.parameters():
            print(parameter.label, hex(parameter.address), parameter.size)
"""

import ctypes
import os
from collections import namedtuple

from tarvik import _library

_p, _i, _s, _d = ctypes.c_void_p, ctypes.c_int32, ctypes.c_char_p, ctypes.c_double
_LABEL = [_p, _s]  # handle, label
_TEXT = [_p, ctypes.c_char_p, _i]  # handle, buffer, size
_FUNCTIONS = {
    "Chr_Open": (_p, [_s]),
    "Chr_Close": (_i, [_p]),
    "Chr_GetCharacterizationCodeNameLength": (_i, [_p]),
    "Chr_GetCharacterizationCodeName": (_i, _TEXT),
    "Chr_GetCharacterizationCodeRevisionLevel": (_i, [_p]),
    "Chr_GetNumberofParameters": (_i, [_p]),
    "Chr_GetParameterLabelLength": (_i, [_p, _i]),
    "Chr_GetParameterLabel": (_i, [_p, _i, ctypes.c_char_p, _i]),
    "Chr_GetParameterAddress": (_i, _LABEL),
    "Chr_GetParameterSize": (_i, _LABEL),
    "Chr_IsParameterSigned": (_i, _LABEL),
    "Chr_IsParameterAIM": (_i, _LABEL),
    "Chr_GetParameterDisplayFixedPointPlaces": (_i, _LABEL),
    "Chr_GetParameterDisplayScalingMode": (_i, _LABEL),
    "Chr_GetParameterDisplayScalingCoefficientA": (_d, _LABEL),
    "Chr_GetParameterDisplayScalingCoefficientB": (_d, _LABEL),
    "Chr_GetParameterAnalogScalingMode": (_i, _LABEL),
    "Chr_GetParameterAnalogScalingCoefficientA": (_d, _LABEL),
    "Chr_GetParameterAnalogScalingCoefficientB": (_d, _LABEL),
    "Chr_IsParameterSlewable": (_i, _LABEL),
    "Chr_GetParameterSlewCountMinimum": (_i, _LABEL),
    "Chr_GetParameterSlewCountMaximum": (_i, _LABEL),
    "Chr_GetNumberofStatusIndicators": (_i, [_p]),
    "Chr_GetStatusIndicatorLabelLength": (_i, [_p, _i]),
    "Chr_GetStatusIndicatorLabel": (_i, [_p, _i, ctypes.c_char_p, _i]),
    "Chr_GetStatusIndicatorAddress": (_i, _LABEL),
    "Chr_GetStatusIndicatorBitNumber": (_i, _LABEL),
    "Chr_IsStatusIndicatorAIM": (_i, _LABEL),
    "Chr_IsStatusIndicatorInverted": (_i, _LABEL),
    "Chr_GetNumberofMemoryBlocks": (_i, [_p]),
    "Chr_GetMemoryBlockType": (_i, [_p, _i]),
    "Chr_GetMemoryBlockStartAddress": (_i, [_p, _i]),
    "Chr_GetMemoryBlockSize": (_i, [_p, _i]),
    "Chr_IsMemoryBlockReadAccessEnabled": (_i, [_p, _i]),
    "Chr_IsMemoryBlockWriteAccessEnabled": (_i, [_p, _i]),
    "Chr_IsMemoryBlockAutodownloadEnabled": (_i, [_p, _i]),
    "Chr_IsMemoryBlockWriteProtectEnabled": (_i, [_p, _i]),
    "Chr_IsMemoryBlockABCompareEnabled": (_i, [_p, _i]),
    "Chr_IsMemoryBlockROM1EmulationEnabled": (_i, [_p, _i]),
}
_kelmora = None

# A scaling as the display, analog and slew queries give it: mode and the two coefficients.
Scaling = namedtuple("Scaling", "mode a b")
Parameter = namedtuple("Parameter", "number label address size signed aim fixed_point_places display analog "
                                    "slewable slew_count_minimum slew_count_maximum")
StatusIndicator = namedtuple("StatusIndicator", "number label address bit aim inverted")
MemoryBlock = namedtuple("MemoryBlock", "index type start size read write autodownload write_protect "
                                        "ab_compare rom1_emulation")
# The emulator's ranges from a file, inclusive; None for a range the file gives no block for.
Ranges = namedtuple("Ranges", "rom ram")

# The memory block type the emulator serves (the emulation blocks).
EMULATION_BLOCK = 0


class KelmoraError(Exception):
    """A file that is not a characterization file."""


def library():
    global _kelmora
    if _kelmora is None:
        _kelmora = _library.declare(_library.load("kelmora", 1), _FUNCTIONS)
    return _kelmora


def open(path):
    """Opens a characterization file; use it in a `with` block, or close() it."""
    return Characterization(path)


class Characterization:
    def __init__(self, path):
        self._k = library()
        self.path = os.fspath(path)
        self._handle = self._k.Chr_Open(os.fsencode(self.path))
        if not self._handle:
            raise KelmoraError("%s: not a characterization file" % self.path)

    def close(self):
        if self._handle:
            self._k.Chr_Close(self._handle)
            self._handle = None

    def __enter__(self):
        return self

    def __exit__(self, *exception):
        self.close()

    def _open_handle(self):
        if not self._handle:
            raise KelmoraError("%s is closed" % self.path)
        return self._handle

    def _text(self, length, copy, *arguments):
        handle = self._open_handle()
        size = length(handle, *arguments)
        buffer = ctypes.create_string_buffer(size + 1)
        copy(handle, *arguments, buffer, size + 1)
        return buffer.value.decode("latin-1")

    @property
    def code_name(self):
        k = self._k
        return self._text(k.Chr_GetCharacterizationCodeNameLength, k.Chr_GetCharacterizationCodeName)

    @property
    def revision(self):
        return self._k.Chr_GetCharacterizationCodeRevisionLevel(self._open_handle())

    def parameters(self):
        """The parameter records with a label, in file order (number: the record's position)."""
        k, handle = self._k, self._open_handle()
        found = []
        for number in range(k.Chr_GetNumberofParameters(handle)):
            label = self._text(k.Chr_GetParameterLabelLength, k.Chr_GetParameterLabel, number)
            if not label.strip():
                continue
            name = label.encode("latin-1")
            found.append(Parameter(
                number, label, k.Chr_GetParameterAddress(handle, name), k.Chr_GetParameterSize(handle, name),
                bool(k.Chr_IsParameterSigned(handle, name)), bool(k.Chr_IsParameterAIM(handle, name)),
                k.Chr_GetParameterDisplayFixedPointPlaces(handle, name),
                Scaling(k.Chr_GetParameterDisplayScalingMode(handle, name),
                        k.Chr_GetParameterDisplayScalingCoefficientA(handle, name),
                        k.Chr_GetParameterDisplayScalingCoefficientB(handle, name)),
                Scaling(k.Chr_GetParameterAnalogScalingMode(handle, name),
                        k.Chr_GetParameterAnalogScalingCoefficientA(handle, name),
                        k.Chr_GetParameterAnalogScalingCoefficientB(handle, name)),
                bool(k.Chr_IsParameterSlewable(handle, name)), k.Chr_GetParameterSlewCountMinimum(handle, name),
                k.Chr_GetParameterSlewCountMaximum(handle, name)))
        return found

    def status_indicators(self):
        """The status indicators (numbered as the file counts them: those with a label)."""
        k, handle = self._k, self._open_handle()
        found = []
        for number in range(k.Chr_GetNumberofStatusIndicators(handle)):
            label = self._text(k.Chr_GetStatusIndicatorLabelLength, k.Chr_GetStatusIndicatorLabel, number)
            name = label.encode("latin-1")
            found.append(StatusIndicator(
                number, label, k.Chr_GetStatusIndicatorAddress(handle, name),
                k.Chr_GetStatusIndicatorBitNumber(handle, name), bool(k.Chr_IsStatusIndicatorAIM(handle, name)),
                bool(k.Chr_IsStatusIndicatorInverted(handle, name))))
        return found

    def memory_blocks(self):
        k, handle = self._k, self._open_handle()
        return [MemoryBlock(index, k.Chr_GetMemoryBlockType(handle, index), k.Chr_GetMemoryBlockStartAddress(handle, index),
                            k.Chr_GetMemoryBlockSize(handle, index),
                            bool(k.Chr_IsMemoryBlockReadAccessEnabled(handle, index)),
                            bool(k.Chr_IsMemoryBlockWriteAccessEnabled(handle, index)),
                            bool(k.Chr_IsMemoryBlockAutodownloadEnabled(handle, index)),
                            bool(k.Chr_IsMemoryBlockWriteProtectEnabled(handle, index)),
                            bool(k.Chr_IsMemoryBlockABCompareEnabled(handle, index)),
                            bool(k.Chr_IsMemoryBlockROM1EmulationEnabled(handle, index)))
                for index in range(k.Chr_GetNumberofMemoryBlocks(handle))]

    def ranges(self):
        """ROM and RAM as the emulator takes them from the file (Class 2): the first readable
        emulation block that is not writable is ROM, the first writable one RAM. As in the
        emulator, a range that starts at address 0 does not keep its place against a later block."""
        rom = ram = None
        for block in self.memory_blocks():
            if block.type != EMULATION_BLOCK or not block.read or block.start < 0 or block.size <= 0:
                continue
            extent = (block.start, block.start + block.size - 1)
            if block.write:
                ram = extent if ram is None or ram[0] == 0 else ram
            else:
                rom = extent if rom is None or rom[0] == 0 else rom
        return Ranges(rom, ram)
