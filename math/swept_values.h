#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "math/function.h"

// Recordings of something that changes over time, kept as a ring of the most recent points and
// read back as a function of the time offset from the newest point (negative into the past,
// interpolated linearly between points). The curve and surface recorders feed them every refresh
// period. Not locked: recording, Reset, reading and evaluation must not overlap (concurrent
// evaluations alone are fine).
namespace Orlo::Math {

// The largest ring, whether asked for by Reset or found in stored data (about 3 hours of points
// at a 10 ms refresh).
constexpr int kMaxSweptCapacity = 1 << 20;

namespace Detail {

// The bookkeeping shared by both recordings: time stamps, the newest slot, the number of points
// and the density of the points. The owner keeps the recorded values in a vector of as many slots
// as the times. Slots are positions AND mask. A ring holds only the slots its points reached so
// far: it grows, doubling, as points come until it holds its capacity (a recorder's span at a
// short refresh asks for 2^20 slots it may never fill).
class CSweptRing
{
public:
    // Where an offset falls: before the record or in an empty one (the default), at or after the
    // newest point, or between the points of slots older and newer.
    struct Position
    {
        enum EKind
        {
            kDefault,
            kNewest,
            kBetween,
        };
        EKind kind = kDefault;
        size_t older = 0;
        size_t newer = 0;
        double time = 0.0;
        double olderTime = 0.0;
        double newerTime = 0.0;

        // Linear interpolation of the two points' values at time.
        double Interpolate(double olderValue, double newerValue) const
        {
            return (time - olderTime) / (newerTime - olderTime) * (newerValue - olderValue) + olderValue;
        }
    };

    // n rounded up to a power of two of at least 2, at most kMaxSweptCapacity.
    static size_t RoundCapacity(unsigned n);

    // A new empty ring of capacity slots (a rounded capacity), holding none yet.
    void Reset(size_t capacity);
    // Without capacity: what a failed read leaves.
    void Empty();
    // Without capacity or points; the mask, duration and density stay.
    void ClearPoints();
    // Takes a point at time and returns its slot, or -1 when it is refused: a NaN time (also as
    // the first point), a time not after the newest one, or a ring without capacity. Grows the
    // times to GetSlotsForNextPoint() first; the owner grows its values to GetSlots().
    int64_t Advance(double time);
    Position Locate(double offset) const;
    // The times Locate read on the calling thread so far: tests count a lookup's steps by it.
    static uint64_t GetProbeCount();
    // Holds all of its capacity (as a stored record does).
    void GrowToCapacity();

    size_t GetCapacity() const { return m_capacity; }
    size_t GetSlots() const { return m_times.size(); }
    // The slots held once the next point is taken.
    size_t GetSlotsForNextPoint() const;
    int32_t GetCurrentIndex() const { return m_currentIndex; }
    int32_t GetMask() const { return m_mask; }
    int32_t GetPointsCount() const { return m_pointsCount; }
    double GetDuration() const { return m_duration; }
    double GetPointsPerSecond() const { return m_pointsPerSecond; }
    void SetDuration(double duration) { m_duration = duration; }

    // The count of a stored list: the whole capacity, or the slots held without one.
    size_t GetStoredCount() const { return std::max(m_capacity, m_times.size()); }
    bool WriteTimes(Serialization::IWriteDataStream& stream) const;
    bool WriteFields(Serialization::IWriteDataStream& stream) const;
    // "times"; when it is missing from a complete stream the times are emptied or kept.
    bool ReadTimes(Serialization::IReadDataStream& stream, bool emptyWhenMissing, bool& damaged);
    bool ReadFields(Serialization::IReadDataStream& stream);
    // The stored sizes agree: valuesCount = time count = mask + 1, a power of two of at least 2.
    bool HasValidSize(size_t valuesCount) const;
    // Stored data can hold any index, count and times: clamps the recorded window to the newest
    // points whose times strictly increase and whose slots hold a value (isValidSlot). True when
    // nothing had to change.
    template <class IsValidSlot> bool RepairWindow(IsValidSlot isValidSlot);

private:
    bool RepairIndexes();
    template <class IsValidSlot> bool ClampWindow(IsValidSlot isValidSlot);
    void DeriveDensity();

