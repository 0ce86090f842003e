#pragma once

#include "ControlBase/Control.h"

namespace KZ
{

// The row control of the lists. The list box pushes an item's text, value,
// mark flag, enabled state and separator flag into it; the row only picks
// one of fourteen looks: 0-2 normal, hover and pressed, 3-5 the same marked,
// 6 disabled, 7-13 the same while selected (value at least 0.5), 13 also
// every separator. It never takes the focus and, in a drop-down list, hands
// a pointer capture to the list so that the list follows the pointer across
// rows. Skin classes "Framework.ListBoxItem" and "Framework.OverlayButton".
// Message thread only.
class LListBoxItem : public LControl
{
public:
    static constexpr const char* kClassName = "Framework.ListBoxItem";
    static constexpr const char* kOverlayClassName = "Framework.OverlayButton";

    // One item of a list, kept by the list box whether a row shows it or not.
    struct ListItemState
    {
        RCPtr<LTaggableObject> data;
        double selection = 0.0;
        bool alternate = false;
        bool separator = false;
        bool hidden = false;
        // Names the record while a removal waits for the receivers of its
        // deselection; 0 until then.
        std::uint64_t mark = 0;
    };

    LListBoxItem (const RCPtr<LControl>& parent, const StringT& name);
    ~LListBoxItem() override;

    // The look to show, 0..13.
    virtual int ChooseLookIndex();
    // Selects ChooseLookIndex exclusively and invalidates; 0.
    KZRESULT UpdateLook();
    // A separator shows look 13 and loses its text.
    void SetSeparator (bool separator);
    // Stores the mark flag; the look follows a change.
    void SetMarked (bool marked);
    void SetPassCaptureToParent (bool pass);
    // The vertical placement with its absolute offset replaced by y.
    KZRESULT SetVerticalPosition (int y);

    KZRESULT CaptureMouse (int button, const PointT<double>& point) override;
    void OnValueChanged() override;
    void OnConditionsChanged (const RCPtr<LConditionsParam>& param) override;
    KZRESULT PostInitialize() override;
    // The text itself while it does not fit, else the tool-tip text.
    StringT GetToolTipText() override;

    bool Marked = false;
    bool PassCaptureToParent = false;
    bool IsSeparator = false;
};

} // namespace KZ
