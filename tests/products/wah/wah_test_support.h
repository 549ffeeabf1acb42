/*
 * Gives the wah tests their shared tools: default values, a settable transport, a record of one
 * block's parameter changes, a rig that runs the real filter on float buffers, and a slow
 * reference model to compare it with. A test sets values on the rig and the reference, passes both
 * the same input, transport and increments, and compares the outputs. Both keep state from block
 * to block, so blocks must be given to them in the same order. In the reference, SetParams must
 * come before the first Process, which reads the converted values.
 */
#pragma once

#include <cmath>
#include <memory>
#include <numbers>
#include <vector>

#include "audio/dsp/filter.h"
#include "audio/dsp/filter_properties.h"
#include "audio/dsp/transport_info.h"
#include "products/wah/pellow_wah.h"

namespace WahTest {

using namespace Orlo::Audio::DSP;
using namespace Orlo::Audio::DSP::Filters;

using Values = std::vector<double>;
using Channels = std::vector<std::vector<float>>;

// The 22 defaults of the parameter table.
inline Values Defaults()
{
    Values values;
    for (const auto& info : GetWahInputParamsInfo())
        values.push_back(info.GetDefault());
    return values;
}

// A host transport with the four values the wah reads.
class CTransport final : public ITransportInfo
{
public:
    // With the starting values, 120 beats a minute make two quarter notes a second. Tests write
    // these fields directly between blocks to change tempo, stop or jump.
    double tempo = 120;
    int denominator = 4;
    bool playing = true;
    double quarterNotes = 0;

    double GetTempo() const override { return tempo; }
    int GetTimeSigNumerator() const override { return 4; }
    int GetTimeSigDenominator() const override { return denominator; }
    bool IsPlaying() const override { return playing; }
    bool IsCycleActive() const override { return false; }
    bool IsRecording() const override { return false; }
    int64_t GetPositionInSamples() const override { return 0; }
    double GetPositionInSeconds() const override { return 0; }
    double GetPositionInQuarterNotes() const override { return quarterNotes; }
    double GetBarStartInQuarterNotes() const override { return 0; }
    double GetCycleStartInQuarterNotes() const override { return 0; }
    double GetCycleEndInQuarterNotes() const override { return 0; }
    int GetSMPTEFrameRate() const override { return 0; }
    double GetSMPTEOffsetFrames() const override { return 0; }
};

// A list of increment vectors, as a block's kind-0 variations.
class CIncrementList final
    : public Orlo::Containers::IConstVector<Orlo::Containers::IConstValueVector<double>>
{
public:
    std::vector<CDynamicParamsValues> vectors;
    int GetCount() const override { return static_cast<int>(vectors.size()); }
    const Orlo::Containers::IConstValueVector<double>* GetAt(int index) const override
    {
        // The pointer leads into the vector, so adding entries later may invalidate it.
        // CBlockChanges fills the list in its constructor, before it can hand out a pointer. The
        // index is not checked.
        return &vectors[index];
    }
};

// One block's changes: start values, end values (all flagged) and per-sample increments.
class CBlockChanges final : public IConstFilterPropertiesVariations
{
public:
    // The start and end lists must be of equal length, since the loop runs over start and reads
    // both. The filter is needed only to size the two property sets. Each entry of increments
    // becomes one vector with a value per parameter.
    CBlockChanges(const IFilter& filter, const Values& start, const Values& end,
                  const std::vector<Values>& increments)
    {
        m_start.Resize(filter);
        m_end.Resize(filter);
        for (int i = 0; i < static_cast<int>(start.size()); ++i) {
            m_start.GetParamsValues().SetAt(i, start[i]);
            m_end.GetParamsValues().SetAt(i, end[i]);
            m_end.GetChanges(kKindParams).GetAt(i)->SetDirty();
        }
        for (const Values& v : increments)
            m_increments.vectors.emplace_back(static_cast<int>(v.size()), v.data());
    }
    const IConstFilterProperties& GetStartProperties() const override { return m_start; }
    const IConstFilterProperties& GetEndProperties() const override { return m_end; }
    const Orlo::Containers::IConstVector<Orlo::Containers::IConstValueVector<double>>&
    GetVariations(int kind) const override
    {
        // Any kind other than the parameters gets the empty list.
        return kind == kKindParams ? static_cast<const decltype(m_increments)&>(m_increments) : m_none;
    }
    // A single vector is handed over as a plain array too, as the framework's record does, unless
    // the test asks for the calls alone.
    std::span<const double> GetParamsIncrements() const override
    {
        // An empty span tells the filter to go through GetVariations instead. Clearing plainArrays
        // forces that route for a single vector too, so a test can run the same change both ways.
        if (!plainArrays || m_increments.vectors.size() != 1)
            return {};
        const CDynamicParamsValues& v = m_increments.vectors[0];
        return {v.GetData(), std::size_t(v.GetCount())};
    }

