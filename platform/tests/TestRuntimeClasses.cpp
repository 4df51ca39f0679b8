/*
 * Pairs the header's DECLARE_DYNCREATE with its definitions for both test classes.
 */
#include "platform/tests/TestRuntimeClasses.h"

namespace platform_test {

IMPLEMENT_DYNCREATE(CTestWidget)
IMPLEMENT_DYNCREATE(CTestGadget)

}  // namespace platform_test
