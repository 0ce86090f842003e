// List boxes on a page of standard controls, and a recorder of what they
// announce.
#pragma once

#include "StandardControlsHelpers.h"

#include "ControlBase/StringTable.h"
#include "Utilities/Storage/StringArray.h"
#include "Utilities/Storage/ValueBoxes.h"

#include <string>
#include <vector>

namespace KZTest
{

// A row template as wide as the list's client area, h pixels high.
inline std::string RowTemplate (int h, const std::string& className = "Framework.ListBoxItem",
                                const std::string& inner = "")
{
    return Placed (className, "templateItem", "L14", 0, 0, 0, h, "XSizeToControl=\"Client\" XSizeRel=\"1\"", inner);
}

// A checked row: the template with a 16-pixel check button on its left.
inline std::string CheckedRowTemplate (int h)
{
    return RowTemplate (h, "Framework.CheckedListBoxItem", Placed ("Framework.Button", "checkBox", "L14", 0, 0, 16, h));
}

// "list" at (10, 20), w x h, with rows of rowHeight pixels.
inline std::string ListOf (int w, int h, int rowHeight, const std::string& className = "Framework.ListBox",
                           const std::string& lookList = "LL")
{
    const std::string row = className == "Framework.ListBox" ? RowTemplate (rowHeight) : CheckedRowTemplate (rowHeight);
    return Placed (className, "list", lookList, 10, 20, w, h, "", row);
}

// Logs the named notifications of one distributor: the id, then the
// payload's item index and value where it has them ("NID_ITEM_RIGHT_CLICK 3",
// "NID_ITEM_CHECK_CHANGE 4 1").
class ListRecorder : public KZ::LNotificationClient
{
public:
    ListRecorder (KZ::LNotificationDistributor* source, std::initializer_list<const char*> ids)
    {
        for (const char* id : ids)
            RegisterForNotification (KZ::RCPtr<KZ::LNotificationDistributor> (source), id, 0);
    }
    KZ::NotificationHandlerResultCode ReceiveNotification (const KZ::RCPtr<KZ::LNotificationDistributor>&,
                                                           const KZ::ConstRCPtr<KZ::LNotification>& notification) override
    {
        std::string entry = notification->GetName().GetCString();
        const KZ::LRefCountedObject* payload = notification->GetPayload().Get();
        if (auto holder = dynamic_cast<const KZ::LHolder<int>*> (payload))
            entry += " " + std::to_string (**holder);
        if (auto indexed = dynamic_cast<const KZ::LIndexedDataWithValueParam*> (payload))
            entry += " " + std::to_string (indexed->index) + " " + std::to_string (static_cast<int> (indexed->value));
        if (auto item = dynamic_cast<const KZ::LItemConditionsParam*> (payload))
            entry += " " + std::to_string (item->itemIndex);
        log.push_back (entry);
        return 1;
    }
    std::vector<std::string> log;
};

// The texts of all items, joined by commas.
inline std::string ItemTexts (KZ::LListBox& list)
{
    std::string out;
    for (std::int32_t i = 0; i < list.GetItemCount(); ++i)
        out += (i > 0 ? "," : "") + std::string (list.GetItemText (i).GetCString());
    return out;
}

// The selected item indices, joined by commas.
inline std::string Selected (KZ::LListBox& list)
{
    std::string out;
    const KZ::Array<unsigned int>& all = list.GetSelectedIndices();
    for (std::uint32_t i = 0; i < all.GetCount(); ++i)
        out += (i > 0 ? "," : "") + std::to_string (all.GetAtConst (i));
    return out;
}

inline void AddItems (KZ::LListBox& list, std::initializer_list<const char*> texts)
{
    for (const char* text : texts)
        list.AddItem (KZ::StringT (text));
}

inline void AddNumberedItems (KZ::LListBox& list, int count)
{
    for (int i = 0; i < count; ++i)
        list.AddItem (KZ::StringT (("i" + std::to_string (i)).c_str()));
}

inline KZ::RCPtr<KZ::LStringTable> TableOf (std::initializer_list<std::pair<const char*, const char*>> entries)
{
    KZ::StringMap map;
    for (const auto& [id, text] : entries)
        map[KZ::StringT (id)] = KZ::StringT (text);
    return KZ::RCPtr<KZ::LStringTable> (new KZ::LStringTable (map));
}

} // namespace KZTest