    bool plainArrays = true;

private:
    CFilterProperties m_start, m_end;
    CIncrementList m_increments, m_none;
};

// A prepared wah with float buffers for its streams.
class CRig
{
public:
    CRig(double sampleRate, int inputs = 2, int outputs = 2, int channels = 2)
        : filter(std::make_unique<CPellowWah>(channels)), m_inputs(inputs), m_outputs(outputs)
    {
        CFilterSetup setup;
        setup.resetInputsToDefaults = false;
        // Blocks passed to Process should stay within this size, as the filter is prepared for no
        // more.
        setup.maxBlockSize = 4096;
        setup.connectedInputs = inputs;
        setup.connectedOutputs = outputs;
        filter->Prepare(sampleRate, setup);
    }

    void SetParams(const Values& values)
    {
        CFilterProperties properties;
        properties.Resize(*filter);
        for (int i = 0; i < static_cast<int>(values.size()); ++i) {
            properties.GetParamsValues().SetAt(i, values[i]);
            // Each value is flagged as changed, including those equal to the current ones, so the
            // filter is told about the whole set.
            properties.GetChanges(kKindParams).GetAt(i)->SetDirty();
        }
        filter->SetInputValues(properties);
    }

    // Runs one block; in holds one vector per input channel (its size is the block length).
    // Without input channels, length gives the block length.
    Channels Process(const Channels& in, const ITransportInfo* transport = nullptr,
                     const IConstFilterPropertiesVariations* changes = nullptr, int length = 0)
    {
        const int n = in.empty() ? length : static_cast<int>(in[0].size());
        // The streams need writable memory, so the input is copied and the caller's vectors stay
        // as they were.
        Channels inCopy = in;
        // Outputs start at 123 rather than 0, so a channel or sample that the filter leaves
        // unwritten shows up instead of passing for silence.
        Channels out(m_outputs, std::vector<float>(n, 123.0f));
        std::vector<CAudioStream> inStreams, outStreams;
        inStreams.reserve(m_inputs);
        outStreams.reserve(m_outputs);
        for (int c = 0; c < m_inputs; ++c)
            inStreams.emplace_back(inCopy[c].data(), n);
        for (int c = 0; c < m_outputs; ++c)
            outStreams.emplace_back(out[c].data(), n);
        CAudioStreams inputs(m_inputs, inStreams.data(), false);
        CAudioStreams outputs(m_outputs, outStreams.data(), false);
        CProcessBlock block;
        block.inputs = &inputs;
        block.outputs = &outputs;
        block.sampleCount = n;
        block.transport = transport;
        block.variations = changes;
        filter->Process(block);
        return out;
    }

    std::unique_ptr<CPellowWah> filter;

private:
    int m_inputs, m_outputs;
};

// The wah as a plain per-sample loop written straight from its definition: four powers, a sine
// and a cosine every frame. Everything the fast code does must agree with it.
class CReferenceWah
{
public:
    CReferenceWah(double sampleRate, int channels) : fs(sampleRate), states(channels)
    {
        for (int i = 0; i < 4096; ++i) {
            const double x = i / 4096.0;
            // Both tables hold one cycle that starts at 1 and falls to -1 at the middle entry. The
            // first is a plain cosine; the fourth power in the second keeps it near -1 for much of
            // the cycle, with narrow peaks.
            t1[i] = static_cast<float>(-std::sin((2 * x - 1) * pi + pi / 2));
            t2[i] = static_cast<float>(-std::sin(std::pow(2 * x - 1, 4) * pi + pi / 2));
        }
        // The part of the sync offset still to be corrected shrinks by 10^(-50/fs) each sample, so
        // a tenth of it is left after fs/50 samples, which is 20 ms.
        smoothing = 1 - std::pow(10.0, -50 / fs);
    }

