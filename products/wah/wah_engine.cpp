#include "products/wah/wah_engine.h"

#include <algorithm>
#include <bit>
#include <climits>
#include <cmath>
#include <limits>
#include <numbers>

#include <emmintrin.h>

#include "products/wah/wah_math.h"

namespace Orlo::Audio::DSP::Filters {

const double kSyncCyclesPerQuarterNote[kWahSyncRateCount + 1] = {
    24, 16,   12,      32.0 / 3, 8,     6,       16.0 / 3, 4,       3,     8.0 / 3,  2,      1.5,   4.0 / 3,
    1,  0.75, 2.0 / 3, 0.5,      0.375, 1.0 / 3, 0.25,     1.0 / 6, 0.125, 1.0 / 12, 0.0625, 0.0625};

namespace {

constexpr double kPi = std::numbers::pi;
// Doubles below this are flushed to 0 (biased exponent 0 or 1, every subnormal included).
constexpr double kTiny = 0x1p-1021;
// Highest angular frequency of the filter. At and above pi the peaking section's poles leave
// the unit circle (a 22 kHz setting at 32 kHz would), so settings are held just below Nyquist.
constexpr double kMaxOmega = kPi * 0.999;
// Largest magnitude of the filter's state a chunk may end with. From a full-scale input the
// section's state stays below some thousands (+20 dB in, +40 dB peak); at this level a sweep has
// pumped the resonance up, and a few more chunks would overflow the output floats.
constexpr double kStateLimit = 1e6;

inline double Flush(double x)
{
    return std::fabs(x) < kTiny ? 0.0 : x;
}

// One sample through the section; the state keeps the output before the filter gain.
inline double Step(CWahChannelState& st, double x, double b0, double b1, double b2, double f1, double f2)
{
    const double y = Flush(b0 * x + b1 * st.x1 + b2 * st.x2 + f1 * st.y1 + f2 * st.y2);
    st.x2 = st.x1;
    st.y2 = st.y1;
    st.x1 = x;
    st.y1 = y;
    return y;
}

double Wave1(double x)
{
    return -std::sin((2 * x - 1) * kPi + kPi / 2);
}

double Wave2(double x)
{
    const double t = 2 * x - 1;
    return -std::sin(t * t * t * t * kPi + kPi / 2);
}

double ReadLFO(const Algorithm::CLFO& lfo, double position)
{
    const float* table = lfo.GetTable();
    const int mask = lfo.GetMask();
    // A host's transport can carry the phase past int's range, or to infinity (a tempo near 0, a
    // position of 1e306): wrapped into one cycle first, since converting it to int is undefined.
    if (!(std::fabs(position) < double(INT_MAX)))
        position = std::isfinite(position) ? std::fmod(position, double(std::max(mask + 1, 1))) : 0.0;
    const int j = static_cast<int>(position);
    const float f = static_cast<float>(position - j);
    const float a = table[j & mask];
    const float b = table[(j + 1) & mask];
    return a + (b - a) * f;
}

} // namespace

void CWahFilterStage::SetPosition(double p)
{
    gain = gainLo * std::pow(gainHi / gainLo, p);
    const double peak = peakLo * std::pow(peakHi / peakLo, p);
    const double halfBw = halfBwLo * std::pow(halfBwHi / halfBwLo, p);
    const double omega = freqLo * std::pow(freqHi / freqLo, p);
    ComputeCoefficients(omega, halfBw, peak);
}

void CWahFilterStage::ComputeCoefficients(double w, double h, double peak)
{
    const double a = std::sin(w) * h;
    const double c = 1 / (1 + a / peak);
    const double cw = std::cos(w);
    b0 = (1 + a * peak) * c;
    b1 = -2 * cw * c;
    b2 = (1 - a * peak) * c;
    f1 = 2 * cw * c;
    f2 = -(1 - a / peak) * c;
}

CDualLFO::CDualLFO() : m_lfo1(kWahTableSize), m_lfo2(kWahTableSize)
{
    CopyTables();
}

void CDualLFO::FillTables()
{
    m_lfo1.SetWaveform(&Wave1);
    m_lfo2.SetWaveform(&Wave2);
    CopyTables();
}

void CDualLFO::CopyTables()
{
    const auto copy = [](const Algorithm::CLFO& lfo, std::array<float, kWahTableSize + kWahWaveGuard>& to) {
        const int mask = lfo.GetMask();
        for (int i = 0; i < static_cast<int>(to.size()); ++i)
            to[i] = lfo.GetTableSize() > 0 ? lfo.GetTable()[i & mask] : 0.0f;
    };
    copy(m_lfo1, m_extended1);
    copy(m_lfo2, m_extended2);
}

float CDualLFO::Tick(double x)
{
    const double p1 = m_lfo1.m_phase + m_lfo1.m_offset + m_lfo1.m_increment * x;
    m_lfo1.m_phase += m_lfo1.m_increment;
    const double p2 = m_lfo2.m_phase + m_lfo2.m_offset + m_lfo2.m_increment * x;
    m_lfo2.m_phase += m_lfo2.m_increment;
    const float v1 = static_cast<float>(ReadLFO(m_lfo1, p1));
    const float v2 = static_cast<float>(ReadLFO(m_lfo2, p2));
    return (1.0f - std::fabs(m_mix)) * v1 - m_mix * v2;
}

float CDualLFO::ValueAt(double t) const
{
    const float v1 = static_cast<float>(ReadLFO(m_lfo1, m_lfo1.m_increment * t + m_lfo1.m_offset));
    const float v2 = static_cast<float>(ReadLFO(m_lfo2, m_lfo2.m_increment * t + m_lfo2.m_offset));
    return (1.0f - std::fabs(m_mix)) * v1 - m_mix * v2;
}

void CDualLFO::ResetPhases()
{
    m_lfo1.ResetPhase(0);
    m_lfo2.ResetPhase(0);
}

void CDualLFO::Advance(int count)
{
    // As CLFO::Advance, whose fmod leaves a phase inside the table as it is: only a phase that
    // left it needs the call.
    for (Algorithm::CLFO* lfo : {&m_lfo1, &m_lfo2}) {
        const double size = lfo->GetTableSize();
        if (size == 0)
            continue;
        const double phase = count * lfo->m_increment + lfo->m_phase;
        lfo->m_phase = std::fabs(phase) < size ? phase : std::fmod(phase, size);
    }
}

void CDualLFO::WrapPhases()
{
    // fmod leaves a phase inside the table as it is; only a phase that left it needs the call.
    const double size = m_lfo1.GetTableSize();
    if (std::fabs(m_lfo1.m_phase) >= size)
        m_lfo1.WrapPhase();
    if (std::fabs(m_lfo2.m_phase) >= m_lfo2.GetTableSize())
        m_lfo2.WrapPhase();
}

bool CTempoSync::Update(double fs, double timeInCycle, const ITransportInfo* transport,
                        double cyclesPerQuarterNote)
{
    if (!transport)
        return false;
    const bool changed = Follow(fs, timeInCycle, *transport, cyclesPerQuarterNote);
    // A tempo so slow, or a position so far, that a cycle or the host's time passes the largest
    // double overflows the offsets: NaN would stay in them, and silence the wah, for good.
    if (!std::isfinite(targetOffset) || !std::isfinite(appliedOffset)) {
        targetOffset = 0;
        appliedOffset = 0;
    }
    return changed;
}

bool CTempoSync::Follow(double fs, double timeInCycle, const ITransportInfo& transport,
                        double cyclesPerQuarterNote)
{
    const double tempo = transport.GetTempo();
    double q = tempo / 60;
    const int denominator = transport.GetTimeSignatureDenominator();
    if (denominator > 0)
        q = q * 4 / denominator;
    const bool changed = q != quarterNotesPerSecond;
    if (changed && q != 0)
        appliedOffset = appliedOffset * quarterNotesPerSecond / q;
    quarterNotesPerSecond = q;
    const double frequency = q * cyclesPerQuarterNote;
    if (frequency == 0)
        return changed;
    const double cycle = fs / frequency;
    if (changed)
        appliedOffset = std::fmod(appliedOffset, cycle);
    if (transport.IsPlaying() && frequency > 0) {
        // The host's position as the time that really elapsed: quarter notes at the host's own
        // tempo. Scaling it by the rate's 4 / denominator would make it run faster or slower than
        // the oscillator, and the target would drift and jump every block.
        const double hostSamples = transport.GetPositionInQuarterNotes() * fs * 60 / tempo;
        const double hostTime = std::fmod(hostSamples, cycle);
        const double own =
            timeInCycle >= 0 && timeInCycle < cycle ? timeInCycle : std::fmod(timeInCycle, cycle);
        double lag = hostTime - own;
        if (std::fabs(lag - targetOffset) > cycle / 2)
            lag = lag > targetOffset ? lag - cycle : lag + cycle;
        targetOffset = lag;
    }
    return changed;
}

CWahEngine::CWahEngine(int channels)
    : m_states(static_cast<size_t>(std::max(channels, 0))), m_frame(m_states.size(), 0.0),
      m_inputCursors(m_states.size()), m_outputCursors(m_states.size()),
      m_chunk(m_states.size() * kChunk, 0.0)
{
}

CWahEngine::CWahEngine(const CWahEngine& other)
    : m_sampleRate(other.m_sampleRate), m_invSampleRate(other.m_invSampleRate), m_autoMode(other.m_autoMode),
      m_oscillatorMode(other.m_oscillatorMode), m_settingsChanged(other.m_settingsChanged),
      m_stage(other.m_stage), m_states(other.m_states), m_frame(other.m_frame),
      m_inputCursors(other.m_inputCursors), m_outputCursors(other.m_outputCursors),
      m_updateMask(other.m_updateMask), m_chunk(other.m_chunk)
{
}

void CWahEngine::Initialize(double sampleRate, int inputs, int outputs)
{
    inputs = std::max(inputs, 0);
    outputs = std::max(outputs, 0);
    m_sampleRate = sampleRate;
    m_invSampleRate = sampleRate != 0 ? 1 / sampleRate : 0;
    m_frame.assign(static_cast<size_t>(std::max(inputs, outputs)), 0.0);
    m_inputCursors.assign(static_cast<size_t>(inputs), Cursor());
    m_outputCursors.assign(static_cast<size_t>(outputs), Cursor());
    m_states.resize(static_cast<size_t>(std::min(inputs, outputs)));
    m_states.shrink_to_fit();
    m_chunk.assign(m_frame.size() * kChunk, 0.0);
    m_lfo.FillTables();
    m_sync.smoothing = sampleRate != 0 ? 1 - std::pow(10.0, -50 / sampleRate) : 0;
    for (int i = 0; i <= kChunk; ++i)
        m_glide[i] = std::pow(1 - m_sync.smoothing, i);
    m_steadyValid = false;
    m_sweepValid = false;
    m_readValuesValid = false;
    m_ringValid = false;
    m_endsRingValid = false;
}

void CWahEngine::Reset()
{
    for (CWahChannelState& state : m_states)
        state = CWahChannelState();
    m_level = 0;
    m_holdCounter = 0;
    m_lfo.ResetPhases();
    m_sync.targetOffset = 0;
    m_sync.appliedOffset = 0;
}

void CWahEngine::SkipSamples(int count)
{
    if (count > 0)
        for (CWahChannelState& state : m_states)
            state = CWahChannelState();
    m_lfo.Advance(count);
    m_lfo.WrapPhases();
}

void CWahEngine::ReadParamSet(const double* values, int set, Mask mask)
{
    ParamSet& s = m_sets[set];
    const double fs = m_sampleRate;
    // 10^(v / 20) is exactly 1 for 0: a still increment or a 0 dB setting needs no power.
    const auto decibels = [](double v) { return v == 0 ? 1.0 : std::pow(10.0, v / 20); };
    for (Mask m = mask; m != 0; m &= m - 1) {
        const int i = std::countr_zero(m);
        const double v = values[i];
        switch (i) {
        case kWahInGain:
        case kWahOutGain:
        case kWahLoGain:
        case kWahHiGain:
            s[i] = decibels(v);
            break;
        case kWahLoPeak:
        case kWahHiPeak:
            s[i] = v == 0 ? 1.0 : std::pow(10.0, v * 0.5 / 20);
            break;
        case kWahPosition:
        case kWahSwing:
            s[i] = v * 0.01;
            break;
        case kWahDepth:
            s[i] = v * 0.02;
            break;
        case kWahSensitivity:
            s[i] = v * 0.05;
            break;
        case kWahAttack:
        case kWahRelease:
            s[i] = v * fs * 0.001;
            break;
        case kWahLoFreq:
        case kWahHiFreq:
            s[i] = v * 2 * kPi / fs;
            break;
        case kWahLoBW:
        case kWahHiBW:
            s[i] = v * 0.5;
            break;
        case kWahPhase:
            s[i] = v * -0.01;
            break;
        default: // the modes, the rates and the sync switch
            s[i] = v;
            break;
        }
    }
}

void CWahEngine::ReadIncrements(const double* values, int set)
{
    ParamSet& s = m_sets[set];
    Mask moving = 0;
    for (int i = 0; i < kWahParamCount; ++i) {
        // What ReadParamSet makes of 0: a factor of 1 for the gains, 0 for the rest.
        s[i] = 0;
        if (values[i] != 0)
            moving |= Mask(1) << i;
    }
    if (set == 1)
        m_unresolvedFactors = 0;
    for (int i : {kWahInGain, kWahOutGain, kWahLoGain, kWahLoPeak, kWahHiGain, kWahHiPeak}) {
        s[i] = 1;
        const Mask bit = Mask(1) << i;
        if (!(moving & bit) || set != 1)
            continue;
        moving &= ~bit;
        if (values[i] != m_decibelIncrements[i]) {
            // ln 10^(v / 20) (v / 40 for a peak) is the increment itself times a constant: the
            // chunked ramps need no more. The factor waits for the per-frame loop, which needs
            // it as the plain loop computes it.
            m_decibelIncrements[i] = values[i];
            const bool peak = i == kWahLoPeak || i == kWahHiPeak;
            m_factorLogs[i] = values[i] * (peak ? std::numbers::ln10 / 40 : std::numbers::ln10 / 20);
            m_pendingFactors |= bit;
            m_keptChunkRatios &= ~bit;
        }
        if (m_pendingFactors & bit) {
            // Not 1, so every test of a moving gain sees it move; never multiplied in.
            s[i] = std::numeric_limits<double>::quiet_NaN();
            m_unresolvedFactors |= bit;
        } else {
            s[i] = m_incrementFactors[i];
        }
    }
    ReadParamSet(values, set, moving);
}

void CWahEngine::ResolveFactors()
{
    if (m_unresolvedFactors == 0)
        return;
    ReadParamSet(m_decibelIncrements.data(), 1, m_unresolvedFactors);
    for (Mask m = m_unresolvedFactors; m != 0; m &= m - 1) {
        const int i = std::countr_zero(m);
        m_incrementFactors[i] = m_sets[1][i];
    }
    m_pendingFactors &= ~m_unresolvedFactors;
    m_unresolvedFactors = 0;
}

void CWahEngine::AddParamIncrements(int set)
{
    ParamSet& s = m_sets[set];
    const ParamSet& d = m_sets[set + 1];
    for (int i : {kWahInGain, kWahOutGain, kWahLoGain, kWahLoPeak, kWahHiGain, kWahHiPeak})
        s[i] *= d[i];
    for (int i : {kWahPosition, kWahLoFreq, kWahLoBW, kWahHiFreq, kWahHiBW, kWahRate, kWahSyncRate, kWahSwing,
                  kWahPhase})
        s[i] += d[i];
}

void CWahEngine::OnInputParamsChanged(const Containers::IConstValueVector<double>& values)
{
    if (values.GetCount() < kWahParamCount)
        return;
    ParamSet copy;
    for (int i = 0; i < kWahParamCount; ++i)
        copy[i] = values.GetAt(i);
    OnInputParamsChanged(copy.data());
}

void CWahEngine::OnInputParamsChanged(const double* values)
{
    if (m_sampleRate == 0)
        return;
    // Only the settings that changed, or that a ramp moved, are converted again.
    Mask changed = m_readValuesValid ? m_rampedSettings : kAllSettings;
    for (int i = 0; i < kWahParamCount; ++i) {
        const double v = values[i];
        if (v != m_readValues[i])
            changed |= Mask(1) << i;
        m_readValues[i] = v;
    }
    m_readValuesValid = true;
    m_rampedSettings = 0;
    if (changed == 0)
        return;
    ReadParamSet(values, 0, changed);
    m_hasParams = true;
    m_autoMode = m_sets[0][kWahAutoMode] > 0.5;
    m_oscillatorMode = m_sets[0][kWahAutoType] > 0.5;
    UpdateFilterSettings(changed);
}

void CWahEngine::ApplyValues(const IConstFilterProperties& values)
{
    if (!values.HasChanges(kKindParams))
        return;
    const std::span<const double> array = values.GetParamsArray();
    if (array.size() >= std::size_t(kWahParamCount))
        OnInputParamsChanged(array.data());
    else
        OnInputParamsChanged(values.GetParamsValues());
}

void CWahEngine::UpdateFilterSettings(Mask changed)
{
    // The settings' bits made at compile time: this runs after every block that moved a setting.
    const auto any = [changed](Mask settings) { return (changed & settings) != 0; };
    constexpr auto bits = [](std::initializer_list<int> settings) {
        Mask m = 0;
        for (int i : settings)
            m |= Mask(1) << i;
        return m;
    };
    constexpr Mask filterSettings =
        bits({kWahLoGain, kWahHiGain, kWahLoPeak, kWahHiPeak, kWahLoFreq, kWahHiFreq, kWahLoBW, kWahHiBW});
    constexpr Mask oscillatorSettings =
        bits({kWahAutoMode, kWahAutoType, kWahRate, kWahSyncRate, kWahSwing, kWahSync, kWahPhase});
    constexpr Mask decibels = bits({kWahLoGain, kWahHiGain, kWahLoPeak, kWahHiPeak});
    constexpr Mask envelopeTimes = bits({kWahAttack, kWahRelease});
    const ParamSet& s = m_sets[0];
    m_settingsChanged = true;
    m_steadyValid = false;
    m_ringValid = false;
    if (any(filterSettings)) {
        m_sweepValid = false;
        m_endsRingValid = false;
        m_stage.gainLo = s[kWahLoGain];
        m_stage.gainHi = s[kWahHiGain];
        m_stage.peakLo = s[kWahLoPeak];
        m_stage.peakHi = s[kWahHiPeak];
        m_stage.freqLo = std::min(s[kWahLoFreq], kMaxOmega);
        m_stage.freqHi = std::min(s[kWahHiFreq], kMaxOmega);
        m_stage.halfBwLo = s[kWahLoBW];
        m_stage.halfBwHi = s[kWahHiBW];
        m_stageFromReads = m_readValuesValid && (m_rampedSettings & decibels) == 0;
    }
    if (any(Mask(1) << kWahSensitivity))
        m_envelopeScaleValid = false;
    if (any(envelopeTimes))
        ComputeEnvelopeCoefficients(s[kWahAttack], 0, s[kWahRelease]);
    const bool oscillatorMoved = any(oscillatorSettings);
    if (m_oscillatorMode && oscillatorMoved)
        UpdateOscillators();
}

void CWahEngine::ComputeEnvelopeCoefficients(double attack, int hold, double release)
{
    m_holdLength = hold;
    m_releaseLength = release < double(INT_MAX) ? static_cast<int>(release) : INT_MAX;
    m_releaseCoeff = release != 0 ? std::exp(-std::numbers::ln10 / release) : 0;
    m_attackCoeff = attack != 0 ? std::exp(-std::numbers::ln10 / attack) : 0;
}

void CWahEngine::UpdateOscillators()
{
    const ParamSet& s = m_sets[0];
    constexpr double n = kWahTableSize;
    double frequency = s[kWahRate];
    if (s[kWahSync] > 0.5) {
        const double index = std::clamp(s[kWahSyncRate], 0.0, double(kWahSyncRateCount - 1));
        const int j = static_cast<int>(index);
        const double t = index - j;
        const double cycles = kSyncCyclesPerQuarterNote[j] +
                              (kSyncCyclesPerQuarterNote[j + 1] - kSyncCyclesPerQuarterNote[j]) * t;
        frequency = cycles * m_sync.quarterNotesPerSecond;
    }
    const double phase = s[kWahSync] * s[kWahPhase];
    if (m_sampleRate != 0) {
        m_lfo.m_lfo1.m_offset = n * phase;
        m_lfo.m_lfo1.m_increment = n * frequency / m_sampleRate;
    }
    const double phase2 = s[kWahSwing] > 0 ? phase + 0.5 : phase;
    if (m_sampleRate != 0) {
        m_lfo.m_lfo2.m_offset = n * phase2;
        m_lfo.m_lfo2.m_increment = n * frequency / m_sampleRate;
    }
    const float mix = static_cast<float>(s[kWahSwing]);
    m_lfo.m_mix = std::fabs(mix) < 0x1p-126f ? 0.0f : mix;
}

double CWahEngine::RunModulation(double detector)
{
    const ParamSet& s = m_sets[0];
    if (m_oscillatorMode) {
        const double v = m_lfo.Tick(m_sync.appliedOffset * s[kWahSync]);
        m_sync.appliedOffset =
            Flush((m_sync.targetOffset - m_sync.appliedOffset) * m_sync.smoothing + m_sync.appliedOffset);
        return (v + 1) * s[kWahDepth] * 0.25;
    }
    StepEnvelope(std::fabs(detector));
    const double c = 1 + s[kWahSensitivity] * s[kWahSensitivity];
    return s[kWahDepth] * std::log(1 + c * m_level) / std::log(1 + c);
}

double CWahEngine::StepEnvelope(double e)
{
    if (e > m_level) {
        m_holdCounter = 0;
        m_level = (m_level - e) * m_attackCoeff + e;
    } else if (m_holdCounter < m_holdLength) {
        ++m_holdCounter;
    } else {
        m_level = (m_level - e) * m_releaseCoeff + e;
    }
    m_level = Flush(m_level);
    return m_level;
}

double CWahEngine::ApplyPositionLaw(double u) const
{
    const double p0 = m_sets[0][kWahPosition];
    u = std::max(std::min(u, 1.0), -1.0);
    if (m_sets[0][kWahDepth] > 0)
        return p0 + (1 - p0) * u;
    return p0 * (1 + u);
}

double CWahEngine::GetModulationNow() const
{
    const ParamSet& s = m_sets[0];
    if (m_oscillatorMode) {
        const double v = m_lfo.ValueAt(m_lfo.m_lfo1.GetTimeInCycle(0) + m_sync.appliedOffset * s[kWahSync]);
        return (v + 1) * s[kWahDepth] * 0.25;
    }
    const double c = 1 + s[kWahSensitivity] * s[kWahSensitivity];
    return s[kWahDepth] * std::log(1 + c * m_level) / std::log(1 + c);
}

double CWahEngine::GetCurrentPosition() const
{
    if (!m_hasParams)
        return 0;
    if (!m_autoMode)
        return m_sets[0][kWahPosition];
    return ApplyPositionLaw(GetModulationNow());
}

namespace {

// Samples until the slowest pole of a section with feedback f1, f2 has decayed by 120 dB; INT_MAX
// when it never does.
int64_t RingLength(double f1, double f2)
{
    const double discriminant = f1 * f1 + 4 * f2;
    double radius;
    if (discriminant < 0) {
        radius = std::sqrt(-f2);
    } else {
        const double root = std::sqrt(discriminant);
        radius = std::max(std::fabs(f1 + root), std::fabs(f1 - root)) / 2;
    }
    if (!(radius < 1))
        return INT_MAX;
    if (!(radius > 0))
        return 0;
    const double ring = std::ceil(-6 * std::numbers::ln10 / std::log(radius));
    return ring < double(INT_MAX) ? static_cast<int64_t>(ring) : INT_MAX;
}

// The ring of the section at angular frequency w, half bandwidth h and peak: only the feedback
// coefficients, as ComputeCoefficients forms them.
int64_t RingLength(double w, double h, double peak)
{
    const double a = std::sin(w) * h;
    const double c = 1 / (1 + a / peak);
    return RingLength(2 * std::cos(w) * c, -(1 - a / peak) * c);
}

// A ring never shorter than RingLength(w, h, peak) for complex poles (h < peak, 0 < w < pi), at
// most 14 samples longer: the radius is sqrt((1 - x) / (1 + x)) with x = sin(w) h / peak, so the
// ring is 6 ln10 / atanh x, and atanh x >= x, with 1 / x - 1 / atanh x below 1. One sine where
// the exact length takes a cosine, a square root and a logarithm besides.
int64_t ComplexRingBound(double w, double h, double peak)
{
    const double ring = std::ceil(6 * std::numbers::ln10 / (std::sin(w) * h / peak));
    return ring < double(INT_MAX) ? static_cast<int64_t>(ring) : INT_MAX;
}

} // namespace

int CWahEngine::ComputeTailSize() const
{
    int64_t tail = 0;
    if (m_autoMode)
        tail = int64_t(m_holdLength) + 3 * int64_t(m_releaseLength);
    if (!m_hasParams)
        return static_cast<int>(std::min<int64_t>(tail, INT_MAX));
    // The filter's own ring as well: without it a silent input would cut a high, narrow
    // resonance off at once. The pedal may stand anywhere between the ends in automatic mode.
    if (!m_ringValid) {
        const CWahFilterStage& st = m_stage;
        if (!m_endsRingValid) {
            // With the half bandwidth below the peak at both ends the poles are complex all along
            // the sweep, their radius falls as x = sin(w) h / peak grows, and ln x is concave in
            // the position (w, h and peak geometric in it, 0 < w < pi): no position rings longer
            // than the ends.
            m_endsBound =
                st.halfBwLo < st.peakLo && st.halfBwHi < st.peakHi && st.freqLo > 0 && st.freqHi > 0;
            // Hosts ask after every block whose settings moved: the bound is cheap.
            m_endsRing = m_endsBound ? std::max(ComplexRingBound(st.freqLo, st.halfBwLo, st.peakLo),
                                                ComplexRingBound(st.freqHi, st.halfBwHi, st.peakHi))
                                     : std::max(RingLength(st.freqLo, st.halfBwLo, st.peakLo),
                                                RingLength(st.freqHi, st.halfBwHi, st.peakHi));
            m_endsRingValid = true;
        }
        m_ring = m_endsRing;
        if (!m_endsBound) {
            CWahFilterStage stage = m_stage;
            stage.SetPosition(m_sets[0][kWahPosition]);
            m_ring = std::max(m_ring, RingLength(stage.f1, stage.f2));
        }
    }
    tail = std::max(tail, m_ring);
    m_tail = static_cast<int>(std::min<int64_t>(tail, INT_MAX));
    m_ringValid = true;
    return m_tail;
}

bool CWahEngine::PrepareStreams(const IConstAudioStreams* inputs, IAudioStreams* outputs, int sampleCount,
                                const IConstFilterPropertiesVariations* variations)
{
    const int inputCount = static_cast<int>(m_inputCursors.size());
    const int outputCount = static_cast<int>(m_outputCursors.size());
    if (inputCount > 0 && (!inputs || inputs->GetCount() < inputCount))
        return false;
    if (outputCount > 0 && (!outputs || outputs->GetCount() < outputCount))
        return false;
    // A stream shorter than the block (or without samples) would be read or written past its end.
    const auto covers = [sampleCount](const IAudioStream& stream, int stride) {
        return stride == 0 || stream.GetSize() >= sampleCount;
    };
    for (int c = 0; c < inputCount; ++c) {
        const IAudioStream* stream = inputs->GetAt(c);
        if (!stream)
            return false;
        const int stride = stream->GetStride();
        const float* samples = covers(*stream, stride) ? stream->GetReadBuffer() : nullptr;
        if (!samples)
            return false;
        m_inputCursors[c] = {samples, nullptr, stride};
    }
    for (int c = 0; c < outputCount; ++c) {
        const IAudioStream* stream = outputs->GetAt(c);
        if (!stream || !covers(*stream, stream->GetStride()))
            return false;
    }
    m_rampSets = 0;
    if (variations) {
        ApplyValues(variations->GetStartProperties());
        const std::span<const double> increments = variations->GetParamsIncrements();
        if (increments.size() >= std::size_t(kWahParamCount)) {
            ReadIncrements(increments.data(), 1);
            m_rampSets = 1;
        } else {
            const auto& vectors = variations->GetVariations(kKindParams);
            // Sets 1 and 2 hold the increments; further vectors have no set and are ignored.
            const int count = std::min(vectors.GetCount(), 2);
            for (int i = 0; i < count; ++i) {
                const Containers::IConstValueVector<double>* vector = vectors.GetAt(i);
                if (!vector || vector->GetCount() < kWahParamCount)
                    break;
                ParamSet copy;
                for (int k = 0; k < kWahParamCount; ++k)
                    copy[k] = vector->GetAt(k);
                ReadIncrements(copy.data(), i + 1);
                m_rampSets = i + 1;
            }
        }
    }
    for (int c = 0; c < outputCount; ++c) {
        IAudioStream* stream = outputs->GetAt(c);
        float* samples = stream->GetWriteBuffer();
        if (!samples)
            return false;
        m_outputCursors[c] = {nullptr, samples, stream->GetStride()};
    }
    return true;
}

void CWahEngine::ProcessBlock(const IConstAudioStreams* inputs, IAudioStreams* outputs, int sampleCount,
                              const IConstFilterPropertiesVariations* variations,
                              const ITransportInfo* transport)
{
    if (!PrepareStreams(inputs, outputs, sampleCount, variations))
        return;
    // Followed in every mode: switched to the LFO, the oscillator starts at the host's tempo and
    // glides to a target near the one it followed.
    if (transport) {
        const double time = m_lfo.m_lfo1.GetTimeInCycle(0);
        const double index = std::clamp(m_sets[0][kWahSyncRate] + 0.5, 0.0, double(kWahSyncRateCount - 1));
        if (m_sync.Update(m_sampleRate, time, transport, kSyncCyclesPerQuarterNote[static_cast<int>(index)]))
            UpdateFilterSettings();
    }
    if (sampleCount > 0 && m_hasParams) {
        m_positionStep = 0;
        if (m_rampSets == 1 && IsPositionRampOnly())
            m_positionStep = m_sets[1][kWahPosition];
        m_rampedSettings |= GetRampedSettings();
        if (m_rampSets > 0 && m_positionStep == 0) {
            if (CanRampInChunks())
                ProcessRampedChunks(sampleCount);
            else
                ProcessRampedSamples(sampleCount);
        } else {
            ProcessSteadySamples(sampleCount);
        }
    } else if (sampleCount > 0) {
        // No parameters yet: the filter stage as constructed.
        ProcessRampedSamples(sampleCount);
    }
    if (variations)
        ApplyValues(variations->GetEndProperties());
    m_lfo.WrapPhases();
    ClearNonFiniteState();
}

void CWahEngine::ClearNonFiniteState()
{
    // A sum is not finite when one of its terms is not (inf - inf gives NaN).
    for (CWahChannelState& state : m_states)
        if (!std::isfinite(state.x1 + state.x2 + state.y1 + state.y2))
            state = {};
    if (!std::isfinite(m_level)) {
        m_level = 0;
        m_holdCounter = 0;
        m_steadyValid = false;
    }
}

namespace {

// A channel's state is sound while |y1| + |y2| stays within the limit; NaN fails the comparison,
// and an infinite input leaves the outputs non-finite too.
inline bool IsSound(const CWahChannelState& st)
{
    return std::fabs(st.y1) + std::fabs(st.y2) <= kStateLimit;
}

} // namespace

inline void CWahEngine::SilenceUnsoundChannels(int start, int count)
{
    // One sum for all channels: sound channels add up to no more than the limit each.
    double sum = 0;
    for (const CWahChannelState& st : m_states)
        sum += std::fabs(st.y1) + std::fabs(st.y2);
    if (sum <= kStateLimit) [[likely]]
        return;
    SilenceUnsoundChannelsNow(start, count);
}

void CWahEngine::SilenceUnsoundChannelsNow(int start, int count)
{
    const size_t outputs = m_outputCursors.size();
    for (size_t c = 0; c < m_states.size(); ++c) {
        CWahChannelState& st = m_states[c];
        if (IsSound(st))
            continue;
        st = {};
        if (c >= outputs)
            continue;
        const Cursor& out = m_outputCursors[c];
        if (out.stride == 0) {
            out.write[0] = 0;
            continue;
        }
        for (int i = start; i < start + count; ++i)
            out.write[static_cast<int64_t>(i) * out.stride] = 0;
    }
}

CWahEngine::Mask CWahEngine::GetRampedSettings() const
{
    Mask moved = 0;
    for (int set = 1; set <= m_rampSets; ++set) {
        const ParamSet& d = m_sets[set];
        for (int i : {kWahInGain, kWahOutGain, kWahLoGain, kWahLoPeak, kWahHiGain, kWahHiPeak})
            if (d[i] != 1)
                moved |= Mask(1) << i;
        for (int i : {kWahPosition, kWahLoFreq, kWahLoBW, kWahHiFreq, kWahHiBW, kWahRate, kWahSyncRate,
                      kWahSwing, kWahPhase})
            if (d[i] != 0)
                moved |= Mask(1) << i;
    }
    return moved;
}

bool CWahEngine::IsPositionRampOnly() const
{
    // A pedal, MIDI controller or host automation moving the position alone; the other ramps
    // change the sweep itself and take the per-frame loop.
    if (m_autoMode)
        return false;
    const ParamSet& d = m_sets[1];
    for (int i : {kWahInGain, kWahOutGain, kWahLoGain, kWahLoPeak, kWahHiGain, kWahHiPeak})
        if (d[i] != 1)
            return false;
    for (int i : {kWahLoFreq, kWahLoBW, kWahHiFreq, kWahHiBW, kWahRate, kWahSyncRate, kWahSwing, kWahPhase})
        if (d[i] != 0)
            return false;
    return d[kWahPosition] != 0;
}

bool CWahEngine::CanRampInChunks() const
{
    if (m_rampSets != 1)
        return false;
    if (!m_autoMode || !m_oscillatorMode)
        return true;
    // The oscillator's own settings moving change its increment and phase frame by frame.
    const ParamSet& d = m_sets[1];
    return d[kWahRate] == 0 && d[kWahSyncRate] == 0 && d[kWahSwing] == 0 && d[kWahPhase] == 0;
}

void CWahEngine::ProcessFrame(double* frame)
{
    const ParamSet& s = m_sets[0];
    const int count = static_cast<int>(m_states.size());
    double sum = 0;
    for (int c = 0; c < count; ++c) {
        frame[c] *= s[kWahInGain];
        sum += frame[c];
    }
    double position = s[kWahPosition];
    if (m_autoMode && m_hasParams) {
        // Without a processed channel there is nothing to detect.
        const double detector = count > 0 ? sum / count : 0;
        position = ApplyPositionLaw(RunModulation(detector));
    }
    if (m_hasParams)
        m_stage.SetPosition(position);
    for (int c = 0; c < count; ++c) {
        const CWahFilterStage& st = m_stage;
        frame[c] = st.gain * Step(m_states[c], frame[c], st.b0, st.b1, st.b2, st.f1, st.f2);
    }
    for (int c = 0; c < count; ++c)
        frame[c] *= s[kWahOutGain];
}

void CWahEngine::ProcessRampedSamples(int sampleCount)
{
    const int inputCount = static_cast<int>(m_inputCursors.size());
    const int outputCount = static_cast<int>(m_outputCursors.size());
    double* frame = m_frame.data();
    const Mask ramped = m_hasParams ? GetRampedSettings() : kAllSettings;
    if (m_rampSets > 0)
        ResolveFactors();
    for (int s = 0; s < sampleCount; ++s) {
        for (int c = 0; c < inputCount; ++c)
            frame[c] = m_inputCursors[c].read[static_cast<int64_t>(s) * m_inputCursors[c].stride];
        for (int c = inputCount; c < outputCount; ++c)
            frame[c] = 0;
        ProcessFrame(frame);
        for (int c = 0; c < outputCount; ++c)
            m_outputCursors[c].write[static_cast<int64_t>(s) * m_outputCursors[c].stride] =
                ToOutputSample(frame[c]);
        if ((s + 1) % kChunk == 0 || s + 1 == sampleCount) {
            const int chunkStart = s / kChunk * kChunk;
            SilenceUnsoundChannels(chunkStart, s + 1 - chunkStart);
        }
        if (m_rampSets > 0) {
            for (int k = m_rampSets - 1; k >= 0; --k)
                AddParamIncrements(k);
            if ((s & m_updateMask) == 0)
                UpdateFilterSettings(ramped);
        }
    }
}

void CWahEngine::ReadFrames(int start, int count, const double* gains)
{
    const int inputCount = static_cast<int>(m_inputCursors.size());
    const int outputCount = static_cast<int>(m_outputCursors.size());
    const int processed = static_cast<int>(m_states.size());
    const double inGain = m_sets[0][kWahInGain];
    for (int c = 0; c < inputCount; ++c) {
        double* out = m_chunk.data() + static_cast<size_t>(c) * kChunk;
        const int stride = m_inputCursors[c].stride;
        const float* in = m_inputCursors[c].read + static_cast<int64_t>(start) * stride;
        // Processed channels take the input gain here, unprocessed ones are only carried.
        const double gain = c < processed ? inGain : 1.0;
        if (gains && c < processed) {
            if (stride == 1) {
                ReadSamples(in, gains, out, count);
                continue;
            }
            for (int i = 0; i < count; ++i)
                out[i] = in[static_cast<int64_t>(i) * stride] * gains[i];
            continue;
        }
        if (stride == 1) {
            ReadSamples(in, gain, out, count);
            continue;
        }
        for (int i = 0; i < count; ++i)
            out[i] = in[static_cast<int64_t>(i) * stride] * gain;
    }
    for (int c = inputCount; c < outputCount; ++c)
        std::fill_n(m_chunk.data() + static_cast<size_t>(c) * kChunk, count, 0.0);
}

void CWahEngine::WriteFrames(int start, int count)
{
    const int outputCount = static_cast<int>(m_outputCursors.size());
    for (int c = 0; c < outputCount; ++c) {
        const double* in = m_chunk.data() + static_cast<size_t>(c) * kChunk;
        const int stride = m_outputCursors[c].stride;
        float* out = m_outputCursors[c].write + static_cast<int64_t>(start) * stride;
        // A constant output stream keeps the last value written, like the plain loop.
        if (stride == 1) {
            WriteSamples(in, out, count);
            continue;
        }
        for (int i = 0; i < count; ++i)
            out[static_cast<int64_t>(i) * stride] = ToOutputSample(in[i]);
    }
}

void CWahEngine::FlushStates()
{
    for (CWahChannelState& st : m_states) {
        st.x1 = Flush(st.x1);
        st.x2 = Flush(st.x2);
        st.y1 = Flush(st.y1);
        st.y2 = Flush(st.y2);
    }
}

namespace {

// The section's recursion over a chunk of one or two channels, with the coefficients of frame i
// from get(i, b) (b0, b1, b2, f1, f2, filter gain). The state lives in locals so that the two
// recursions run side by side in registers. It is flushed once per chunk instead of once per
// sample: off the recursion's critical path, and a value below 2^-1021 changes no output a float
// can show.
struct CSectionState
{
    double x1, x2, y1, y2;

