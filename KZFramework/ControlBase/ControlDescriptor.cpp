/*
 * Sorts a descriptor's children in place by ascending layout order, with the functor comparing the
 * keys that LayoutOrderOf reads.
 */
#include "ControlBase/ControlDescriptor.h"

#include <algorithm>

namespace KZ
{

namespace
{

std::int32_t LayoutOrderOf (const ConstRCPtr<LControlDescriptor>& descriptor)
{
    // A null descriptor or one without a layout counts as 0, so it sorts after negative orders.
    return descriptor != nullptr && descriptor->Layout != nullptr ? descriptor->Layout->LayoutOrder : 0;
}

} // namespace

bool LControlDescriptor::LayoutLessFunctor::operator() (const ConstRCPtr<LControlDescriptor>& a,
                                                         const ConstRCPtr<LControlDescriptor>& b) const
{
    return LayoutOrderOf (a) < LayoutOrderOf (b);
}

void LControlDescriptor::SortChildren()
{
    const std::uint32_t count = Children.GetCount();
    if (count < 2)
        return;
    RCPtr<LControlDescriptor>* first = Children.GetData();
    // Stability keeps children of equal order in their existing sequence.
    std::stable_sort (first, first + count, LayoutLessFunctor());
}

} // namespace KZ