    void SetParams(const Values& v)
    {
        Read(v, s0);
        Settings();
    }

    // inc: raw per-sample increments (or empty).
    void Process(Channels& io, const ITransportInfo* transport = nullptr, const Values& inc = {})
    {
        const int n = static_cast<int>(io[0].size());
        // The oscillator's place in its cycle, converted from table entries to samples. A rate of
        // zero has no such time and gives 0.
        const double time = i1 > 0 ? std::fmod(h1, 4096.0) / i1 : 0;
        SyncStep(time, transport);
        std::vector<double> s1;
        if (!inc.empty())
            Read(inc, s1);
        for (int s = 0; s < n; ++s) {
            // The channels of one sample are worked on together because the envelope follows their
            // mean. io needs as many channels as the reference was built with.
            std::vector<double> frame(io.size());
            for (size_t c = 0; c < io.size(); ++c)
                frame[c] = io[c][s];
            Frame(frame);
            for (size_t c = 0; c < io.size(); ++c) {
                const float f = static_cast<float>(frame[c]);
                // Results too small for a normal float become exactly zero.
                io[c][s] = std::fabs(f) < 0x1p-126f ? 0.0f : f;
            }
            if (!s1.empty()) {
                // Gains are stored as ratios, so an increment in dB becomes a factor: 0.01 dB a
                // sample multiplies by about 1.00115. The linear values below are added to
                // instead, and indexes in neither list hold still through the block. The step
                // comes after the frame, so the first sample uses the start values.
                for (int i : {0, 1, 10, 11, 14, 15})
                    s0[i] *= s1[i];
                for (int i : {2, 8, 9, 12, 13, 17, 18, 19, 21})
                    s0[i] += s1[i];
                Settings();
            }
        }
        h1 = std::fmod(h1, 4096.0);
        h2 = std::fmod(h2, 4096.0);
    }

    double fs;
    std::vector<double> s0;
    double level = 0;

private:
    static constexpr double pi = std::numbers::pi;
    struct State
    {
        double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
    };

    // Turns table units into working ones: dB to ratios, percent to fractions, milliseconds to
    // samples and Hz to radians per sample. The peak gains use half their dB, so 40 dB is stored
    // as 10, because the filter formula applies that ratio twice. It also converts increments,
    // which works because each rule is either a plain scale or a dB ratio.
    void Read(const Values& v, std::vector<double>& s)
    {
        s.assign(22, 0);
        s[0] = std::pow(10.0, v[0] / 20);
        s[1] = std::pow(10.0, v[1] / 20);
        s[2] = v[2] * 0.01;
        s[3] = v[3];
        s[4] = v[4] * 0.02;
        s[5] = v[5] * 0.05;
        s[6] = v[6] * fs * 0.001;
        s[7] = v[7] * fs * 0.001;
        s[8] = v[8] * 2 * pi / fs;
        s[9] = v[9] * 0.5;
        s[10] = std::pow(10.0, v[10] * 0.5 / 20);
        s[11] = std::pow(10.0, v[11] / 20);
        s[12] = v[12] * 2 * pi / fs;
        s[13] = v[13] * 0.5;
        s[14] = std::pow(10.0, v[14] * 0.5 / 20);
        s[15] = std::pow(10.0, v[15] / 20);
        s[16] = v[16];
        s[17] = v[17];
        s[18] = v[18];
        s[19] = v[19] * 0.01;
        s[20] = v[20];
        s[21] = v[21] * -0.01;
    }

