#pragma once
#include "platform/RuntimeClass.h"

namespace platform_test {

// Two classes registered from their own source file, as the ports and responders are.
class CTestWidget : public platform::CObject {
    DECLARE_DYNCREATE(CTestWidget)
public:
    int m_value = 7;
};

class CTestGadget : public CTestWidget {
    DECLARE_DYNCREATE(CTestGadget)
};

}  // namespace platform_test
