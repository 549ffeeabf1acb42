// A small VST 2 effect for the hosting tests. Its code is compiled once; each variant's module adds
// test_vst_variant.cpp compiled with TEST_VST_VARIANT, which holds the number and the entry points:
//  1 gain: stereo gain (parameter 0), three parameters with texts, two programs, bypass.
//  2 chunk: the same with its state as a chunk; exports only "main".
//  3 latency: latency 64, cannot bypass.
//  4 midi: echoes MIDI and dumps it receives back to the host.
//  5 shell: a shell of three (IDs 1001..1003).
//  6 editor: has an editor of 400 x 300 that resizes itself from another thread.
// Broken ones: 10 no entry, 11 null effect, 12 bad magic, 13 absurd counts, 14 throwing entry,
// 15 endless shell, 16 bad chunks, 17 throws after opening: a chunk effect with an editor whose
// parameter display and parsing, program names and changes, chunks and editor opening throw, as
// does reading parameter 2.
// In every variant, with ORLO_TEST_VST_THROW holding an opcode's number, that opcode throws (with
// "<opcode>:<value>", only when called with that value; effClose frees the effect first); with
// "processReplacing" when the effect is made, its blocks throw.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <thread>

#include "tests/audio/pluginhost/vst2/test_vst_module.h"

using namespace Orlo::Audio::VSTHost::Vst2;
using Orlo::Test::kTestVstVariant;

