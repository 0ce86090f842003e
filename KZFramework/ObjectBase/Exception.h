#pragma once

#include "Defs/KZResult.h"

#include <exception>
#include <stdexcept>
#include <string>

namespace KZ
{

// Lets catchers that only know the framework get the text of any framework
// exception; What() and the standard what() give the same text.
class ExceptionBase
{
public:
    virtual ~ExceptionBase();
    virtual const char* What() const noexcept = 0;
};

// Carries the text of a call that returned a negative KZRESULT where the
// caller could not return it.
class FailedResultException : public std::exception
{
public:
    explicit FailedResultException (std::string text);
    const char* what() const noexcept override;

private:
    std::string mText;
};

template <class E>
class Exception : public E, public ExceptionBase
{
public:
    explicit Exception (const std::string& text) : E (text) {}
    const char* What() const noexcept override { return this->what(); }
};

// Each takes the complete text and throws; see MakeExceptionText for the form.
[[noreturn]] void ThrowLogicError (const char* text);
[[noreturn]] void ThrowLogicError (const std::string& text);
[[noreturn]] void ThrowRuntimeError (const char* text);
[[noreturn]] void ThrowOutOfRange (const char* text);
[[noreturn]] void ThrowDomainError (const char* text);
[[noreturn]] void ThrowInvalidArgument (const char* text);
[[noreturn]] void ThrowFailedResult (const std::string& text);

// "KZRESULT = " and the result in signed decimal.
std::string ResultToString (KZRESULT result);

enum class ExceptionKind
{
    LogicError,      // "Logic Error"
    RuntimeError,    // "Runtime Error"
    OutOfRange,      // "Out of Range"
    DomainError,     // "Domain Error"
    InvalidArgument, // "Invalid Argument"
    FailedResult     // "Failed Result"
};

const char* GetExceptionKindWord (ExceptionKind kind) noexcept;

// The one text form of every exception:
//   kind " : " [message " : "] " : " file " : Line " line
// so a text without a message reads kind " :  : " file " : Line " line.
// A null or empty message counts as none.
std::string MakeExceptionText (ExceptionKind kind, const char* message, const char* file, int line);

[[noreturn]] void ThrowAt (ExceptionKind kind, const char* message, const char* file, int line);
// Runtime Error whose message is "Null Pointer : " followed by message.
[[noreturn]] void ThrowNullPointerAt (const char* message, const char* file, int line);
// Failed Result whose message is ResultToString (result).
[[noreturn]] void ThrowFailedResultAt (KZRESULT result, const char* file, int line);

} // namespace KZ

// Throw with the current source position. message is a zero-terminated text,
// null or "" for none; it is never used as a format.
#define KZ_THROW_LOGIC_ERROR(message) ::KZ::ThrowAt (::KZ::ExceptionKind::LogicError, (message), __FILE__, __LINE__)
#define KZ_THROW_RUNTIME_ERROR(message) ::KZ::ThrowAt (::KZ::ExceptionKind::RuntimeError, (message), __FILE__, __LINE__)
#define KZ_THROW_OUT_OF_RANGE(message) ::KZ::ThrowAt (::KZ::ExceptionKind::OutOfRange, (message), __FILE__, __LINE__)
#define KZ_THROW_DOMAIN_ERROR(message) ::KZ::ThrowAt (::KZ::ExceptionKind::DomainError, (message), __FILE__, __LINE__)
#define KZ_THROW_INVALID_ARGUMENT(message) ::KZ::ThrowAt (::KZ::ExceptionKind::InvalidArgument, (message), __FILE__, __LINE__)
#define KZ_THROW_NULL_POINTER(message) ::KZ::ThrowNullPointerAt ((message), __FILE__, __LINE__)
#define KZ_THROW_FAILED_RESULT(result) ::KZ::ThrowFailedResultAt ((result), __FILE__, __LINE__)

// Evaluates expression once and throws a Failed Result when it is negative.
#define KZ_THROW_IF_FAILED(expression)                                  \
    do                                                                  \
    {                                                                   \
        const ::KZ::KZRESULT kzThrowIfFailedResult_ = (expression);     \
        if (kzThrowIfFailedResult_ < 0)                                 \
            KZ_THROW_FAILED_RESULT (kzThrowIfFailedResult_);            \
    } while (false)
