#include "Controls/Splitter.h"

namespace KZ
{

LSplitterBase::LSplitterBase (const RCPtr<LControl>& parent, const StringT& name, int orientation)
    : LControl (parent, name), mOrientation (orientation)
{
}

LSplitterBase::~LSplitterBase() = default;

LSplitterV::LSplitterV (const RCPtr<LControl>& parent, const StringT& name) : LSplitterBase (parent, name, 1) {}

LSplitterV::~LSplitterV() = default;

LSplitterH::LSplitterH (const RCPtr<LControl>& parent, const StringT& name) : LSplitterBase (parent, name, 0) {}

LSplitterH::~LSplitterH() = default;

} // namespace KZ