    std::vector<double> m_times;
    size_t m_capacity = 0;
    int32_t m_currentIndex = -1;
    int32_t m_mask = 0;
    int32_t m_pointsCount = 0;
    double m_duration = 0.0;
    double m_pointsPerSecond = 0.0;
};

template <class IsValidSlot> bool CSweptRing::RepairWindow(IsValidSlot isValidSlot)
{
    const bool intact = ClampWindow(isValidSlot);
    DeriveDensity();
    return intact;
}

template <class IsValidSlot> bool CSweptRing::ClampWindow(IsValidSlot isValidSlot)
{
    bool intact = RepairIndexes();
    if (m_pointsCount == 0)
        return intact;
    const int64_t newest = m_currentIndex;
    if (!isValidSlot(size_t(newest & m_mask))) {
        m_pointsCount = 0;
        m_currentIndex = -1;
        return false;
    }
    for (int32_t k = 1; k < m_pointsCount; ++k) {
        const size_t slot = size_t((newest - k) & m_mask);
        const size_t next = size_t((newest - k + 1) & m_mask);
        if (!(m_times[slot] < m_times[next]) || !isValidSlot(slot)) {
            m_pointsCount = k;
            return false;
        }
    }
    return intact;
}

} // namespace Detail

// (time, value) points; f(x) is the value recorded x time units before the newest point.
// Saved as "version" 1, "values" (valueCount, value0 ...), "times" (timeCount, time0 ...),
// "currentIndex", "mask", "pointsCount", "duration", "pointsPerSecond", "defaultValue": the whole
// ring slot by slot.
class CSweptValues final : public virtual IFunction
{
public:
    static constexpr const char* kClassId = "{852FDB81-5DDA-4440-9598-AF98A8CFBC3D}";

    // No capacity: evaluates to the default and records nothing until Reset.
    CSweptValues();
    // Shares other's recording until either of them changes it.
    CSweptValues(const CSweptValues&) = default;

    // The bytes of one slot of the ring.
    static constexpr size_t kSlotBytes = 2 * sizeof(double);

    // A new empty ring of n points rounded up to a power of two (at least 2, at most
    // kMaxSweptCapacity); it takes memory for its slots as points come.
    void Reset(unsigned n);
    // Without capacity again, its memory given back: evaluates to the default, records nothing.
    void Release();
    // Stored when it differs from the duration: a NaN never is, while a NaN duration read from
    // stored data gives way to any number. Kept and saved, not used here.
    void SetDuration(double duration);
    void SetDefaultValue(double value) { m_defaultValue = value; }
    // False (nothing changes) for a NaN time, a time not after the newest point's, or without
    // capacity.
    bool AddValue(double time, double value);

    int GetCapacity() const { return int(m_record->ring.GetCapacity()); }
    // The slots held now and once the next point is added.
    int GetSlots() const { return int(m_record->ring.GetSlots()); }
    int GetSlotsForNextPoint() const { return int(m_record->ring.GetSlotsForNextPoint()); }
    int GetPointsCount() const { return m_record->ring.GetPointsCount(); }
    int GetCurrentIndex() const { return m_record->ring.GetCurrentIndex(); }
    int GetMask() const { return m_record->ring.GetMask(); }
    double GetDuration() const { return m_record->ring.GetDuration(); }
    double GetPointsPerSecond() const { return m_record->ring.GetPointsPerSecond(); }
    double GetDefaultValue() const { return m_defaultValue; }

