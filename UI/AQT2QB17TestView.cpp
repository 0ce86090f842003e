/*
 * Ties the audio quality page to its engine: CreateTestEngine hands LQB17TestEngine's factory
 * result over as a plain LTestEngine.
 */
#include "AQT2QB17TestView.h"

namespace KZ
{
namespace AQT2
{

LQB17TestView::LQB17TestView (const RCPtr<LControl>& parent, const StringT& name) : LTestView (parent, name) {}

LQB17TestView::~LQB17TestView() = default;

RCPtr<LTestEngine> LQB17TestView::CreateTestEngine() { return RCPtr<LTestEngine> (LQB17TestEngine::Create().Get()); }

} // namespace AQT2
} // namespace KZ
