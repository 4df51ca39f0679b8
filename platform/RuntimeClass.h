#pragma once

namespace platform {

class CObject;

// Run-time class information with dynamic creation: ports, completeness tests and responders each
// have a record under their own class name, and code that holds only a class record creates an
// object of that class.
struct CRuntimeClass {
    const char* m_className;
    CObject* (*m_createObject)();

    CObject* CreateObject() const { return m_createObject ? m_createObject() : nullptr; }
};

// Root of the classes with run-time class information.
class CObject {
public:
    virtual ~CObject() = default;
    virtual const CRuntimeClass* GetRuntimeClass() const { return nullptr; }
};

}  // namespace platform

// In the class body: declares the class record and the factory.
#define DECLARE_DYNCREATE(ClassName)                                    \
public:                                                                 \
    static const ::platform::CRuntimeClass kRuntimeClass;               \
    static ::platform::CObject* CreateObject();                         \
    const ::platform::CRuntimeClass* GetRuntimeClass() const override { \
        return &kRuntimeClass;                                          \
    }

// In one source file: defines the class record under the class's own name.
#define IMPLEMENT_DYNCREATE(ClassName)               \
    ::platform::CObject* ClassName::CreateObject() { \
        return new ClassName;                        \
    }                                                \
    const ::platform::CRuntimeClass ClassName::kRuntimeClass{#ClassName, &ClassName::CreateObject};

#define RUNTIME_CLASS(ClassName) (&ClassName::kRuntimeClass)
