#pragma once

namespace KZ
{

// Base of classes whose objects may not be copied or assigned.
class NonCopyable
{
protected:
    NonCopyable() = default;
    ~NonCopyable() = default;

public:
    NonCopyable (const NonCopyable&) = delete;
    NonCopyable& operator= (const NonCopyable&) = delete;
};

} // namespace KZ
