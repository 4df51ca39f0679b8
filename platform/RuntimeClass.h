#pragma once
#include <string>

namespace platform {

class CObject;

// Run-time class information with creation by class name: ports, completeness tests and responders
// register here under their own class names, and code that holds only a class record or a name
// creates an object of that class.
struct CRuntimeClass {
    const char* m_className;
    CObject* (*m_createObject)();

    CObject* CreateObject() const { return m_createObject ? m_createObject() : nullptr; }

    // The class registered under this exact name, or null.
    static const CRuntimeClass* FromName(const std::string& className);
    // Registers a class record (done by IMPLEMENT_DYNCREATE at static initialisation).
    static void Register(const CRuntimeClass* runtimeClass);
};

// Root of the classes with run-time class information.
class CObject {
public:
    virtual ~CObject() = default;
    virtual const CRuntimeClass* GetRuntimeClass() const { return nullptr; }
};

}  // namespace platform

// In the class body: declares the class record and the factory.
#define DECLARE_DYNCREATE(ClassName)                                           \
public:                                                                          \
    static const ::platform::CRuntimeClass kRuntimeClass;                       \
    static ::platform::CObject* CreateObject();                                  \
    const ::platform::CRuntimeClass* GetRuntimeClass() const override { return &kRuntimeClass; }

// In one source file: defines the class record under the class's own name and registers it.
#define IMPLEMENT_DYNCREATE(ClassName)                                                           \
    ::platform::CObject* ClassName::CreateObject() { return new ClassName; }                     \
    const ::platform::CRuntimeClass ClassName::kRuntimeClass{#ClassName, &ClassName::CreateObject}; \
    namespace {                                                                                  \
    const bool ClassName##_registered = (::platform::CRuntimeClass::Register(&ClassName::kRuntimeClass), true); \
    }

#define RUNTIME_CLASS(ClassName) (&ClassName::kRuntimeClass)
