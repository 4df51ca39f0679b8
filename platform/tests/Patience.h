#pragma once
#include <cstdint>

// How long a platform test waits for what must come: generous, the machine may be busy with other
// builds; only a hang runs out of it.
constexpr uint32_t kPatienceMs = 5000;
