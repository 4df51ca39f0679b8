#pragma once
#include <functional>
#include <memory>

#include "tarvik/Configuration.h"
#include "tarvik/link/Port.h"
#include "tarvik/responders/Transaction.h"

namespace tarvik {

// The port and the responder of one session.
struct ProtocolObjects {
    std::unique_ptr<CPort> port;
    std::unique_ptr<CTransaction> responder;

    explicit operator bool() const { return port && responder; }
};

using ProtocolFactory = std::function<ProtocolObjects(Protocol)>;

// The port and responder classes of a protocol (0 KW2000, 1 ALDL, 2 Class 2); empty when the
// protocol is unknown or its classes are not built into this program.
ProtocolObjects CreateProtocolObjects(Protocol protocol);
bool IsProtocolBuilt(Protocol protocol);

}  // namespace tarvik
