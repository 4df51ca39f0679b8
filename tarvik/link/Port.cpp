#include "tarvik/link/Port.h"

namespace tarvik {

IMPLEMENT_DYNCREATE(CPort)

// Out of line so that every port class refers to this file, which registers the class.
CPort::~CPort() = default;

}  // namespace tarvik
