#pragma once

// Block forms of the wah's per-sample mathematics, for blocks whose pedal trajectory is known
// before the filter runs. They agree with the scalar library functions to a few units in the last
// place, which is far inside what the filter's output can show. Audio thread.
namespace Orlo::Audio::DSP::Filters {

// The sweep of the peaking filter: each setting is lo * exp(position * logRatio), logRatio being
// ln(hi / lo).
struct CWahSweep
{
    double gainLo, gainLogRatio;
    double peakLo, peakLogRatio;
    double halfBwLo, halfBwLogRatio;
    double freqLo, freqLogRatio;
};

// Coefficients and filter gain for count positions (a multiple of 8 is fastest).
void ComputeSweptCoefficients(const CWahSweep& sweep, const double* positions, int count, double* b0,
                              double* b1, double* b2, double* f1, double* f2, double* gain);

// amount[i] = depth * ln(1 + curve * level[i]) / ln(1 + curve), in place over levels.
void ComputeEnvelopeAmounts(double depth, double curve, double* levels, int count);

} // namespace Orlo::Audio::DSP::Filters