    void Settings()
    {
        autoMode = s0[3] > 0.5;
        lfoMode = s0[16] > 0.5;
        // s0[7] is a time in samples, and the factor leaves a tenth of the distance after that
        // many samples. A time of zero gives 0, so the level jumps straight to its input.
        rel = s0[7] != 0 ? std::exp(-std::numbers::ln10 / s0[7]) : 0;
        att = s0[6] != 0 ? std::exp(-std::numbers::ln10 / s0[6]) : 0;
        if (lfoMode) {
            // Cycles per quarter note for each sync rate. The last entry is repeated so that
            // reading j + 1 stays inside the array at the top value of 23.
            static const double lengths[25] = {24,    16,       12,      32.0 / 3, 8,       6,       16.0 / 3,
                                               4,     3,        8.0 / 3, 2,        1.5,     4.0 / 3, 1,
                                               0.75,  2.0 / 3,  0.5,     0.375,    1.0 / 3, 0.25,    1.0 / 6,
                                               0.125, 1.0 / 12, 0.0625,  0.0625};
            double f = s0[17];
            if (s0[20] > 0.5) {
                const int j = static_cast<int>(s0[18]);
                // Values between two steps are blended while the parameter ramps: 13.5 gives 0.875
                // cycles per quarter note, or 1.75 Hz at two quarter notes a second.
                f = (lengths[j] + (lengths[j + 1] - lengths[j]) * (s0[18] - j)) * qps;
            }
            const double p = s0[20] * s0[21];
            o1 = 4096 * p;
            i1 = i2 = 4096 * f / fs;
            // Table entries to advance per sample; the whole cycle is 4096 entries, so 0.5 Hz at
            // 48000 samples a second is about 0.043.
            o2 = 4096 * (s0[19] > 0 ? p + 0.5 : p);
            // A positive swing subtracts the second table, so half a cycle is added to keep its
            // peak in line with the first one's.
            mix = static_cast<float>(s0[19]);
        }
    }

    float Table(const float* t, double q) const
    {
        const int j = static_cast<int>(q);
        const float f = static_cast<float>(q - j);
        return t[j & 4095] + (t[(j + 1) & 4095] - t[j & 4095]) * f;
    }

    // Works out how far, in samples, the oscillator must shift to line up with the host's
    // position. It runs once per block, before any sample; Frame then moves the applied offset
    // gradually towards the target. Without a transport the last tempo and target stay in use.
    void SyncStep(double time, const ITransportInfo* transport)
    {
        if (!transport)
            return;
        static const double lengths[24] = {24,  16,      12,      32.0 / 3, 8,       6,     16.0 / 3, 4,
                                           3,   8.0 / 3, 2,       1.5,      4.0 / 3, 1,     0.75,     2.0 / 3,
                                           0.5, 0.375,   1.0 / 3, 0.25,     1.0 / 6, 0.125, 1.0 / 12, 0.0625};
        double q = transport->GetTempo() / 60;
        if (transport->GetTimeSignatureDenominator() > 0)
            q = q * 4 / transport->GetTimeSignatureDenominator();
        const bool changed = q != qps;
        if (changed && q != 0)
            applied = applied * qps / q;
        qps = q;
        const double f = q * lengths[static_cast<int>(s0[18] + 0.5)];
        if (f != 0) {
            // Samples per cycle: at 48000 samples a second, 120 beats a minute and rate 13, f is 2
            // and w is 24000. The test for zero above also keeps a tempo of zero out of the
            // divisions.
            const double w = fs / f;
            if (changed)
                applied = std::fmod(applied, w);
            if (transport->IsPlaying() && f > 0) {
                const double host = transport->GetPositionInQuarterNotes() * 60 / transport->GetTempo() * fs;
                double l = std::fmod(host, w) - std::fmod(time, w);
                // Offsets that differ by a whole cycle sound alike, so the one nearer the old
                // target is taken. With w 24000, target 23000 and l 1000, l becomes 25000, and the
                // shift is 2000 samples forward rather than 22000 back.
                if (std::fabs(l - target) > w / 2)
                    l = l > target ? l - w : l + w;
                target = l;
            }
        }
        if (changed)
            Settings();
    }

