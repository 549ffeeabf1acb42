/*
 * Implements the out-of-line half of the proxies through which scripts read, write and call model
 * values. A writable proxy holds the same model object twice: the base class's const pointer
 * serves reads, its own pointer serves writes. Each operation checks access and that the target is
 * still attached before touching the model, and becomes a no-op or gives an empty result
 * otherwise. String writes also pass through a memory charge, which can refuse them.
 */
#include "scripting/proxies/value_proxies.h"

#include "scripting/libraries/script_memory.h"

#include <cstring>

namespace Orlo::AppEngineAngelScript {

namespace {

// Passes the other proxy's current function to target; either side detached reports once.
template <class Target, class Other>
void AssignFunction(const CASProxyBase& self, Target* target, const Other& other)
{
    // Comes first so that a call refused access reads neither proxy's target.
    if (!self.IsAccessAllowed())
        return;
    if (target == nullptr || other.GetConstTarget() == nullptr) {
        ReportDeadObject();
        return;
    }
    target->SetValue(other.GetConstTarget()->GetValue());
}

} // namespace

CASCaptureParamProxy::CASCaptureParamProxy(CASProxyTree& tree, DataModel::Objects::ICaptureParam* target)
    : CASConstCaptureParamProxy(tree, target, kParamKind), m_target(target)
{
}

void CASCaptureParamProxy::Invalidate()
{
    // Both pointers must go: the base call clears only the one used for reads, and a write through
    // the other would still reach the detached object.
    CASConstCaptureParamProxy::Invalidate();
    m_target = nullptr;
}

std::string CASConstCaptureStringProxy::GetText() const
{
    if (!Reachable())
        return {};
    const char* text = m_constTarget->GetValue();
    // Building a std::string from a null pointer is undefined, hence the substitution.
    return text ? text : "";
}

CASCaptureStringProxy::CASCaptureStringProxy(CASProxyTree& tree, DataModel::Objects::ICaptureString* target)
    : CASConstCaptureStringProxy(tree, target, kStringKind), m_target(target)
{
}

void CASCaptureStringProxy::Invalidate()
{
    CASConstCaptureStringProxy::Invalidate();
    m_target = nullptr;
}

// Defined here because destroying m_written needs the complete charge type, which the header only
// forward-declares.
CASCaptureStringProxy::~CASCaptureStringProxy() = default;

// Callers must have checked access and m_target. The new charge, terminator included ("abc" takes
// 4), is taken before the old one is replaced, so a refusal leaves both the text and its charge
// untouched.
void CASCaptureStringProxy::Write(const std::string& text)
{
    auto charge = std::make_unique<AngelScriptEngine::CTemporaryScriptCharge>();
    if (!charge->Take(text.size() + 1))
        return;
    m_target->SetValue(text.c_str());
    m_written = std::move(charge);
}

CASCaptureStringProxy& CASCaptureStringProxy::Assign(const std::string& text)
{
    if (Reachable() && m_target != nullptr)
        Write(text);
    return *this;
}

CASCaptureStringProxy& CASCaptureStringProxy::AddAssign(const std::string& text)
{
    const char* current = Reachable() ? m_constTarget->GetValue() : nullptr;
    const size_t headLength = current != nullptr ? std::strlen(current) : 0;
    // The head's copy and the joined text, while the call lasts.
    AngelScriptEngine::CTemporaryScriptCharge copies;
    // With a head of 3 and a text of 2 this takes 2 * (3 + 2 + 1) = 12, covering the head's 4 and
    // the joined 6. The first test keeps that sum and its doubling from wrapping.
    if (text.size() > SIZE_MAX / 4 - headLength || !copies.Take(2 * (headLength + text.size() + 1)))
        return *this;
    const std::string head = GetText();
    if (m_constTarget != nullptr && m_target != nullptr && IsAccessAllowed())
        Write(head + text);
    return *this;
}

CASCaptureCurveProxy::CASCaptureCurveProxy(CASProxyTree& tree, DataModel::Objects::ICaptureCurve* target)
    : CASConstCaptureCurveProxy(tree, target, kCurveKind), m_target(target)
{
}

void CASCaptureCurveProxy::Invalidate()
{
    CASConstCaptureCurveProxy::Invalidate();
    m_target = nullptr;
}

CASCaptureCurveProxy& CASCaptureCurveProxy::Assign(const CASConstCaptureCurveProxy& other)
{
    AssignFunction(*this, m_target, other);
    return *this;
}

CASCaptureSurfaceProxy::CASCaptureSurfaceProxy(CASProxyTree& tree,
                                               DataModel::Objects::ICaptureSurface* target)
    : CASConstCaptureSurfaceProxy(tree, target, kSurfaceKind), m_target(target)
{
}

void CASCaptureSurfaceProxy::Invalidate()
{
    CASConstCaptureSurfaceProxy::Invalidate();
    m_target = nullptr;
}

CASCaptureSurfaceProxy& CASCaptureSurfaceProxy::Assign(const CASConstCaptureSurfaceProxy& other)
{
    AssignFunction(*this, m_target, other);
    return *this;
}

void CASConstActionProxy::Invalidate()
{
    TASConstValueProxy::Invalidate();
    m_action = nullptr;
}

void CASConstActionProxy::Call()
{
    if (Reachable() && m_action != nullptr)
        m_action->Execute();
}

} // namespace Orlo::AppEngineAngelScript
