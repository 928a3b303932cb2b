// The exception hierarchy of the program and the one assertion macro.
//
// Class names reach the user (the error box shows them), so every class reports its own name through
// ClassName(). Derived classes are declared with HYPNOVA_EXCEPTION_CLASS so that the name and the
// re-raise stay in step with the C++ type.
#pragma once

#include <exception>
#include <string>

namespace hypnova {

class Exception : public std::exception {
public:
    explicit Exception(std::string AMessage) : FMessage(std::move(AMessage)) {}

    const char* what() const noexcept override { return FMessage.c_str(); }
    const std::string& Message() const noexcept { return FMessage; }
    void SetMessage(std::string AMessage) { FMessage = std::move(AMessage); }

    virtual const char* ClassName() const noexcept { return "Exception"; }
    // Throws a copy of this object as its own most derived type.
    [[noreturn]] virtual void Raise() const { throw *this; }

private:
    std::string FMessage;
};

// A class reference: raises an exception of one class with a message. Null means "none given".
using TExceptionClass = void (*)(const std::string& AMessage);

template <class E> void RaiseExceptionOf(const std::string& AMessage) {
    throw E(AMessage);
}

template <class E> constexpr TExceptionClass ExceptionClassOf() {
    return &RaiseExceptionOf<E>;
}

#define HYPNOVA_EXCEPTION_CLASS(Name, Base)                                                                  \
    class Name : public Base {                                                                               \
    public:                                                                                                  \
        using Base::Base;                                                                                    \
        const char* ClassName() const noexcept override { return #Name; }                                    \
        [[noreturn]] void Raise() const override { throw *this; }                                            \
    }

// Errors of the run-time library that several layers raise.
HYPNOVA_EXCEPTION_CLASS(ENotImplemented, Exception);
HYPNOVA_EXCEPTION_CLASS(EConvertError, Exception);
HYPNOVA_EXCEPTION_CLASS(ERangeError, Exception);
HYPNOVA_EXCEPTION_CLASS(EProgram, Exception);
HYPNOVA_EXCEPTION_CLASS(EInvalidOperation, Exception);
HYPNOVA_EXCEPTION_CLASS(EInOutError, Exception);
HYPNOVA_EXCEPTION_CLASS(EStreamError, Exception);
HYPNOVA_EXCEPTION_CLASS(EFOpenError, EStreamError);
HYPNOVA_EXCEPTION_CLASS(EFCreateError, EStreamError);

// The fixed texts of contract violations.
inline constexpr const char* kAssertObjectNotAssigned = "Object reference not assigned";
inline constexpr const char* kAssertObjectNotInitialized = "Object not initialized (nil)";
inline constexpr const char* kAssertInvalidParameters = "Invalid parameters";
inline constexpr const char* kAssertIndexOutOfRange = "Index out of range";
inline constexpr const char* kAssertFailure = "Assertion failure";

// A violated contract. The message is "<fixed text> (<unit>, line <n>)"; the parts stay readable on their
// own.
class EAssertionFailed : public Exception {
public:
    EAssertionFailed(std::string AFixedText, std::string AUnitName, int ALine);

    const char* ClassName() const noexcept override { return "EAssertionFailed"; }
    [[noreturn]] void Raise() const override { throw *this; }

    const std::string& FixedText() const noexcept { return FFixedText; }
    const std::string& UnitName() const noexcept { return FUnitName; }
    int Line() const noexcept { return FLine; }

private:
    std::string FFixedText;
    std::string FUnitName;
    int FLine;
};

// Raises EAssertionFailed; the unit name is the source file's base name without extension.
[[noreturn]] void RaiseAssertionFailed(const char* AFixedText, const char* ASourceFile, int ALine);

} // namespace hypnova

// The one way a contract violation is raised.
#define HP_ASSERT(Condition, FixedText)                                                                      \
    do {                                                                                                     \
        if (!(Condition))                                                                                    \
            ::hypnova::RaiseAssertionFailed((FixedText), __FILE__, __LINE__);                                \
    } while (false)

#define HP_ASSERT_FAIL(FixedText) ::hypnova::RaiseAssertionFailed((FixedText), __FILE__, __LINE__)
