"""S-record and binary images through libmorlin.

    blocks = tarvik.morlin.read("calibration.s19")        # {address: bytes}, in address order
    blocks = tarvik.morlin.read("image.bin", address=0x2000)
    tarvik.morlin.write("out.s19", {0x2000: b"\\x01\\x02"})
"""

import ctypes
import os

from tarvik import _library

_c_void_p, _int32, _uint32 = ctypes.c_void_p, ctypes.c_int32, ctypes.c_uint32
_FUNCTIONS = {
    "MorlinNew": (_c_void_p, []),
    "MorlinFileOpen": (_c_void_p, [ctypes.c_char_p]),
    "MorlinClose": (_int32, [_c_void_p]),
    "MorlinSave": (_int32, [_c_void_p, ctypes.c_char_p]),
    "MorlinSaveAsBin": (_int32, [_c_void_p, ctypes.c_char_p]),
    "GetMorlinNumberofDataBlocks": (_int32, [_c_void_p]),
    "GetMorlinDataBlockStartAddress": (_uint32, [_c_void_p, _int32]),
    "GetMorlinDataBlockLength": (_int32, [_c_void_p, _int32]),
    "GetMorlinDataBlockData": (_int32, [_c_void_p, _int32, _int32, _c_void_p, _int32]),
    "AddMorlinData": (_int32, [_c_void_p, _uint32, _c_void_p, _int32]),
}
_morlin = None


class MorlinError(Exception):
    """A file that cannot be read or written."""


def library():
    global _morlin
    if _morlin is None:
        _morlin = _library.declare(_library.load("morlin", 1), _FUNCTIONS)
    return _morlin


def _path(path):
    return os.fsencode(os.fspath(path))


def read(path, address=None):
    """The data blocks of an S-record file, or with address the bytes of a binary image placed
    there: {start address: bytes}, in address order, touching blocks merged."""
    if address is not None:
        with open(path, "rb") as image:
            data = image.read()
        return {address: data} if data else {}
    morlin = library()
    handle = morlin.MorlinFileOpen(_path(path))
    if not handle:
        raise MorlinError("%s: not a readable S-record file" % os.fspath(path))
    try:
        blocks = {}
        for index in range(morlin.GetMorlinNumberofDataBlocks(handle)):
            start = morlin.GetMorlinDataBlockStartAddress(handle, index)
            length = morlin.GetMorlinDataBlockLength(handle, index)
            buffer = ctypes.create_string_buffer(length)
            copied = morlin.GetMorlinDataBlockData(handle, index, 0, buffer, length)
            blocks[start] = buffer.raw[:copied]
        return blocks
    finally:
        morlin.MorlinClose(handle)


def write(path, blocks, binary=False):
    """Writes {address: bytes} as an S-record file, or with binary=True as a flat image from the
    lowest to the highest address, gaps filled with 0xFF."""
    morlin = library()
    handle = morlin.MorlinNew()
    if not handle:
        raise MorlinError("out of memory")
    try:
        for address, data in sorted(blocks.items()):
            data = bytes(data)
            if data and morlin.AddMorlinData(handle, address, data, len(data)) == 0:
                raise MorlinError("%d bytes at %06X cannot be added" % (len(data), address))
        save = morlin.MorlinSaveAsBin if binary else morlin.MorlinSave
        if save(handle, _path(path)) == 0:
            raise MorlinError("%s cannot be written" % os.fspath(path))
    finally:
        morlin.MorlinClose(handle)