    // IBaseFunction
    double Evaluate(double x) const override;
    // IFunction
    IFunction* Clone() const override { return new CSweptValues(*this); }
    // ITypeSerializable. Stored data whose sizes disagree reads as an empty object without
    // capacity; a window with a bad index, count, time order is clamped. Either gives false from
    // a complete stream.
    const char* GetTypeId() const override { return kClassId; }
    bool SerializeTo(Serialization::IWriteDataStream& stream) const override;
    bool DeSerializeFrom(Serialization::IReadDataStream& stream) override;

private:
    // The recording, shared by copies until one of them changes it: a recorder hands a copy of
    // its whole ring to every holder of its value (a formula, a link) on every tick.
    struct SRecord
    {
        std::vector<double> values;
        Detail::CSweptRing ring;
    };
    // The recording, made this object's own first.
    SRecord& EditRecord();

    double m_defaultValue = 0.0;
    std::shared_ptr<SRecord> m_record;
};

// (time, function) points, each a copy of a function of one variable; f(x, y) is the function
// recorded x time units back, evaluated at y, interpolated between the two recorded functions
// around that time. Saved like CSweptValues, with typed values for the functions and the default
// function under "defaultValue".
class CSweptCurvesFunction final : public virtual IBinaryFunction
{
public:
    static constexpr const char* kClassId = "{D4E5AB2C-72BD-446e-BC18-BA7745DCA94A}";

    // No capacity; the default function is a constant 0.0.
    CSweptCurvesFunction();
    // Owns a copy of other's default; shares its recorded functions until either changes them.
    CSweptCurvesFunction(const CSweptCurvesFunction& other);
    CSweptCurvesFunction& operator=(const CSweptCurvesFunction&) = delete;
    ~CSweptCurvesFunction() override;

    // The bytes of one slot of the ring, without its recorded function.
    static constexpr size_t kSlotBytes = sizeof(double) + sizeof(std::unique_ptr<IFunction>);

    // Deletes every recorded function; then as CSweptValues::Reset. Returns the mask.
    int Reset(unsigned n);
    // Deletes every recorded function; without capacity again, its memory given back.
    void Release();
    // Stored unconditionally.
    void SetDuration(double duration) { EditRecord().ring.SetDuration(duration); }
    // The default becomes a clone of function; returns it (owned by this object).
    IFunction* SetDefaultFunction(const IFunction& function);
    // Records a clone of function. False (nothing changes) for a NaN time, a time not after the
    // newest point's, or without capacity.
    bool AddFunction(double time, const IFunction& function);
    // Deletes every recorded function and empties both rings, which forgets every point (a window
    // over empty rings could not be read); the duration, density and default stay.
    void Clear();

    int GetCapacity() const { return int(m_record->ring.GetCapacity()); }
    // As CSweptValues's.
    int GetSlots() const { return int(m_record->ring.GetSlots()); }
    int GetSlotsForNextPoint() const { return int(m_record->ring.GetSlotsForNextPoint()); }
    int GetPointsCount() const { return m_record->ring.GetPointsCount(); }
    int GetCurrentIndex() const { return m_record->ring.GetCurrentIndex(); }
    int GetMask() const { return m_record->ring.GetMask(); }
    double GetDuration() const { return m_record->ring.GetDuration(); }
    double GetPointsPerSecond() const { return m_record->ring.GetPointsPerSecond(); }
    const IFunction& GetDefaultFunction() const { return *m_defaultFunction; }

    // IBinaryFunction
    double Evaluate(double x, double y) const override;
    IBinaryFunction* Clone() const override { return new CSweptCurvesFunction(*this); }
    // ITypeSerializable. As CSweptValues; the window also ends where a slot holds no function.
    const char* GetTypeId() const override { return kClassId; }
    bool SerializeTo(Serialization::IWriteDataStream& stream) const override;
    bool DeSerializeFrom(Serialization::IReadDataStream& stream) override;

private:
    // As CSweptValues's; a copy of a record owns copies of the functions.
    struct SRecord
    {
        SRecord() = default;
        SRecord(const SRecord& other);
        std::vector<std::unique_ptr<IFunction>> functions;
        Detail::CSweptRing ring;
    };
    SRecord& EditRecord();

    std::unique_ptr<IFunction> m_defaultFunction;
    std::shared_ptr<SRecord> m_record;
};

} // namespace Orlo::Math
