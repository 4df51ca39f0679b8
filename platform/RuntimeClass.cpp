#include "platform/RuntimeClass.h"

#include <map>
#include <mutex>

namespace platform {

namespace {

// Class records register themselves during static initialisation, possibly before any other global
// of this file would exist, so the registry is a function-local static made on first use.
//
// A record registered from an object file of a static library is only there when the linker pulls
// that object file in, which it does only when something refers to a name defined in it. Code that
// creates by name must therefore also refer to the class somewhere (RUNTIME_CLASS(CAldlPort) does).
struct Registry {
    std::mutex mutex;
    std::map<std::string, const CRuntimeClass*, std::less<>> classes;
};

Registry& TheRegistry() {
    static Registry registry;
    return registry;
}

}  // namespace

const CRuntimeClass* CRuntimeClass::FromName(const std::string& className) {
    Registry& registry = TheRegistry();
    std::lock_guard<std::mutex> lock(registry.mutex);
    const auto found = registry.classes.find(className);
    return found == registry.classes.end() ? nullptr : found->second;
}

void CRuntimeClass::Register(const CRuntimeClass* runtimeClass) {
    if (runtimeClass == nullptr || runtimeClass->m_className == nullptr) {
        return;
    }
    Registry& registry = TheRegistry();
    std::lock_guard<std::mutex> lock(registry.mutex);
    // The first record of a name stays: a name means one class.
    registry.classes.emplace(runtimeClass->m_className, runtimeClass);
}

}  // namespace platform
