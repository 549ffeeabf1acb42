#include "datamodel/multiple_links.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "datamodel/position_mappers.h"
#include "math/library_functions.h"

namespace Orlo::DataModel {

namespace {

constexpr size_t kNoCause = size_t(-1);

// A refresh put off, with the one whose run put it off (kNoCause: none).
struct SDeferred
{
    IDeferredRefresh* link; // null once forgotten
    size_t cause;
};

thread_local int t_holds = 0;
thread_local std::vector<SDeferred> t_deferred;
thread_local size_t t_refreshing = kNoCause; // the entry whose refresh runs

} // namespace

CLinkRefreshHold::CLinkRefreshHold()
{
    ++t_holds;
}

CLinkRefreshHold::~CLinkRefreshHold()
{
    if (t_holds > 1) {
        --t_holds;
        return;
    }
    // Still held while the refreshes run: what one writes into the ends of others is put off in
    // turn and run later in this loop, so links in layers refresh once each, not once per value
    // the layer before wrote. By index: the list grows meanwhile, and a refresh may delete a
    // link still listed, which Forget then empties.
    for (size_t i = 0; i < t_deferred.size(); ++i) {
        if (IDeferredRefresh* link = t_deferred[i].link) {
            t_refreshing = i;
            link->RefreshDeferred();
        }
    }
    t_refreshing = kNoCause;
    t_deferred.clear();
    --t_holds;
}

bool CLinkRefreshHold::IsHeld()
{
    return t_holds > 0;
}

bool CLinkRefreshHold::Defer(IDeferredRefresh& link)
{
    // A link that the running refresh comes from, through the links between, does not hear
    // what it caused, as a link does not hear its own writes: a loop of links ends.
    for (size_t i = t_refreshing; i != kNoCause; i = t_deferred[i].cause) {
        if (t_deferred[i].link == &link)
            return false;
    }
    t_deferred.push_back({&link, t_refreshing});
    return true;
}

void CLinkRefreshHold::Forget(IDeferredRefresh& link)
{
    for (SDeferred& entry : t_deferred)
        if (entry.link == &link)
            entry.link = nullptr;
}

} // namespace Orlo::DataModel

