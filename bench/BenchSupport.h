// What the benchmarks that build controls from a short skin share.
#pragma once

#include "Application/FrameworkApp.h"
#include "ControlBase/ControlFactory.h"

#include <fcntl.h>
#include <unistd.h>

namespace KZBench
{

// The control factory and the default font, installed while it lives.
class BenchServices : public KZ::IApplicationServices
{
public:
    BenchServices() : mPrevious (Install (this)) {}
    ~BenchServices() override { Install (mPrevious); }
    KZ::RCPtr<KZ::LControlFactory> GetControlFactory() override { return factory; }
    KZ::RCPtr<KZ::LFont> GetDefaultFont() override { return font; }

    KZ::RCPtr<KZ::LControlFactory> factory;
    KZ::RCPtr<KZ::LFont> font = KZ::LFont::FindOrCreate (KZ::StringT ("DejaVu Sans"), 0, 14.0f);

private:
    KZ::IApplicationServices* mPrevious;
};

// Standard error goes nowhere while it lives: a short skin leaves out the
// layout attributes a full skin gives, and each one is reported.
class QuietStderr
{
public:
    QuietStderr() : mSaved (dup (STDERR_FILENO))
    {
        const int null = open ("/dev/null", O_WRONLY);
        dup2 (null, STDERR_FILENO);
        close (null);
    }
    ~QuietStderr()
    {
        dup2 (mSaved, STDERR_FILENO);
        close (mSaved);
    }
    QuietStderr (const QuietStderr&) = delete;
    QuietStderr& operator= (const QuietStderr&) = delete;

private:
    int mSaved;
};

} // namespace KZBench
