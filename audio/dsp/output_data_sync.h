#pragma once

namespace Orlo::Audio::DSP {

// Paces output updates: says when enough samples went by since the last update. The plug-in
// framework keeps one; a filter may supply its own. Plain fields without a lock: a torn update
// from another thread only shifts one update.
class IOutputDataSync
{
public:
    virtual bool IsDue() const = 0;
    virtual void Reset() = 0;
    // Updates per second; 0 makes every check due.
    virtual void SetRefreshRate(double rate) = 0;
    virtual double GetRefreshRate() const = 0;
    virtual ~IOutputDataSync() = default;
};

// Counts processed samples against sample rate / refresh rate. Audio thread, apart from the
// setters.
class COutputDataSync final : public IOutputDataSync
{
public:
    // The first check after a sample-rate change is due.
    void SetSampleRate(double sampleRate);
    // Counts samples; saturates rather than wrap when nobody resets for a very long time.
    void Advance(int samples);
    int GetPeriod() const { return m_period; }

    // IOutputDataSync
    bool IsDue() const override { return m_elapsed >= m_period; }
    void Reset() override { m_elapsed = 0; }
    void SetRefreshRate(double rate) override;
    double GetRefreshRate() const override { return m_refreshRate; }

private:
    void ComputePeriod();

    int m_elapsed = 0;
    int m_period = 0;
    double m_refreshRate = 0.0;
    double m_sampleRate = 0.0;
};

} // namespace Orlo::Audio::DSP