namespace {

struct Plugin
{
    AEffect effect{};
    AudioMasterCallback host = nullptr;
    float params[3] = {0.5f, 0.25f, 0.0f};
    int program = 0;
    char programNames[2][32] = {"First", "Second"};
    char chunk[16] = {};
    int shellNext = 0;
    bool bypassed = false;
    bool processThrows = false;
    ERect rect{0, 0, 300, 400};
    std::thread resizer;
    VstEvents* echo = nullptr;
    VstMidiSysexEvent echoEvents[64];
    VstEvents* echoBlock = nullptr;
    char dumps[64][512];
    int calls[16] = {};
    int callCount = 0;
};

Plugin* Of(AEffect* effect)
{
    return static_cast<Plugin*>(effect->object);
}

bool Is(void* ptr, const char* text)
{
    return ptr && std::strcmp(static_cast<const char*>(ptr), text) == 0;
}

bool ThrowsLater(int32_t opcode)
{
    switch (opcode) {
    case effGetParamDisplay:
    case effString2Parameter:
    case effGetProgramNameIndexed:
    case effSetProgram:
    case effGetChunk:
    case effSetChunk:
    case effEditOpen:
        return kTestVstVariant == 17;
    default:
        return false;
    }
}

bool ThrowsOnRequest(int32_t opcode, VstIntPtr value)
{
    const char* asked = std::getenv("ORLO_TEST_VST_THROW");
    if (!asked || *asked < '0' || *asked > '9' || std::atoi(asked) != opcode)
        return false;
    const char* colon = std::strchr(asked, ':');
    return !colon || std::atoll(colon + 1) == value;
}

VstIntPtr Dispatch(AEffect* effect, int32_t opcode, int32_t index, VstIntPtr value, void* ptr, float)
{
    Plugin* p = Of(effect);
    if (ThrowsLater(opcode))
        throw std::runtime_error("later");
    if (opcode != effClose && ThrowsOnRequest(opcode, value))
        throw std::runtime_error("asked to");
    switch (opcode) {
    case effClose:
        if (p->resizer.joinable())
            p->resizer.join();
        delete[] reinterpret_cast<char*>(p->echoBlock);
        delete p;
        if (ThrowsOnRequest(opcode, value))
            throw std::runtime_error("asked to");
        return 0;
    case effGetEffectName:
        std::strcpy(static_cast<char*>(ptr), kTestVstVariant == 5 ? "" : "Test Gain");
        return 1;
    case effGetVendorString:
        std::strcpy(static_cast<char*>(ptr), "Test Vendor");
        return 1;
    case effGetProductString:
        std::strcpy(static_cast<char*>(ptr), "Test Product");
        return 1;
    case effGetPlugCategory:
        return kTestVstVariant == 5 || kTestVstVariant == 15 ? kPlugCategShell : kPlugCategEffect;
    case effShellGetNextPlugin:
        if (kTestVstVariant == 15) {
            std::strcpy(static_cast<char*>(ptr), "Again");
            return 77;
        }
        if (p->shellNext >= 3)
            return 0;
        ++p->shellNext;
        std::snprintf(static_cast<char*>(ptr), 64, "Sub %d", p->shellNext);
        return 1000 + p->shellNext;
    case effGetParamName: {
        // Parameter 1's name is Windows-1252 ("Grün"), parameter 2's fills the buffer unterminated.
        char* out = static_cast<char*>(ptr);
        if (index == 0)
            std::strcpy(out, "Gain");
        else if (index == 1)
            std::strcpy(out, "Gr\xfcn");
        else
            std::memset(out, 'x', 256);
        return 0;
    }
    case effGetParamLabel:
        std::strcpy(static_cast<char*>(ptr), index == 0 ? "dB" : "");
        return 0;
    case effGetParamDisplay:
        if (index == 0)
            std::snprintf(static_cast<char*>(ptr), 16, "%.1f", double(p->params[0]) * 10.0 - 6.0);
        return 0;
    case effString2Parameter:
        if (index == 0 && ptr) {
            p->params[0] = 1.0f;
            return 1;
        }
        return 0;
    case effSetProgram:
        if (value >= 0 && value < 2)
            p->program = int(value);
        return 0;
    case effGetProgram:
        return p->program;
    case effSetProgramName:
        std::strncpy(p->programNames[p->program], static_cast<char*>(ptr), 31);
        return 0;
    case effGetProgramName:
        std::strcpy(static_cast<char*>(ptr), p->programNames[p->program]);
        return 0;
    case effGetProgramNameIndexed:
        if (index < 0 || index >= 2)
            return 0;
        std::strcpy(static_cast<char*>(ptr), p->programNames[index]);
        return 1;
    case effGetChunk:
        if (kTestVstVariant == 16) {
            // A chunk without data, or with a negative size.
            *static_cast<void**>(ptr) = index == 1 ? nullptr : p->chunk;
            return index == 1 ? 8 : -1;
        }
        std::memcpy(p->chunk, p->params, sizeof p->params);
        *static_cast<void**>(ptr) = p->chunk;
        return index == 1 ? 8 : 12;
    case effSetChunk:
        if (value >= 8)
            std::memcpy(p->params, ptr, size_t(value >= 12 ? 12 : 8));
        p->params[2] = index == 1 ? 0.75f : p->params[2];
        return 0;
    case effVendorSpecific:
        if (index == 0x5445)
            return value < 0 ? p->callCount : p->calls[value % 16];
        return 0;
    case effCanDo:
        if (Is(ptr, "bypass"))
            return kTestVstVariant == 3 ? 0 : 1;
        return 0;
    case effSetBypass:
        p->bypassed = value != 0;
        return 1;
    case effSetSpeakerArrangement:
        return 1;
    case effGetTailSize:
        return 1;
    case effProcessEvents:
        if (kTestVstVariant == 4) {
            auto* events = static_cast<VstEvents*>(ptr);
            auto* block = reinterpret_cast<VstEvents*>(p->echoBlock);
            int n = 0;
            for (int i = 0; i < events->numEvents && n < 64; ++i, ++n) {
                std::memcpy(&p->echoEvents[n], events->events[i], size_t(events->events[i]->byteSize));
                if (events->events[i]->type == kVstSysExType) {
                    auto* dump = reinterpret_cast<VstMidiSysexEvent*>(&p->echoEvents[n]);
                    std::memcpy(p->dumps[n], dump->sysexDump,
                                size_t(dump->dumpBytes < 512 ? dump->dumpBytes : 512));
                    dump->sysexDump = p->dumps[n];
                }
                block->events[n] = reinterpret_cast<VstEvent*>(&p->echoEvents[n]);
            }
            block->numEvents = n;
            p->host(effect, audioMasterProcessEvents, 0, 0, block, 0.0f);
        }
        return 1;
    case effEditGetRect:
        *static_cast<ERect**>(ptr) = &p->rect;
        return 1;
    case effEditOpen:
        if (kTestVstVariant == 6) {
            p->host(effect, audioMasterCanDo, 0, 0, const_cast<char*>("sizeWindow"), 0.0f);
            p->rect = ERect{0, 0, 200, 500};
            p->resizer =
                std::thread([effect, p] { p->host(effect, audioMasterSizeWindow, 500, 200, nullptr, 0.0f); });
        }
        return 1;
    case effEditClose:
        if (p->resizer.joinable())
            p->resizer.join();
        return 0;
    default:
        return 0;
    }
}

void SetParameter(AEffect* effect, int32_t index, float value)
{
    if (index >= 0 && index < 3)
        Of(effect)->params[index] = value;
}

float GetParameter(AEffect* effect, int32_t index)
{
    if (kTestVstVariant == 17 && index == 2)
        throw std::logic_error("parameter 2");
    return index >= 0 && index < 3 ? Of(effect)->params[index] : 0.0f;
}

void ProcessReplacing(AEffect* effect, float** inputs, float** outputs, int32_t frames)
{
    Plugin* p = Of(effect);
    if (p->processThrows)
        throw std::runtime_error("block");
    // The calls' lengths, for the tests (read through effVendorSpecific).
    p->calls[p->callCount++ % 16] = frames;
    const float gain = p->bypassed ? 1.0f : p->params[0] * 2.0f;
    for (int c = 0; c < effect->numOutputs; ++c) {
        const float* in = inputs[c < effect->numInputs ? c : 0];
        for (int32_t i = 0; i < frames; ++i)
            outputs[c][i] = in[i] * gain;
    }
}

} // namespace

