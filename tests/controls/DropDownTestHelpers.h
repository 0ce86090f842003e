// Notification logging for the drop-down controls' tests.
#pragma once

#include "StandardControlsHelpers.h"

#include <string>
#include <vector>

namespace KZTest
{

// Logs "label id" for each subscribed notification, in delivery order; a
// value notification carries its normalised value.
class NotificationLog : public KZ::LNotificationClient
{
public:
    void Watch (KZ::LControl* source, const std::string& label, std::initializer_list<const char*> ids)
    {
        for (const char* id : ids)
            RegisterForNotification (KZ::RCPtr<KZ::LNotificationDistributor> (source), id, 0);
        // Stored as the distributor base, the type the sender arrives in, so the pointers can be
        // compared directly. The pointer is not counted.
        labels.emplace_back (static_cast<KZ::LNotificationDistributor*> (source), label);
    }
    KZ::NotificationHandlerResultCode ReceiveNotification (const KZ::RCPtr<KZ::LNotificationDistributor>& sender,
                                                           const KZ::ConstRCPtr<KZ::LNotification>& notification) override
    {
        std::string entry;
        // There is no break: a source watched twice gets its last label, and an unknown sender
        // gets none.
        for (const auto& [source, label] : labels)
            if (source == sender.Get())
                entry = label + " ";
        entry += notification->GetName().GetCString();
        if (const auto* value = dynamic_cast<const KZ::LValueParam*> (notification->GetPayload().Get()))
            entry += " " + std::to_string (value->normalizedValue).substr (0, 4);
        // Four characters are kept, cut and not rounded: 0.5 gives "0.50" and 0.999 gives "0.99".
        entries.push_back (entry);
        // Holds the payload counted, at the same index as its entry.
        payloads.push_back (notification->GetPayload());
        return 0;
    }
    void Clear()
    {
        // Both lists are emptied together to keep their indices matching; subscriptions and labels
        // stay.
        entries.clear();
        payloads.clear();
    }

    std::vector<std::string> entries;
    std::vector<KZ::RCPtr<KZ::LRefCountedObject>> payloads;

private:
    std::vector<std::pair<KZ::LNotificationDistributor*, std::string>> labels;
};

} // namespace KZTest
