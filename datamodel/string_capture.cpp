/*
 * Holds a text and notifies listeners when a write really changes it. The charged variant reserves
 * the bytes first, delegates the write, then trims its charge to what is stored.
 */
#include "datamodel/string_capture.h"

#include <cstring>
#include <utility>

#include "core/text_utilities.h"

namespace Orlo::DataModel::Objects {

CCaptureString::CCaptureString(const char* text)
{
    GetHolder().SetValue(text ? text : "");
}

void CCaptureString::StoreText(const char* text)
{
    GetHolder().StoreValue(text);
}

void CCaptureString::WriteValue(const char* text)
{
    // An equal text ends here without a notification.
    if (CoreUtilities::StringsEqual(GetHolder().GetValue(), text))
        return;
    StoreText(text);
    GetHolder().GetProvider().Notify();
}

CChargedCaptureString::CChargedCaptureString(std::shared_ptr<Core::CMemoryShare> share, const char* what)
{
    m_charge.Open(std::move(share), what);
}

void CChargedCaptureString::WriteValue(const char* text)
{
    // Counts the terminator: "abc" costs 4 bytes, "" costs 1 and null 0.
    auto bytes = [](const char* value) { return value ? uint64_t(std::strlen(value)) + 1 : 0; };
    if (CoreUtilities::StringsEqual(GetValue(), text))
        return;
    // Reserved before storing, so a refusal leaves the old text in place and listeners uncalled.
    if (!m_charge.HoldAtLeast(bytes(text)))
        return;
    CCaptureString::WriteValue(text);
    // What is stored now: a listener may have written another text meanwhile.
    m_charge.HoldAtMost(bytes(GetValue()));
}

char* CCaptureString::GetValueText() const
{
    return CoreUtilities::DuplicateString(GetValue());
}

void CCaptureString::SetValueText(const char* text)
{
    SetValue(text);
}

} // namespace Orlo::DataModel::Objects
