#pragma once

#include "ControlBase/Control.h"
#include "Notification/NotificationHandler.h"
#include "ObjectBase/Exception.h"

#include <new>

namespace KZ
{

//==============================================================================
// Every class level of a view that handles notifications owns one
// LNotificationHandler<T> for its own object. Its OnNotification asks that
// table once the control is created and hands whatever the table leaves (no
// entry, or a handler answering 0) to its base class; its
// UnregisterNotification erases the entry and goes on to the base, where
// LControl ends the subscription. Each level then writes just:
//
//   NotificationHandlerResultCode LMyView::OnNotification (s, n)
//   { return DispatchAtLevel<LBaseView> (*this, mMyViewHandler, s, n); }
//   KZRESULT LMyView::UnregisterNotification (s, name)
//   { return UnregisterAtLevel<LBaseView> (*this, mMyViewHandler, s, name); }

template <class Base, class T>
NotificationHandlerResultCode DispatchAtLevel (T& owner, const RCPtr<LNotificationHandler<T>>& table,
                                               const RCPtr<LNotificationDistributor>& sender,
                                               const ConstRCPtr<LNotification>& notification)
{
    if (table != nullptr && owner.IsCreated())
        if (const NotificationHandlerResultCode result = table->Dispatch (sender, notification))
            return result;
    return owner.Base::OnNotification (sender, notification);
}

template <class Base, class T>
KZRESULT UnregisterAtLevel (T& owner, const RCPtr<LNotificationHandler<T>>& table,
                            const RCPtr<LNotificationDistributor>& sender, const char* name)
{
    if (table != nullptr)
        table->RemoveHandler (sender, name);
    return owner.Base::UnregisterNotification (sender, name);
}

//==============================================================================
// The steps of a view's Initialize. A failure throws, with the caller's
// source and line, and so ends the creation of the view.

template <class T>
RCPtr<LNotificationHandler<T>> CreateViewHandlerTable (T* owner, const char* file, int line)
{
    RCPtr<LNotificationHandler<T>> table (new (std::nothrow) LNotificationHandler<T> (owner));
    if (table == nullptr)
        ThrowNullPointerAt ("Failed to create notification handler", file, line);
    return table;
}

// The direct child of that name as a C; empty when missing or of another class.
template <class C>
RCPtr<C> FindChildAs (LControl& parent, const StringT& name)
{
    const RCPtr<LControl> child = parent.FindChild (name);
    return RCPtr<C> (dynamic_cast<C*> (child.Get()));
}

template <class C>
RCPtr<C> FindRequiredChild (LControl& parent, const StringT& name, const char* file, int line)
{
    RCPtr<C> child = FindChildAs<C> (parent, name);
    if (child == nullptr)
        ThrowNullPointerAt ((StringT ("Cannot find child ") + name).GetCString(), file, line);
    return child;
}

template <class T>
void AddViewHandler (const RCPtr<LNotificationHandler<T>>& table,
                     typename LNotificationHandler<T>::HandlerFunction function,
                     const RCPtr<LNotificationDistributor>& sender, const char* name, int flags, const char* file,
                     int line)
{
    if (table == nullptr)
        ThrowNullPointerAt ("No notification handler", file, line);
    const KZRESULT result = table->AddHandler (function, sender, name, flags);
    if (result < 0)
        ThrowFailedResultAt (result, file, line);
}

} // namespace KZ

#define KZ_CREATE_VIEW_HANDLER_TABLE(owner) ::KZ::CreateViewHandlerTable ((owner), __FILE__, __LINE__)
#define KZ_FIND_REQUIRED_CHILD(ChildClass, parent, name) \
    ::KZ::FindRequiredChild<ChildClass> ((parent), (name), __FILE__, __LINE__)
#define KZ_ADD_VIEW_HANDLER(table, function, sender, name) \
    ::KZ::AddViewHandler ((table), (function), (sender), (name), 0, __FILE__, __LINE__)
