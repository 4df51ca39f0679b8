/*
 * Turns a protocol number into a matching port and responder through a table of runtime classes.
 * Creation looks up the row, makes the port, hands it the line options and then makes the
 * responder; a failure at any step returns an empty pair, so callers get both objects or neither.
 */
#include "tarvik/ProtocolFactory.h"

#include <utility>

#include "tarvik/link/AldlPort.h"
#include "tarvik/link/Cls2Port.h"
#include "tarvik/link/Kw2kPort.h"
#include "tarvik/link/Rs232Port.h"
#include "tarvik/responders/Aldl.h"
#include "tarvik/responders/Class2.h"
#include "tarvik/responders/Kw2000.h"

namespace tarvik {

namespace {

struct ProtocolClasses {
    Protocol protocol;
    const platform::CRuntimeClass* port;
    const platform::CRuntimeClass* responder;
};

// One row per protocol number. A protocol whose link and responder are not part of this program
// has no classes.
const ProtocolClasses kProtocolClasses[] = {
    {kProtocolKw2000, RUNTIME_CLASS(CKw2000Port), RUNTIME_CLASS(CKw2000Transaction)},
    {kProtocolAldl, RUNTIME_CLASS(CAldlPort), RUNTIME_CLASS(CAldlTransaction)},
    {kProtocolClass2, RUNTIME_CLASS(CClass2Port), RUNTIME_CLASS(CClass2Transaction)},
};

const ProtocolClasses* Find(Protocol protocol) {
    for (const ProtocolClasses& row : kProtocolClasses) {
        // A row with a missing class counts as no row, so the callers can use both pointers
        // unchecked.
        if (row.protocol == protocol && row.port != nullptr && row.responder != nullptr) {
            return &row;
        }
    }
    return nullptr;
}

// Makes an object from its runtime class and hands it over as a T. A null object or one of another
// type gives null, and object then deletes whatever was made.
template <typename T>
std::unique_ptr<T> Create(const platform::CRuntimeClass* runtimeClass) {
    std::unique_ptr<platform::CObject> object(runtimeClass->CreateObject());
    T* typed = dynamic_cast<T*>(object.get());
    if (typed == nullptr) {
        return nullptr;
    }
    // Given up only after the cast has succeeded, so exactly one pointer owns the object.
    object.release();
    return std::unique_ptr<T>(typed);
}

}  // namespace

ProtocolObjects CreateProtocolObjects(Protocol protocol, const LineOptions& lineOptions) {
    const ProtocolClasses* row = Find(protocol);
    if (row == nullptr) {
        return {};
    }
    ProtocolObjects objects;
    // The port first: it takes its share of the line, as the responder's protocol expects.
    std::unique_ptr<CRs232Port> port = Create<CRs232Port>(row->port);
    if (!port) {
        return {};
    }
    // Set while the pointer still has the CRs232Port type; the pair holds it as a CPort.
    port->SetLineOptions(lineOptions);
    objects.port = std::move(port);
    objects.responder = Create<CTransaction>(row->responder);
    if (!objects.responder) {
        // The port made above is destroyed with objects on this return.
        return {};
    }
    return objects;
}

bool IsProtocolBuilt(Protocol protocol) {
    return Find(protocol) != nullptr;
}

}  // namespace tarvik
