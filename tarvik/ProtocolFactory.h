#pragma once
#include <functional>
#include <memory>

#include "tarvik/Configuration.h"
#include "tarvik/link/LineOptions.h"
#include "tarvik/link/Port.h"
#include "tarvik/responders/Transaction.h"

namespace tarvik {

// The port and the responder of one session.
struct ProtocolObjects {
    std::unique_ptr<CPort> port;
    std::unique_ptr<CTransaction> responder;

    explicit operator bool() const { return port && responder; }
};

// Makes the port and responder of a protocol; the port opens its line as the options say.
using ProtocolFactory = std::function<ProtocolObjects(Protocol, const LineOptions&)>;

// The port and responder classes of a protocol (0 KW2000, 1 ALDL, 2 Class 2), the port given the
// line options; empty when the protocol is unknown or its classes are not built into this program.
ProtocolObjects CreateProtocolObjects(Protocol protocol, const LineOptions& lineOptions);
bool IsProtocolBuilt(Protocol protocol);

}  // namespace tarvik
