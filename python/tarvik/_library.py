"""Loading the installed libraries (a build's through LD_LIBRARY_PATH)."""

import ctypes
import ctypes.util


def load(name, soversion):
    """The library libNAME: the runtime file first (libNAME.so.SOVERSION, as the runtime package
    installs it), then the development link and whatever the system finds."""
    tried = []
    for candidate in ("lib%s.so.%d" % (name, soversion), "lib%s.so" % name, ctypes.util.find_library(name)):
        if not candidate or candidate in tried:
            continue
        tried.append(candidate)
        try:
            return ctypes.CDLL(candidate)
        except OSError:
            continue
    raise OSError("lib%s cannot be loaded (tried %s); install it or point LD_LIBRARY_PATH at it"
                  % (name, ", ".join(tried)))


def declare(library, table):
    """Sets the result and argument types of the functions of a table {name: (result, [arguments])}."""
    for name, (result, arguments) in table.items():
        function = getattr(library, name)
        function.restype = result
        function.argtypes = arguments
    return library