    void Frame(std::vector<double>& frame)
    {
        const int count = static_cast<int>(states.size());
        double sum = 0;
        for (int c = 0; c < count; ++c) {
            frame[c] *= s0[0];
            sum += frame[c];
        }
        double p = s0[2];
        if (autoMode) {
            double u;
            if (lfoMode) {
                // The sync switch is 0 or 1, so the offset has no effect while sync is off.
                const double x = applied * s0[20];
                const float v1 = Table(t1, h1 + o1 + i1 * x);
                const float v2 = Table(t2, h2 + o2 + i2 * x);
                h1 += i1;
                h2 += i2;
                const float v = (1 - std::fabs(mix)) * v1 - mix * v2;
                // Updated after the table reads, so this frame still uses the offset left by the
                // one before.
                applied = (target - applied) * smoothing + applied;
                u = (double(v) + 1) * s0[4] * 0.25;
            } else {
                // The mean is taken before the absolute value, so channels of opposite sign
                // cancel: 0.5 and -0.5 give 0.
                const double e = std::fabs(sum / count);
                level = e > level ? (level - e) * att + e : (level - e) * rel + e;
                if (std::fabs(level) < 0x1p-1021)
                    level = 0;
                // A higher sensitivity bends the curve so that quiet input moves the pedal
                // further. At 50 percent s0[5] is 2.5 and k is 7.25, and a level of 0.1 already
                // gives about 0.26 of the way instead of 0.1.
                const double k = 1 + s0[5] * s0[5];
                u = s0[4] * std::log(1 + k * level) / std::log(1 + k);
            }
            u = std::max(std::min(u, 1.0), -1.0);
            // A positive depth moves the pedal from its set position towards 1, any other towards
            // 0, so p stays within 0 to 1. From 0.25, u of 0.5 gives 0.625 and u of -0.5 gives
            // 0.125.
            p = s0[4] > 0 ? p + (1 - p) * u : p * (1 + u);
        }
        // Each setting moves between its low and high value by equal ratios. For the frequency,
        // 400 and 2200 Hz meet at about 938 Hz when p is 0.5.
        const double g = s0[11] * std::pow(s0[15] / s0[11], p);
        const double A = s0[10] * std::pow(s0[14] / s0[10], p);
        const double h = s0[9] * std::pow(s0[13] / s0[9], p);
        // Both ends are held just below pi, half the sample rate, which matters when a frequency
        // setting lies above it at low sample rates.
        const double w = std::min(s0[8], pi * 0.999) *
                         std::pow(std::min(s0[12], pi * 0.999) / std::min(s0[8], pi * 0.999), p);
        const double a = std::sin(w) * h;
        // One set of coefficients for a peaking filter serves all channels in this frame. Dividing
        // by 1 + a / A here scales them so that y needs no division of its own.
        const double c = 1 / (1 + a / A);
        const double b0 = (1 + a * A) * c, b1 = -2 * std::cos(w) * c, b2 = (1 - a * A) * c;
        const double f1 = 2 * std::cos(w) * c, f2 = -(1 - a / A) * c;
        for (int ch = 0; ch < count; ++ch) {
            State& st = states[ch];
            const double x = frame[ch];
            double y = b0 * x + b1 * st.x1 + b2 * st.x2 + f1 * st.y1 + f2 * st.y2;
            if (std::fabs(y) < 0x1p-1021)
                y = 0;
            // The history keeps the filter's output before g and the output gain are applied, so
            // changes of gain never enter the feedback.
            st = {x, st.x1, y, st.y1};
            frame[ch] = g * y * s0[1];
        }
    }

    std::vector<State> states;
    bool autoMode = false, lfoMode = false;
    double att = 0, rel = 0;
    float t1[4096], t2[4096];
    // Positions, offsets and steps are counted in table entries, while target and applied below
    // are in samples; i1 and i2 convert between them.
    double h1 = 0, h2 = 0, o1 = 0, o2 = 0, i1 = 0, i2 = 0;
    float mix = 0;
    double target = 0, applied = 0, smoothing = 0, qps = 0;
};

} // namespace WahTest