namespace Orlo::DataModel::Objects {

namespace {

// No value passes no test: a link with no source left must not read as "in order".
template <class Pass> double OrderTest(const std::vector<double>& values, Pass pass)
{
    if (values.empty())
        return 0.0;
    for (size_t i = 1; i < values.size(); ++i) {
        if (!pass(values[i - 1], values[i]))
            return 0.0;
    }
    return 1.0;
}

} // namespace

double MuxMax(const std::vector<double>& values)
{
    if (values.empty())
        return 0.0;
    double result = values[0];
    for (double value : values)
        result = value > result ? value : result;
    return result;
}

double MuxMin(const std::vector<double>& values)
{
    if (values.empty())
        return 0.0;
    double result = values[0];
    for (double value : values)
        result = value < result ? value : result;
    return result;
}

double MuxMean(const std::vector<double>& values)
{
    if (values.empty())
        return 0.0;
    double sum = 0.0;
    for (double value : values)
        sum += value;
    return sum / double(values.size());
}

double MuxNegMax(const std::vector<double>& values)
{
    return -MuxMax(values);
}

double MuxNegMin(const std::vector<double>& values)
{
    return -MuxMin(values);
}

double MuxNegMean(const std::vector<double>& values)
{
    return -MuxMean(values);
}

double MuxIncreasing(const std::vector<double>& values)
{
    return OrderTest(values, [](double a, double b) { return a < b; });
}

double MuxNonDecreasing(const std::vector<double>& values)
{
    return OrderTest(values, [](double a, double b) { return a <= b; });
}

double MuxDecreasing(const std::vector<double>& values)
{
    return OrderTest(values, [](double a, double b) { return a > b; });
}

double MuxNonIncreasing(const std::vector<double>& values)
{
    return OrderTest(values, [](double a, double b) { return a >= b; });
}

double MuxAllEqual(const std::vector<double>& values)
{
    return OrderTest(values, [](double a, double b) { return !(a < b) && !(a > b); });
}

MuxFunction GetMuxFunction(const char* name)
{
    static const struct
    {
        const char* name;
        MuxFunction function;
    } kNames[] = {
        {"max", &MuxMax},      {"min", &MuxMin},          {"mean", &MuxMean},    {"-max", &MuxNegMax},
        {"-min", &MuxNegMin},  {"-mean", &MuxNegMean},    {"<", &MuxIncreasing}, {"<=", &MuxNonDecreasing},
        {">", &MuxDecreasing}, {">=", &MuxNonIncreasing}, {"=", &MuxAllEqual},
    };
    if (name) {
        for (const auto& entry : kNames) {
            if (std::strcmp(entry.name, name) == 0)
                return entry.function;
        }
    }
    return &MuxMean;
}

CMultipleCaptureParamLink::CMultipleCaptureParamLink()
{
    const Math::IFunction* forward = nullptr;
    GetResponseCurveFunctions(kResponseCurveLinear, &forward, nullptr);
    m_function.Set(forward, 0);
}

CMultipleCaptureParamLink::~CMultipleCaptureParamLink() = default;

void CMultipleCaptureParamLink::SetFunction(const Math::IFunction* function, bool owned)
{
    m_function.Set(function ? function : &Math::GetIdentityFunction(), function && owned ? 1 : 0);
    if (!GetTriggerOnModify())
        Update(nullptr);
}

void CMultipleCaptureParamLink::SetResponseCurve(int kind)
{
    const Math::IFunction* forward = nullptr;
    GetResponseCurveFunctions(kind, &forward, nullptr);
    m_function.Set(forward, 0);
    Refresh();
}

void CMultipleCaptureParamLink::SetMuxFunction(MuxFunction mux)
{
    m_mux = mux;
    Refresh();
}

void CMultipleCaptureParamLink::SetNormalized(bool normalized)
{
    if (normalized == m_normalized)
        return;
    m_normalized = normalized;
    Refresh();
}

void CMultipleCaptureParamLink::SetReverse(bool reverse)
{
    if (reverse == m_reverse)
        return;
    m_reverse = reverse;
    Refresh();
    m_reverseChangedEvent.Notify();
}

void CMultipleCaptureParamLink::Refresh()
{
    if (IsEnabled() && !GetTriggerOnModify())
        Update(nullptr);
}

double CMultipleCaptureParamLink::ComputeMuxedValue(bool apply) const
{
    std::vector<double> values;
    values.reserve(GetItems().size());
    for (const auto& item : GetItems()) {
        const double value = item->object->GetValue();
        values.push_back(m_normalized ? item->object->GetInfo().GetPositionMapper()->ValueToPosition(value)
                                      : value);
    }
    double v = m_mux(values);
    if (apply)
        v = m_function->Evaluate(v);
    if (m_normalized)
        v = std::max(std::min(v, 1.0), 0.0);
    return apply && m_reverse ? 1.0 - v : v;
}

bool CMultipleCaptureParamLink::IsTriggered(IConstCaptureParam* source) const
{
    double x = 0.0;
    if (source) {
        x = source->GetValue();
        if (m_normalized)
            x = source->GetInfo().GetPositionMapper()->ValueToPosition(x);
    } else {
        if (GetItems().empty())
            return false;
        x = ComputeMuxedValue(false);
    }
    if (m_triggerMinEnabled && (x < m_triggerMin || std::isnan(x)))
        return false;
    if (m_triggerMaxEnabled && x > m_triggerMax)
        return false;
    return true;
}

void CMultipleCaptureParamLink::Update(IConstCaptureParam* source)
{
    if (GetItems().empty() || !m_mux || !IsTriggered(source))
        return;
    // Charged as the values it reads and writes, with the turn's other copies.
    const uint64_t work = uint64_t(GetItems().size() + GetTargets().size()) * sizeof(double);
    if (GetMemoryShare() && !GetMemoryShare()->TakeTurnWork(work, GetShareName()))
        return;
    const double v = ComputeMuxedValue(true);
    const bool bounded = m_triggerMinEnabled || m_triggerMaxEnabled;
    ForEachTarget([&](const CTarget& entry) {
        ICaptureParam* target = entry.object;
        bool write = !IsSame(target, source);
        if (!source && bounded) {
            for (const auto& item : GetItems()) {
                if (IsSame(target, item->object)) {
                    // A group member whose own value lies in the trigger range keeps it.
                    write = !IsTriggered(item->object);
                    break;
                }
            }
        }
        if (write)
            target->SetValue(m_normalized ? target->GetInfo().GetPositionMapper()->PositionToValue(v) : v);
    });
}

CMultipleCaptureCurveLink::CMultipleCaptureCurveLink()
    : m_operation(std::make_unique<Math::CFunctionsSum>(0, 1))
{
}

CMultipleCaptureCurveLink::~CMultipleCaptureCurveLink() = default;

void CMultipleCaptureCurveLink::SetOperation(const Math::TNFunctionsAggregate<Math::IFunction>& operation)
{
    m_operation.reset(operation.CloneAggregate()); // deep and owning
    m_operation->SetCount(0);
    if (IsEnabled() && !GetTriggerOnModify())
        Update(nullptr);
}

void CMultipleCaptureCurveLink::Update(IConstCaptureCurve* source)
{
    const auto& items = GetItems();
    const uint64_t combined =
        CountSourceBytes([](IConstCaptureCurve* curve) { return Core::CountStoredBytes(curve->GetValue()); });
    uint64_t written = 0;
    for (const CTarget& entry : GetTargets())
        written += !IsSame(entry.object, source) && !IsSource(entry.object) ? 1 : 0;
    Core::CMemoryCharge charge;
    if (!TakeCopy(charge, combined, combined * (written + 1)))
        return;
    // The targets' earlier copies are replaced by these.
    if (m_written.GetShare() != GetMemoryShare())
        m_written.Open(GetMemoryShare(), GetShareName());
    if (!m_written.HoldAtLeast(combined * written))
        return;
    m_written.HoldAtMost(combined * written);
    m_operation->SetCount(int(items.size()));
    for (size_t i = 0; i < items.size(); ++i)
        m_operation->SetFunction(int(i), items[i]->object->GetValue().Clone());
    ForEachTarget([&](const CTarget& entry) {
        if (!IsSame(entry.object, source) && !IsSource(entry.object))
            entry.object->SetValue(*m_operation);
    });
    m_operation->SetCount(0);
}

void CMultipleCaptureStringLink::SetSeparator(const char* separator)
{
    const char* text = separator ? separator : "";
    if (m_separator == text)
        return;
    m_separator = text;
    if (IsEnabled() && !GetTriggerOnModify())
        Update(nullptr);
}

void CMultipleCaptureStringLink::Update(IConstCaptureString*)
{
    // Measured in 64 bits before anything is copied, each source once: one long source named
    // many times joins to more than a string holds.
    const auto& items = GetItems();
    uint64_t length = CountSourceBytes([](IConstCaptureString* string) {
        const char* value = string->GetValue();
        return uint64_t(value ? std::strlen(value) : 0);
    });
    if (!items.empty())
        length += uint64_t(items.size() - 1) * uint64_t(m_separator.GetLength());
    Core::CMemoryCharge charge; // local: a target's listener may delete the link
    if (!TakeCopy(charge, length, length) || length > uint64_t(Core::CCharString::kMaxLength))
        return;
    Core::CCharString text("");
    text.Reserve(int(length));
    for (size_t i = 0; i < items.size(); ++i) {
        const char* value = items[i]->object->GetValue();
        text.Append(value ? value : "");
        if (i + 1 < items.size())
            text.Append(m_separator);
    }
    ForEachTarget([&](const CTarget& entry) { entry.object->SetValue(text.GetString()); });
}

} // namespace Orlo::DataModel::Objects