    [[gnu::always_inline]] double Step(const double* b, double x)
    {
        const double y = b[0] * x + b[1] * x1 + b[2] * x2 + b[3] * y1 + b[4] * y2;
        x2 = x1;
        y2 = y1;
        x1 = x;
        y1 = y;
        return y;
    }
};

// Two channels through one section, one in each lane: the same IEEE operations as two scalar
// recursions, in half the instructions.
typedef double V2 __attribute__((vector_size(16)));

struct CStereoState
{
    V2 x1, x2, y1, y2;

    CStereoState(const CWahChannelState& a, const CWahChannelState& b)
        : x1{a.x1, b.x1}, x2{a.x2, b.x2}, y1{a.y1, b.y1}, y2{a.y2, b.y2}
    {
    }
    void Store(CWahChannelState& a, CWahChannelState& b) const
    {
        a = {x1[0], x2[0], y1[0], y2[0]};
        b = {x1[1], x2[1], y1[1], y2[1]};
    }
    [[gnu::always_inline]] V2 Step(double b0, double b1, double b2, double f1, double f2, V2 x)
    {
        return Shift(x,
                     V2{b0, b0} * x + V2{b1, b1} * x1 + V2{b2, b2} * x2 + V2{f1, f1} * y1 + V2{f2, f2} * y2);
    }
    // The same sum grouped so that the previous output enters last: one multiply and one add on
    // the recursion's critical path. Differs from Step only in rounding; for blocks whose
    // coefficients come from the vector functions, which round differently anyway.
    [[gnu::always_inline]] V2 StepRegrouped(double b0, double b1, double b2, double f1, double f2, V2 x)
    {
        return Shift(x, ((V2{b0, b0} * x + V2{b1, b1} * x1) + (V2{b2, b2} * x2 + V2{f2, f2} * y2)) +
                            V2{f1, f1} * y1);
    }
    [[gnu::always_inline]] V2 Shift(V2 x, V2 y)
    {
        x2 = x1;
        y2 = y1;
        x1 = x;
        y1 = y;
        return y;
    }
};

// ToOutputSample for both lanes at once, in full registers so that the constants stay in memory
// operands (8-byte vectors took two registers and two moves from general registers a frame in
// the manual loop). The magnitude doubled, bits + bits, drops the sign; moved to the bottom of
// the signed range, the magnitudes written as 0 are those past one bound: one add, one compare.
[[gnu::always_inline]] inline __m128 ToOutputs(V2 x)
{
    constexpr uint32_t least = uint32_t{kWahOutputLeastBits} << 1;
    constexpr uint32_t span = (uint32_t{kWahOutputAboveBits} - uint32_t{kWahOutputLeastBits}) << 1;
    const __m128i bits = _mm_castps_si128(_mm_cvtpd_ps(x));
    const __m128i shifted =
        _mm_add_epi32(_mm_add_epi32(bits, bits), _mm_set1_epi32(static_cast<int32_t>(0x80000000u - least)));
    const __m128i dropped =
        _mm_cmpgt_epi32(shifted, _mm_set1_epi32(static_cast<int32_t>((span - 1) ^ 0x80000000u)));
    return _mm_castsi128_ps(_mm_andnot_si128(dropped, bits));
}

template <int N, bool Regrouped, class Coefficients>
[[gnu::always_inline]] inline void FilterChunk(CWahChannelState* states, double* const* x, int n,
                                               double outGain, Coefficients get)
{
    if constexpr (N == 2) {
        CStereoState st(states[0], states[1]);
        double* xa = x[0];
        double* xb = x[1];
        for (int i = 0; i < n; ++i) {
            double c[6];
            get(i, c);
            const V2 y = Regrouped ? st.StepRegrouped(c[0], c[1], c[2], c[3], c[4], V2{xa[i], xb[i]})
                                   : st.Step(c[0], c[1], c[2], c[3], c[4], V2{xa[i], xb[i]});
            const V2 out = V2{c[5], c[5]} * y * V2{outGain, outGain};
            xa[i] = out[0];
            xb[i] = out[1];
        }
        st.Store(states[0], states[1]);
    } else {
        CSectionState a{states[0].x1, states[0].x2, states[0].y1, states[0].y2};
        double* xa = x[0];
        for (int i = 0; i < n; ++i) {
            double c[6];
            get(i, c);
            xa[i] = c[5] * a.Step(c, xa[i]) * outGain;
        }
        states[0] = {a.x1, a.x2, a.y1, a.y2};
    }
}

template <bool Regrouped, class Coefficients>
void FilterChannels(std::vector<CWahChannelState>& states, double* chunk, int chunkSize, int n,
                    double outGain, Coefficients get)
{
    const int count = static_cast<int>(states.size());
    int c = 0;
    // Two channels at a time: their recursions are independent and run side by side.
    for (; c + 2 <= count; c += 2) {
        double* x[2] = {chunk + static_cast<size_t>(c) * chunkSize,
                        chunk + static_cast<size_t>(c + 1) * chunkSize};
        FilterChunk<2, Regrouped>(states.data() + c, x, n, outGain, get);
    }
    if (c < count) {
        double* x[1] = {chunk + static_cast<size_t>(c) * chunkSize};
        FilterChunk<1, Regrouped>(states.data() + c, x, n, outGain, get);
    }
}

} // namespace

void CWahEngine::ProcessSteadySamples(int sampleCount)
{
    const ParamSet& s = m_sets[0];
    const double outGain = s[kWahOutGain];
    const double rampStep = m_positionStep;
    const double rampStart = s[kWahPosition];
    // Swept frame by frame: the automatic modes and the pedal's ramp.
    const bool swept = m_autoMode || rampStep != 0;
    if (!swept) {
        // The pedal stands still: one set of coefficients for the whole block.
        const double position = s[kWahPosition];
        if (!m_steadyValid || position != m_steadyPosition) {
            m_stage.SetPosition(position);
            m_steadyPosition = position;
            m_steadyValid = true;
        }
    }
    if (!swept && m_states.size() == 2 && m_inputCursors.size() == 2 && m_outputCursors.size() == 2) {
        ProcessManualStereo(sampleCount);
        return;
    }
    for (int start = 0; start < sampleCount; start += kChunk) {
        const int n = std::min(kChunk, sampleCount - start);
        ReadFrames(start, n);
        if (!swept) {
            const CWahFilterStage& st = m_stage;
            const double b[6] = {st.b0, st.b1, st.b2, st.f1, st.f2, st.gain};
            FilterChannels<false>(m_states, m_chunk.data(), kChunk, n, outGain,
                                  [&b](int, double* out) { std::copy_n(b, 6, out); });
        } else {
            // The pedal's path does not depend on the filter's output: modulation first, then the
            // coefficients of the whole chunk, then the recursion.
            const bool stereoEnvelope =
                m_autoMode && !m_oscillatorMode && m_holdLength == 0 && m_states.size() == 2;
            // Two channels take a linear run of positions in the filter's own loop.
            const bool stereoRun = rampStep != 0 && m_states.size() == 2;
            if (rampStep != 0 && !stereoRun) {
                // Frame i of the block stands at the start plus i steps.
                for (int i = 0; i < n; ++i)
                    m_positions[i] = rampStart + static_cast<double>(start + i) * rampStep;
            } else if (rampStep == 0 && !stereoEnvelope) {
                ModulateChunk(n, s[kWahPosition]);
            }
            const CWahSweep& sweep = GetSweep();
            double last[6];
            if (m_states.size() == 2) {
                CWahChannelState& l = m_states[0];
                CWahChannelState& r = m_states[1];
                CWahStereoSection section = {{l.x1, r.x1}, {l.x2, r.x2}, {l.y1, r.y1}, {l.y2, r.y2}};
                if (stereoEnvelope) {
                    const double sensitivity = s[kWahSensitivity];
                    FilterStereoEnvelope(sweep, {m_attackCoeff, m_releaseCoeff}, m_level, s[kWahDepth],
                                         1 + sensitivity * sensitivity, GetEnvelopeScale(), s[kWahPosition],
                                         m_positions.data(), n, outGain, m_chunk.data(),
                                         m_chunk.data() + kChunk, section, last);
                    // The follower's flush waits for the end of the chunk (a level below 2^-1021
                    // moves no pedal).
                    m_level = Flush(m_level);
                } else if (stereoRun) {
                    SweepRunAndFilterStereo(sweep, rampStart + static_cast<double>(start) * rampStep, rampStep, n,
                                            outGain, m_chunk.data(), m_chunk.data() + kChunk, section, last);
                } else {
                    SweepAndFilterStereo(sweep, m_positions.data(), n, outGain, m_chunk.data(),
                                         m_chunk.data() + kChunk, section, last);
                }
                l = {section.x1[0], section.x2[0], section.y1[0], section.y2[0]};
                r = {section.x1[1], section.x2[1], section.y1[1], section.y2[1]};
            } else {
                ComputeSweptCoefficients(sweep, m_positions.data(), n, m_b0.data(), m_b1.data(), m_b2.data(),
                                         m_f1.data(), m_f2.data(), m_gain.data());
                FilterColumns(n, outGain, nullptr, last);
            }
            KeepCoefficients(last);
        }
        FlushStates();
        WriteFrames(start, n);
        SilenceUnsoundChannels(start, n);
    }
    if (rampStep != 0)
        m_sets[0][kWahPosition] = rampStart + static_cast<double>(sampleCount) * rampStep;
}

void CWahEngine::KeepCoefficients(const double* last)
{
    m_stage.b0 = last[0];
    m_stage.b1 = last[1];
    m_stage.b2 = last[2];
    m_stage.f1 = last[3];
    m_stage.f2 = last[4];
    m_stage.gain = last[5];
    m_steadyValid = false;
}

void CWahEngine::FilterColumns(int n, double outGain, const double* outGains, double* last)
{
    const auto column = [this](int i, double* out) {
        out[0] = m_b0[i];
        out[1] = m_b1[i];
        out[2] = m_b2[i];
        out[3] = m_f1[i];
        out[4] = m_f2[i];
        out[5] = m_gain[i];
    };
    if (outGains) {
        FilterChannels<true>(m_states, m_chunk.data(), kChunk, n, 1.0,
                             [&column, outGains](int i, double* out) {
                                 column(i, out);
                                 out[5] *= outGains[i];
                             });
    } else {
        FilterChannels<true>(m_states, m_chunk.data(), kChunk, n, outGain, column);
    }
    column(n - 1, last);
}

namespace {

// out[i] = start ratio^i for i < n, eight frames at a time from the ratio's first eight powers: a
// chain of n / 8 products instead of n, equal to the frame-by-frame chain but for rounding (some
// units in the last place). Returns start ratio^n; out may be null. A ratio of 1 leaves start as it
// is.
double GeometricRun(double start, double ratio, double* out, int n)
{
    double powers[8];
    powers[0] = 1;
    for (int k = 1; k < 8; ++k)
        powers[k] = powers[k - 1] * ratio;
    const double eighth = powers[7] * ratio;
    double base = start;
    int i = 0;
    for (; i + 8 <= n; i += 8) {
        if (out) {
            for (int k = 0; k < 8; ++k)
                out[i + k] = base * powers[k];
        }
        base *= eighth;
    }
    for (int k = 0; out && i + k < n; ++k)
        out[i + k] = base * powers[k];
    return base * powers[n - i];
}

// out[i] = start + i step for i < n; returns start + n step.
double LinearRun(double start, double step, double* out, int n)
{
    for (int i = 0; i < n; ++i)
        out[i] = start + static_cast<double>(i) * step;
    return start + static_cast<double>(n) * step;
}

} // namespace

void CWahEngine::RampChunk(int start, int n, const CWahSweep& sweep, CWahSweepEnds& ends)
{
    ParamSet& s = m_sets[0];
    const ParamSet& d = m_sets[1];
    // Frame i takes the values after i increments, in closed form rather than accumulated one
    // frame at a time: the same but for rounding, and free of a chain per setting. A still
    // setting's increment (1 or 0) leaves its value as it is. Pairs of ends that stand keep the
    // sweep's constants.
    const auto moving = [&d](int lo, int hi, double still) { return d[lo] != still || d[hi] != still; };
    // The gains' and peaks' ends: ln(hi / lo) of frame i of the block is the block start's plus
    // i ln(hi ratio / lo ratio).
    // A gain's factor is kept with its logarithm; a still gain's factor is 1.
    const auto logOf = [&](int i) { return d[i] != 1 ? m_factorLogs[i] : 0.0; };
    const auto geometric = [&](int lo, int hi, double logRatio) {
        const double step = logOf(hi) - logOf(lo);
        return CWahGeometricEnds{moving(lo, hi, 1.0), s[lo], logOf(lo),
                                 logRatio + static_cast<double>(start) * step, step};
    };
    const auto linear = [&](int lo, int hi, double limit) {
        return CWahLinearEnds{moving(lo, hi, 0.0), s[lo], d[lo], s[hi], d[hi], limit};
    };
    ends.gain = geometric(kWahLoGain, kWahHiGain, sweep.gainLogRatio);
    ends.peak = geometric(kWahLoPeak, kWahHiPeak, sweep.peakLogRatio);
    ends.halfBw = linear(kWahLoBW, kWahHiBW, std::numeric_limits<double>::infinity());
    ends.freq = linear(kWahLoFreq, kWahHiFreq, kMaxOmega);

    const ParamSet& r = m_chunkRatios;
    s[kWahInGain] = GeometricRun(s[kWahInGain], r[kWahInGain], m_inGains.data(), n);
    s[kWahOutGain] = GeometricRun(s[kWahOutGain], r[kWahOutGain], m_outGains.data(), n);
    s[kWahPosition] = LinearRun(s[kWahPosition], d[kWahPosition], m_positions.data(), n);
    for (int i : {kWahLoGain, kWahHiGain, kWahLoPeak, kWahHiPeak})
        s[i] = GeometricRun(s[i], r[i], nullptr, n);
    // The oscillator's settings move too; manual mode does not hear them.
    for (int i : {kWahLoBW, kWahHiBW, kWahLoFreq, kWahHiFreq, kWahRate, kWahSyncRate, kWahSwing, kWahPhase})
        s[i] += static_cast<double>(n) * d[i];
}

void CWahEngine::ProcessRampedChunks(int sampleCount)
{
    // Each gain's factor per frame: the kept one, else e^(its logarithm), the same but for
    // rounding and cheaper than the power (the chunks differ from the plain loop's accumulation
    // by that much anyway).
    for (int i : {kWahInGain, kWahOutGain, kWahLoGain, kWahLoPeak, kWahHiGain, kWahHiPeak}) {
        const double d = m_sets[1][i];
        const Mask bit = Mask(1) << i;
        if (!std::isnan(d)) {
            // The exact factor, or 1 for a gain that stands in this block.
            m_chunkRatios[i] = d;
            m_keptChunkRatios &= ~bit;
        } else if (!(m_keptChunkRatios & bit)) {
            m_chunkRatios[i] = std::exp(m_factorLogs[i]);
            m_keptChunkRatios |= bit;
        }
    }
    // The pairs of linear ends that move (RampChunk's test): their logarithms come frame by frame.
    const ParamSet& d = m_sets[1];
    const Mask rampedEnds = (d[kWahLoBW] != 0 || d[kWahHiBW] != 0 ? kBandwidths : 0) |
                            (d[kWahLoFreq] != 0 || d[kWahHiFreq] != 0 ? kFrequencies : 0);
    for (int start = 0; start < sampleCount; start += kChunk) {
        const int n = std::min(kChunk, sampleCount - start);
        CWahSweepEnds ends{};
        // The sweep's constants are the block start's, which hold for the settings that stand.
        const CWahSweep& sweep = GetSweep(rampedEnds);
        RampChunk(start, n, sweep, ends);
        ReadFrames(start, n, m_inGains.data());
        if (m_autoMode)
            ModulateRampedChunk(n);
        double last[6];
        if (m_states.size() == 2) {
            // The coefficients of frames further on are computed beside the recursion.
            CWahChannelState& l = m_states[0];
            CWahChannelState& r = m_states[1];
            CWahStereoSection section = {{l.x1, r.x1}, {l.x2, r.x2}, {l.y1, r.y1}, {l.y2, r.y2}};
            RampAndFilterStereo(sweep, ends, m_positions.data(), m_outGains.data(), n, m_chunk.data(),
                                m_chunk.data() + kChunk, section, last);
            l = {section.x1[0], section.x2[0], section.y1[0], section.y2[0]};
            r = {section.x1[1], section.x2[1], section.y1[1], section.y2[1]};
        } else {
            ComputeRampedCoefficients(sweep, ends, m_positions.data(), n, m_b0.data(), m_b1.data(),
                                      m_b2.data(), m_f1.data(), m_f2.data(), m_gain.data());
            FilterColumns(n, 1.0, m_outGains.data(), last);
        }
        KeepCoefficients(last);
        FlushStates();
        WriteFrames(start, n);
        SilenceUnsoundChannels(start, n);
    }
    // The stage's ends follow set 0 where the ramps left it.
    UpdateFilterSettings(m_rampedSettings);
}

void CWahEngine::ModulateRampedChunk(int n)
{
    // The modulation about p0 = 0 is the amount u itself (0 + 1 u), about p0 = 1 it is 1 + u
    // (1 (1 + u)): each frame's own position then enters as the law writes it.
    double* bases = m_bases.data();
    double* positions = m_positions.data();
    std::copy_n(positions, n, bases);
    const bool positive = m_sets[0][kWahDepth] > 0;
    ModulateChunk(n, positive ? 0.0 : 1.0);
    if (positive) {
        for (int i = 0; i < n; ++i)
            positions[i] = bases[i] + (1 - bases[i]) * positions[i];
    } else {
        for (int i = 0; i < n; ++i)
            positions[i] = bases[i] * positions[i];
    }
}

const CWahSweep& CWahEngine::GetSweep(Mask rampedEnds)
{
    if (!m_sweepValid || (m_sweepWithout & ~rampedEnds) != 0) {
        const auto logRatio = [](double lo, double hi) { return lo == hi ? 0.0 : std::log(hi / lo); };
        // ln(10^(b / 20) / 10^(a / 20)) is (b - a) ln10 / 20 (ln10 / 40 for the peaks): no
        // logarithm for the gains, which move with every block of a gain's automation. Differs
        // from the logarithm of the rounded powers' ratio by some units in the last place.
        const auto decibelRatio = [this, &logRatio](double lo, double hi, int loIndex, int hiIndex,
                                                    double scale) {
            if (!m_stageFromReads || !std::isnormal(lo) || !std::isnormal(hi))
                return logRatio(lo, hi);
            return (m_readValues[hiIndex] - m_readValues[loIndex]) * scale;
        };
        constexpr double gainScale = std::numbers::ln10 / 20, peakScale = std::numbers::ln10 / 40;
        m_sweep = {m_stage.gainLo,
                   decibelRatio(m_stage.gainLo, m_stage.gainHi, kWahLoGain, kWahHiGain, gainScale),
                   m_stage.peakLo,
                   decibelRatio(m_stage.peakLo, m_stage.peakHi, kWahLoPeak, kWahHiPeak, peakScale),
                   m_stage.halfBwLo,
                   (rampedEnds & kBandwidths) != 0 ? 0.0 : logRatio(m_stage.halfBwLo, m_stage.halfBwHi),
                   m_stage.freqLo,
                   (rampedEnds & kFrequencies) != 0 ? 0.0 : logRatio(m_stage.freqLo, m_stage.freqHi)};
        m_sweepWithout = rampedEnds & (kBandwidths | kFrequencies);
        m_sweepValid = true;
    }
    return m_sweep;
}

double CWahEngine::GetEnvelopeScale()
{
    if (!m_envelopeScaleValid) {
        const double sensitivity = m_sets[0][kWahSensitivity];
        m_envelopeScale = 1.0 / std::log(1.0 + (1 + sensitivity * sensitivity));
        m_envelopeScaleValid = true;
    }
    return m_envelopeScale;
}

void CWahEngine::ProcessManualStereo(int sampleCount)
{
    // The common case in one pass from the input floats to the output floats.
    const V2 inGain = {m_sets[0][kWahInGain], m_sets[0][kWahInGain]};
    const V2 outGain = {m_sets[0][kWahOutGain], m_sets[0][kWahOutGain]};
    const CWahFilterStage& c = m_stage;
    const V2 gain = {c.gain, c.gain};
    const Cursor inL = m_inputCursors[0], inR = m_inputCursors[1];
    const Cursor outL = m_outputCursors[0], outR = m_outputCursors[1];
    for (int start = 0; start < sampleCount; start += kChunk) {
        const int end = std::min(start + kChunk, sampleCount);
        CStereoState st(m_states[0], m_states[1]);
        for (int i = start; i < end; ++i) {
            const V2 x = V2{inL.read[static_cast<int64_t>(i) * inL.stride],
                            inR.read[static_cast<int64_t>(i) * inR.stride]};
            const V2 out = gain * st.Step(c.b0, c.b1, c.b2, c.f1, c.f2, x * inGain) * outGain;
            const __m128 f = ToOutputs(out);
            outL.write[static_cast<int64_t>(i) * outL.stride] = f[0];
            outR.write[static_cast<int64_t>(i) * outR.stride] = f[1];
        }
        st.Store(m_states[0], m_states[1]);
        FlushStates();
    }
    // Fixed coefficients keep the section stable: only a bad input sample leaves a bad state,
    // and the check once a block keeps this loop as it is.
    SilenceUnsoundChannels(0, sampleCount);
}

void CWahEngine::ModulateChunk(int n, double p0)
{
    const ParamSet& s = m_sets[0];
    const int count = static_cast<int>(m_states.size());
    double* positions = m_positions.data();
    const double depth = s[kWahDepth];
    if (m_oscillatorMode) {
        // The glide of the sync correction first, in closed form: the distance to the target
        // shrinks by (1 - smoothing) a sample. It stands still once it has arrived.
        const double sync = s[kWahSync];
        double* corrections = m_b0.data();
        const double applied = m_sync.appliedOffset;
        const double target = m_sync.targetOffset;
        const double distance = applied - target;
        if (distance == 0 || sync == 0) {
            std::fill_n(corrections, n, applied * sync);
        } else {
            for (int i = 0; i < n; ++i)
                corrections[i] = (target + distance * m_glide[i]) * sync;
        }
        m_sync.appliedOffset = distance == 0 ? applied : Flush(target + distance * m_glide[n]);

        Algorithm::CLFO& lfo1 = m_lfo.m_lfo1;
        Algorithm::CLFO& lfo2 = m_lfo.m_lfo2;
        const float mix = m_lfo.m_mix;
        const float* t1 = lfo1.GetTable();
        const float* t2 = lfo2.GetTable();
        const int mask1 = lfo1.GetMask(), mask2 = lfo2.GetMask();
        const double h1 = lfo1.m_phase, h2 = lfo2.m_phase;
        const double o1 = lfo1.m_offset, o2 = lfo2.m_offset, n1 = lfo1.m_increment, n2 = lfo2.m_increment;
        // The phase of sample i is taken as h + i n rather than summed sample by sample: the same
        // up to rounding, and free of a chain of additions.
        const CWahWave wave1{t1, m_lfo.m_extended1.data(), mask1, h1, o1, n1};
        const CWahWave wave2{t2, m_lfo.m_extended2.data(), mask2, h2, o2, n2};
        ComputeLFOPositions(wave1, wave2, mix, depth, p0, corrections, positions, n);
        lfo1.m_phase = h1 + n * n1;
        lfo2.m_phase = h2 + n * n2;
        return;
    }
    const double* chunk = m_chunk.data();
    if (m_holdLength != 0) {
        for (int i = 0; i < n; ++i) {
            double sum = 0;
            for (int c = 0; c < count; ++c)
                sum += chunk[static_cast<size_t>(c) * kChunk + i];
            positions[i] = StepEnvelope(count > 0 ? std::fabs(sum / count) : 0);
        }
    } else {
        // Without hold the follower is one recursion; its flush waits for the end of the chunk,
        // off the recursion's critical path (a level below 2^-1021 moves no pedal).
        // Both candidates are formed as level c + e (1 - c), so that only a multiply and an add
        // follow the previous level; equal to (level - e) c + e but for rounding.
        double level = m_level;
        const double attack = m_attackCoeff, release = m_releaseCoeff;
        const double attackRest = 1 - attack, releaseRest = 1 - release;
        const double inverseCount = count > 0 ? 1.0 / count : 0.0;
        const auto follow = [&](double sum) {
            const double e = std::fabs(sum * inverseCount);
            const double rising = level * attack + e * attackRest;
            const double falling = level * release + e * releaseRest;
            level = e > level ? rising : falling;
            return level;
        };
        // (Two channels take FilterStereoEnvelope instead.)
        for (int i = 0; i < n; ++i) {
            double sum = 0;
            for (int c = 0; c < count; ++c)
                sum += chunk[static_cast<size_t>(c) * kChunk + i];
            positions[i] = follow(sum);
        }
        m_level = Flush(level);
    }
    ComputeEnvelopePositions(depth, 1 + s[kWahSensitivity] * s[kWahSensitivity], GetEnvelopeScale(), p0,
                             positions, n);
}

} // namespace Orlo::Audio::DSP::Filters
