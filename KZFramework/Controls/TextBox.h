#pragma once

#include "Controls/ScrollView.h"

#include <cstdint>

namespace KZ
{

// What a validation passes to its listeners: they may replace the text or
// refuse it by clearing valid.
class LTextValidationParams : public virtual LRefCountedObject
{
public:
    explicit LTextValidationParams (const StringT& current) : text (current), enteredText (current) {}
    StringT text;
    StringT enteredText;
    bool valid = true;
};

// One-line text entry: a blinking caret, a selection made with keys or the
// pointer, cut/copy/paste/delete through the application clipboard, a
// character filter, a maximum length, a cue text and validation before the
// focus leaves. Positions are byte indices into the UTF-8 text and always
// lie on character boundaries. Skin class "Framework.TextBox". Message
// thread only.
class LTextBox : public LScrollView
{
public:
    static constexpr const char* kClassName = "Framework.TextBox";

    LTextBox (const RCPtr<LControl>& parent, const StringT& name);
    ~LTextBox() override;

    // 0 changed, 1 already equal.
    virtual KZRESULT ChangeText (const StringT& text, bool resetCaret);

    KZRESULT SetText (const StringT& text) override { return ChangeText (text, true); }
    bool CanReleaseFocus (bool) override;
    KZRESULT SetFocus (bool forward) override;
    int SupportsEdit (int) override { return 1; }
    int CanPerformEdit (int code) override;
    KZRESULT PerformEdit (int code) override;
    int QueryCommandEnabled (const RCPtr<LMenuDescriptor>& menu, int itemIndex, const StringT& command,
                             MenuItemState& state) override;
    KZRESULT SetScrollOffset (const PointT<double>& offset) override;
    void OnConditionsChanged (const RCPtr<LConditionsParam>& param) override;
    KZRESULT OnAttachedToWindow() override;
    KZRESULT ApplyDescriptor (const RCPtr<LControlDescriptor>& descriptor) override;
    void OnLeftButtonDown (const RCPtr<LMouseButtonParam>& param) override;
    void OnMouseMoved (const RCPtr<LPointWithModifiersParam>& param) override;
    void OnLeftClicked (const RCPtr<LMouseButtonParam>& param) override;
    KZRESULT ProcessKey (const RCPtr<LKeyParam>& key) override;
    void ProcessIdle() override;
    KZRESULT RenderContent (const RCPtr<LRenderer>& renderer) override;
    KZRESULT Initialize() override;
    StringT GetToolTipText() override;

    // Selection and caret.
    KZRESULT SetSelection (int first, int last);
    void ClearSelection() { SetSelection (-1, -1); }
    void SetSelectionRange (int start, int count, int anchor);
    // 0x80000003 outside 0..length; 1 unchanged, else 0.
    KZRESULT SetCaretPosition (int position, bool force);
    void ExtendSelectionTo (int position);
    int GetPreviousWordStart() const;
    int GetNextWordStart() const;
    // First and last selected index; last = start + length - 1.
    void GetSelection (int& first, int& last) const;

    // Editing.
    KZRESULT InsertCharacter (int character);
    KZRESULT DeleteRange (int position, int count);
    KZRESULT DeleteSelection();
    KZRESULT ReplaceSelection (const StringT& text);
    void SetMaxLength (int length);
    int GetMaxLength() const { return mMaxLength; }

    RCPtr<LTextValidationParams> ValidateText();

    // Axis 0 horizontal; the box has no vertical scrolling.
    void SetAutoScroll (int axis, bool on);
    void SetKeepsVerticalKeys (bool keep) { mKeepsVerticalKeys = keep; }
    bool IsModified() const { return mModified; }
    void SetModified (bool modified) { mModified = modified; }
    const StringT& GetCueText() const { return mCueText; }
    KZRESULT SetCueText (const StringT& cue);

    int GetCaretPosition() const { return mCaretPosition; }
    int GetSelectionAnchor() const { return mSelectionAnchor; }
    int GetSelectionLength() const { return mSelectionLength; }
    bool IsCaretShown() const { return mCaretShown; }
    const RectT<float>& GetCaretRect() const { return mCaretRect; }

    // Owners set these directly.
    StringT characterFilter;
    bool filterAllows = true;

private:
    void UpdateLooks();
    void ComputeCaretRect();
    void ScrollCaretIntoView();
    RectT<double> GetTextRect() const;
    // How far the text scrolls horizontally: 0 when it fits.
    double GetMaxScrollX() const;
    double MeasureWidth (int bytes) const;
    int HitTest (PointT<double> point) const;
    int PreviousBoundary (int position) const;
    int NextBoundary (int position) const;
    // The text with count bytes at position replaced by insert.
    StringT Spliced (int position, int count, const StringT& insert) const;
    void BuildContextMenu();

    StringT mCueText;
    int mCaretPosition = 0;
    int mSelectionStart = 0;
    int mSelectionLength = 0;
    int mSelectionAnchor = 0;
    int mMaxLength = 0;
    bool mAutoScrollX = false;
    bool mKeepsVerticalKeys = false;
    bool mModified = false;
    RectT<float> mCaretRect;
    bool mScrollUpdateRunning = false;
    bool mCaretShown = true;
    double mNextBlinkTime = 0.0;
    bool mIdleHeld = false;
};

} // namespace KZ
