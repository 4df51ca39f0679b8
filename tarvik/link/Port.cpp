#include "tarvik/link/Port.h"

namespace tarvik {

IMPLEMENT_DYNCREATE(CPort)

}  // namespace tarvik
