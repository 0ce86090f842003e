/*
 * Builds the text of framework exceptions and throws them as standard exception types that also
 * derive from ExceptionBase. ThrowAt formats the text once and picks the thrower for the kind;
 * ThrowNullPointerAt and ThrowFailedResultAt first compose a message, then go through it. The
 * single-text throwers add nothing, so their callers must pass finished text.
 */
#include "ObjectBase/Exception.h"

#include <utility>

namespace KZ
{

ExceptionBase::~ExceptionBase() = default;

FailedResultException::FailedResultException (std::string text) : mText (std::move (text)) {}

// The pointer is valid only as long as this exception object lives.
const char* FailedResultException::what() const noexcept
{
    return mText.c_str();
}

void ThrowLogicError (const char* text)
{
    throw Exception<std::logic_error> (text);
}

void ThrowLogicError (const std::string& text)
{
    throw Exception<std::logic_error> (text);
}

void ThrowRuntimeError (const char* text)
{
    throw Exception<std::runtime_error> (text);
}

void ThrowOutOfRange (const char* text)
{
    throw Exception<std::out_of_range> (text);
}

void ThrowDomainError (const char* text)
{
    throw Exception<std::domain_error> (text);
}

void ThrowInvalidArgument (const char* text)
{
    throw Exception<std::invalid_argument> (text);
}

void ThrowFailedResult (const std::string& text)
{
    throw Exception<FailedResultException> (text);
}

std::string ResultToString (KZRESULT result)
{
    return "KZRESULT = " + std::to_string (result);
}

const char* GetExceptionKindWord (ExceptionKind kind) noexcept
{
    switch (kind)
    {
        case ExceptionKind::LogicError: return "Logic Error";
        case ExceptionKind::RuntimeError: return "Runtime Error";
        case ExceptionKind::OutOfRange: return "Out of Range";
        case ExceptionKind::DomainError: return "Domain Error";
        case ExceptionKind::InvalidArgument: return "Invalid Argument";
        case ExceptionKind::FailedResult: return "Failed Result";
    }
    // Reached only by a value that matches no enumerator; ThrowAt likewise ends in a runtime error
    // for one.
    return "Runtime Error";
}

std::string MakeExceptionText (ExceptionKind kind, const char* message, const char* file, int line)
{
    std::string text (GetExceptionKindWord (kind));
    text += " : ";
    if (message != nullptr && *message != 0)
    {
        text += message;
        text += " : ";
    }
    text += " : ";
    text += file != nullptr ? file : "";
    text += " : Line ";
    text += std::to_string (line);
    return text;
}

void ThrowAt (ExceptionKind kind, const char* message, const char* file, int line)
{
    const std::string text = MakeExceptionText (kind, message, file, line);
    // The cases need no break because each thrower is noreturn; one that could return would fall
    // into the next kind.
    switch (kind)
    {
        case ExceptionKind::LogicError: ThrowLogicError (text);
        case ExceptionKind::RuntimeError: ThrowRuntimeError (text.c_str());
        case ExceptionKind::OutOfRange: ThrowOutOfRange (text.c_str());
        case ExceptionKind::DomainError: ThrowDomainError (text.c_str());
        case ExceptionKind::InvalidArgument: ThrowInvalidArgument (text.c_str());
        case ExceptionKind::FailedResult: ThrowFailedResult (text);
    }
    ThrowRuntimeError (text.c_str());
}

void ThrowNullPointerAt (const char* message, const char* file, int line)
{
    // A null message must become "" here, since appending a null pointer to a std::string is
    // undefined.
    const std::string full = std::string ("Null Pointer : ") + (message != nullptr ? message : "");
    ThrowAt (ExceptionKind::RuntimeError, full.c_str(), file, line);
}

void ThrowFailedResultAt (KZRESULT result, const char* file, int line)
{
    // The temporary string lives until ThrowAt has copied it; -5 gives the message "KZRESULT =
    // -5".
    ThrowAt (ExceptionKind::FailedResult, ResultToString (result).c_str(), file, line);
}

} // namespace KZ