AEffect* Orlo::Test::CreateTestVst(AudioMasterCallback host)
{
    if (kTestVstVariant == 11)
        return nullptr;
    if (kTestVstVariant == 14)
        throw std::runtime_error("entry");
    auto* p = new Plugin;
    p->host = host;
    const char* asked = std::getenv("ORLO_TEST_VST_THROW");
    p->processThrows = asked && std::strcmp(asked, "processReplacing") == 0;
    AEffect& e = p->effect;
    e.magic = kTestVstVariant == 12 ? 0x12345678 : kEffectMagic;
    e.dispatcher = &Dispatch;
    e.setParameter = &SetParameter;
    e.getParameter = &GetParameter;
    e.processReplacing = &ProcessReplacing;
    e.numPrograms = 2;
    e.numParams = kTestVstVariant == 13 ? 1 << 30 : 3;
    e.numInputs = 2;
    e.numOutputs = 2;
    e.flags =
        effFlagsCanReplacing |
        (kTestVstVariant == 2 || kTestVstVariant == 16 || kTestVstVariant == 17 ? effFlagsProgramChunks : 0) |
        (kTestVstVariant == 6 || kTestVstVariant == 17 ? effFlagsHasEditor : 0);
    e.initialDelay = kTestVstVariant == 3 ? 64 : 0;
    e.object = p;
    e.version = 7;
    // A shell creates the sub-plug-in the host asks for while its entry runs.
    const VstIntPtr current = host(nullptr, audioMasterCurrentId, 0, 0, nullptr, 0.0f);
    e.uniqueID = kTestVstVariant == 5 && current != 0 ? int32_t(current) : 0x54657374 + kTestVstVariant;
    p->echoBlock = reinterpret_cast<VstEvents*>(new char[sizeof(VstEvents) + 64 * sizeof(VstEvent*)]);
    return &e;
}
