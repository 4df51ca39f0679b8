#pragma once
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include "platform/RuntimeClass.h"
#include "tarvik/link/Rs232Port.h"

namespace tarvik {

// What the protocol ports share beside the line.
//
// Each takes its share of the line under its lock's name (Port::kMutexName) with its completeness
// test, and has a keep-alive request. Each has one address parameter (the ALDL device identifier,
// the Class 2 own address, the KW2000 tester address), which SetParameters takes from the second
// 32-bit field of a parameter record (0 restores Port::kDefaultParameter) and Clone and Copy carry
// over to the new port (owned by the caller).
//
// Connect opens the line when it is not open and then runs the protocol's handshake, which answers
// the tool itself: a handshake never passes through a responder's faulted answer.
template <typename Port>
class CProtocolPort : public CRs232Port {
public:
    int Connect() final {
        if (!IsLineOpen() && OpenForConnect() == 0) {
            return 0;
        }
        return Handshake();
    }
    void SetParameters(const void* parameters) override {
        if (parameters == nullptr) {
            return;
        }
        int32_t value = 0;
        std::memcpy(&value, static_cast<const uint8_t*>(parameters) + sizeof(int32_t), sizeof value);
        Self().Parameter() = value != 0 ? static_cast<uint32_t>(value) : Port::kDefaultParameter;
    }
    CPort* Clone() override {
        auto* port = new Port;
        port->Parameter() = Self().Parameter();
        return port;
    }
    CPort* Copy() override { return Clone(); }

protected:
    // The keep-alive loop (StartKeepAlive; the emulator itself never starts it) sends the request's
    // data bytes, framed by the port.
    CProtocolPort(const platform::CRuntimeClass* callbackClass, std::vector<uint8_t> keepAliveRequest) {
        Initialise(Port::kMutexName, callbackClass);
        SetKeepAlive(std::move(keepAliveRequest));
    }
    // One connection attempt on the open line: nonzero once the tool is answered on the line.
    virtual int Handshake() = 0;

private:
    Port& Self() { return static_cast<Port&>(*this); }
};

}  // namespace tarvik
