#include "math/swept_values.h"

#include <algorithm>
#include <cmath>

#include "core/list_serializer.h"
#include "core/object_registry.h"
#include "core/typed_value.h"
#include "math/function_parts.h"

namespace Orlo::Math {

ORLO_REGISTER_FACTORY(CSweptValues, IFunction);
ORLO_REGISTER_FACTORY(CSweptCurvesFunction, IBinaryFunction);

namespace {

constexpr int32_t kVersion = 1;
constexpr const char* kVersionName = "version";
constexpr const char* kValuesName = "values";
constexpr const char* kValuePrefix = "value";
constexpr const char* kTimesName = "times";
constexpr const char* kTimePrefix = "time";
constexpr const char* kCurrentIndexName = "currentIndex";
constexpr const char* kMaskName = "mask";
constexpr const char* kPointsCountName = "pointsCount";
constexpr const char* kDurationName = "duration";
constexpr const char* kPointsPerSecondName = "pointsPerSecond";
constexpr const char* kDefaultValueName = "defaultValue";

// Reads a stored list count: false when it is missing; a count that no ring can have marks the
// record damaged.
bool ReadListCount(Serialization::IReadDataStream& stream, const char* prefix, int32_t& count, bool& damaged)
{
    if (!stream.ReadInt(Serialization::MakeListCountName(prefix).GetString(), &count))
        return false;
    if (count < 0 || count > kMaxSweptCapacity) {
        damaged = true;
        return false;
    }
    return true;
}

// The size a stored list asks for: its count, or without one (incremental only) the current
// size. False when the list cannot be read at all.
bool ReadListSize(Serialization::IReadDataStream& stream, const char* prefix, size_t current, size_t& size,
                  bool& damaged)
{
    int32_t count = 0;
    if (ReadListCount(stream, prefix, count, damaged)) {
        size = size_t(count);
        return true;
    }
    size = current;
    return !damaged && stream.IsIncremental();
}

// Reads a list of doubles in place: the stored count sets its size; a missing item resets its
// slot from a complete stream and keeps it from an incremental one. The list grows only by the
// items the stream holds: it ends at the first one missing beyond the current size. Without a
// count a complete stream leaves the list alone and an incremental one reads the items it has.
class CDoubleListReader final : public virtual Serialization::IDeSerialize
{
public:
    CDoubleListReader(std::vector<double>& values, const char* prefix, bool& damaged)
        : m_values(values), m_prefix(prefix), m_damaged(damaged)
    {
    }

    bool IsCalled() const { return m_called; }

    bool DeSerializeFrom(Serialization::IReadDataStream& stream) override
    {
        m_called = true;
        const bool incremental = stream.IsIncremental();
        size_t size = 0;
        if (!ReadListSize(stream, m_prefix, m_values.size(), size, m_damaged))
            return false;
        if (size < m_values.size())
            m_values.resize(size);
        bool ok = true;
        for (size_t i = 0; i < size; ++i) {
            double value = 0.0;
            const bool read = stream.ReadDouble(
                Serialization::MakeListItemName(m_prefix, int32_t(i)).GetString(), &value);
            if (i == m_values.size()) {
                if (!read) {
                    ok = false;
                    break;
                }
                m_values.push_back(value);
            } else if (read) {
                m_values[i] = value;
            } else {
                ok = false;
                if (!incremental)
                    m_values[i] = 0.0;
            }
        }
        return ok || incremental;
    }

private:
    std::vector<double>& m_values;
    const char* m_prefix;
    bool& m_damaged;
    bool m_called = false;
};

// Reads recorded functions in place: a stored function of a slot's class updates that function,
// another class replaces it, a stored null empties the slot (no stale function stays behind). An
// item that cannot be read empties its slot from a complete stream and keeps it from an
// incremental one; as with doubles, the list grows only by the items the stream holds.
class CFunctionListReader final : public virtual Serialization::IDeSerialize
{
public:
    CFunctionListReader(std::vector<std::unique_ptr<IFunction>>& functions, bool& damaged)
        : m_functions(functions), m_damaged(damaged)
    {
    }

    bool DeSerializeFrom(Serialization::IReadDataStream& stream) override
    {
        const bool incremental = stream.IsIncremental();
        size_t size = 0;
        if (!ReadListSize(stream, kValuePrefix, m_functions.size(), size, m_damaged))
            return false;
        if (size < m_functions.size())
            m_functions.resize(size);
        bool ok = true;
        for (size_t i = 0; i < size; ++i) {
            const bool appending = i == m_functions.size();
            TPartReader<IFunction> item(appending ? nullptr : m_functions[i].get());
            const bool read = stream.ReadObject(
                Serialization::MakeListItemName(kValuePrefix, int32_t(i)).GetString(), item);
            if (appending) {
                // Present but unreadable still takes its slot; absent ends the list.
                if (!item.IsCalled()) {
                    ok = false;
                    break;
                }
                m_functions.emplace_back();
            }
            if (read) {
                if (item.HasCreated())
                    m_functions[i] = item.ReleaseCreated();
                else if (item.IsStoredNull())
                    m_functions[i].reset();
                continue;
            }
            ok = false;
            if (!incremental)
                m_functions[i].reset();
        }
        return ok || incremental;
    }

private:
    std::vector<std::unique_ptr<IFunction>>& m_functions;
    bool& m_damaged;
};

// Writes a ring's list slot by slot up to count: the slots the ring has not grown to yet as empty
// ones (0.0, a null function), so a stored record is the whole ring whatever it holds.
class CRingListWriter final : public virtual Serialization::ISerialize
{
public:
    CRingListWriter(const std::vector<double>* values, const std::vector<std::unique_ptr<IFunction>>* functions,
                    size_t count, const char* prefix)
        : m_values(values), m_functions(functions),
          m_count(std::max(count, values ? values->size() : functions->size())), m_prefix(prefix)
    {
    }

    bool SerializeTo(Serialization::IWriteDataStream& stream) const override
    {
        bool ok = stream.WriteInt(Serialization::MakeListCountName(m_prefix).GetString(), int32_t(m_count));
        for (size_t i = 0; i < m_count; ++i) {
            const Serialization::CListName name = Serialization::MakeListItemName(m_prefix, int32_t(i));
            if (m_values) {
                const double value = i < m_values->size() ? (*m_values)[i] : 0.0;
                ok = stream.WriteDouble(name.GetString(), value) && ok;
            } else {
                const IFunction* function = i < m_functions->size() ? (*m_functions)[i].get() : nullptr;
                ok = stream.WriteObject(name.GetString(), Serialization::CTypeSerializer(function)) && ok;
            }
        }
        return ok;
    }

private:
    const std::vector<double>* m_values;
    const std::vector<std::unique_ptr<IFunction>>* m_functions;
    size_t m_count;
    const char* m_prefix;
};

// A field missing from a complete stream becomes 0; from an incremental one it stays.
template <class V> bool ReadField(Serialization::IReadDataStream& stream, const char* name, V& value)
{
    V read{};
    if (Serialization::TListItemTraits<V>::ReadItem(stream, name, read)) {
        value = read;
        return true;
    }
    if (!stream.IsIncremental())
        value = V{};
    return false;
}

} // namespace

namespace Detail {

// CSweptRing

size_t CSweptRing::RoundCapacity(unsigned n)
{
    uint64_t capacity = n;
    if (capacity < 2 || (capacity & (capacity - 1)) != 0) {
        int halvings = 0;
        for (uint64_t rest = n == 0 ? 1 : n; rest > 1; rest >>= 1)
            ++halvings;
        capacity = uint64_t(1) << (halvings + 1);
    }
    return size_t(std::min<uint64_t>(capacity, uint64_t(kMaxSweptCapacity)));
}

void CSweptRing::Reset(size_t capacity)
{
    // The memory of the previous ring goes back.
    std::vector<double>().swap(m_times);
    m_capacity = capacity;
    m_pointsCount = 0;
    m_mask = int32_t(capacity) - 1;
    m_currentIndex = -1;
}

void CSweptRing::Empty()
{
    std::vector<double>().swap(m_times);
    m_capacity = 0;
    m_currentIndex = 0;
    m_mask = 0;
    m_pointsCount = 0;
}

void CSweptRing::ClearPoints()
{
    m_times.clear();
    m_capacity = 0;
    m_currentIndex = -1;
    m_pointsCount = 0;
}

size_t CSweptRing::GetSlotsForNextPoint() const
{
    constexpr size_t kFirstSlots = 16;
    const size_t slots = m_times.size();
    if (slots >= m_capacity || size_t((int64_t(m_currentIndex) + 1) & m_mask) < slots)
        return slots;
    return std::min(m_capacity, std::max(kFirstSlots, 2 * slots));
}

void CSweptRing::GrowToCapacity()
{
    if (m_times.size() < m_capacity)
        m_times.resize(m_capacity, 0.0);
}

int64_t CSweptRing::Advance(double time)
{
    const size_t capacity = m_capacity;
    if (capacity < 2 || capacity != size_t(m_mask) + 1 || m_times.size() > capacity)
        return -1;
    // A NaN is refused as the first point too: no later time would ever be after it.
    if (std::isnan(time) || (m_currentIndex != -1 && !(time > m_times[size_t(m_currentIndex & m_mask)])))
        return -1;
    // Until the ring is full its points take the slots from 0 up, so the next one is at most
    // one past the held slots.
    const size_t slots = GetSlotsForNextPoint();
    if (slots > m_times.size()) {
        m_times.reserve(slots);
        m_times.resize(slots, 0.0);
    }
    m_pointsCount = std::min(m_pointsCount + 1, int32_t(capacity));
    m_currentIndex = (m_currentIndex + 1) & m_mask;
    m_times[size_t(m_currentIndex)] = time;
    if (m_pointsCount > 1) {
        const size_t oldest = size_t((int64_t(m_currentIndex) - m_pointsCount + 1) & m_mask);
        m_pointsPerSecond =
            double(float(m_pointsCount - 1)) / (m_times[size_t(m_currentIndex)] - m_times[oldest]);
    }
    return m_currentIndex;
}

namespace {
thread_local uint64_t t_locateProbes = 0;
} // namespace

uint64_t CSweptRing::GetProbeCount()
{
    return t_locateProbes;
}

CSweptRing::Position CSweptRing::Locate(double offset) const
{
    Position position;
    if (m_pointsCount <= 0)
        return position;
    const int64_t newest = m_currentIndex;
    if (offset >= 0.0) {
        position.kind = Position::kNewest;
        position.newer = size_t(newest & m_mask);
        return position;
    }
    if (m_pointsCount == 1)
        return position;

    // Positions are unbounded integers; lo is the one just before the oldest point.
    const int64_t lo = newest - m_pointsCount;
    const double time = offset + m_times[size_t(newest & m_mask)];
    // The density only gives the first guess; the search gallops from it and halves, so a
    // damaged density (or times a file holds) costs the logarithm of the points, not a scan of
    // them. Converting a guess outside the window (huge offsets, NaN) would be undefined, so it
    // is bounded first.
    const double guess = offset * m_pointsPerSecond + 0.5;
    int64_t i = lo + 1;
    if (guess > -double(m_pointsCount) && guess < 1.0)
        i = newest + int64_t(guess);
    else if (guess >= 1.0)
        i = newest;
    // The newest point has no successor to interpolate with; when rounding puts the time on it,
    // the last interval gives its value. Wanted: the last position of [lo + 1, newest - 1] whose
    // time is not after time (lo when none is), with below a position known to be at most that
    // one (or lo) and above one known to be past it (or newest).
    i = std::clamp(i, lo + 1, newest - 1);
    const auto atOrBefore = [&](int64_t at) {
        ++t_locateProbes;
        return m_times[size_t(at & m_mask)] <= time;
    };
    int64_t below = lo;
    int64_t above = newest;
    int64_t step = 1;
    if (atOrBefore(i)) {
        below = i;
        while (below + step < newest && atOrBefore(below + step)) {
            below += step;
            step *= 2;
        }
        above = std::min(below + step, newest);
    } else {
        above = i;
        while (above - step > lo && !atOrBefore(above - step)) {
            above -= step;
            step *= 2;
        }
        below = std::max(above - step, lo);
    }
    while (above - below > 1) {
        const int64_t middle = below + (above - below) / 2;
        (atOrBefore(middle) ? below : above) = middle;
    }
    i = below;
    if (i <= lo)
        return position;
    position.kind = Position::kBetween;
    position.older = size_t(i & m_mask);
    position.newer = size_t((i + 1) & m_mask);
    position.time = time;
    position.olderTime = m_times[position.older];
    position.newerTime = m_times[position.newer];
    return position;
}

bool CSweptRing::WriteTimes(Serialization::IWriteDataStream& stream) const
{
    return stream.WriteObject(kTimesName, CRingListWriter(&m_times, nullptr, GetStoredCount(), kTimePrefix));
}

bool CSweptRing::WriteFields(Serialization::IWriteDataStream& stream) const
{
    bool ok = stream.WriteInt(kCurrentIndexName, m_currentIndex);
    ok = stream.WriteInt(kMaskName, m_mask) && ok;
    ok = stream.WriteInt(kPointsCountName, m_pointsCount) && ok;
    ok = stream.WriteDouble(kDurationName, m_duration) && ok;
    ok = stream.WriteDouble(kPointsPerSecondName, m_pointsPerSecond) && ok;
    return ok;
}

bool CSweptRing::ReadTimes(Serialization::IReadDataStream& stream, bool emptyWhenMissing, bool& damaged)
{
    CDoubleListReader reader(m_times, kTimePrefix, damaged);
    if (stream.ReadObject(kTimesName, reader))
        return true;
    if (!reader.IsCalled() && emptyWhenMissing && !stream.IsIncremental())
        m_times.clear();
    return false;
}

bool CSweptRing::ReadFields(Serialization::IReadDataStream& stream)
{
    bool ok = ReadField(stream, kCurrentIndexName, m_currentIndex);
    ok = ReadField(stream, kMaskName, m_mask) && ok;
    ok = ReadField(stream, kPointsCountName, m_pointsCount) && ok;
    ok = ReadField(stream, kDurationName, m_duration) && ok;
    ok = ReadField(stream, kPointsPerSecondName, m_pointsPerSecond) && ok;
    return ok;
}

bool CSweptRing::HasValidSize(size_t valuesCount) const
{
    const int64_t capacity = int64_t(m_mask) + 1;
    return valuesCount == m_times.size() && int64_t(valuesCount) == capacity && capacity >= 2 &&
           (capacity & (capacity - 1)) == 0;
}

void CSweptRing::DeriveDensity()
{
    // The density of two points or more is theirs, as adding them set it, whatever the record
    // said: a lookup starts its search where the density puts the offset.
    if (m_pointsCount < 2)
        return;
    const size_t oldest = size_t((int64_t(m_currentIndex) - m_pointsCount + 1) & m_mask);
    const double density =
        double(float(m_pointsCount - 1)) / (m_times[size_t(m_currentIndex)] - m_times[oldest]);
    m_pointsPerSecond = std::isfinite(density) && density > 0.0 ? density : 0.0;
}

bool CSweptRing::RepairIndexes()
{
    bool intact = true;
    // Sizes that agree (HasValidSize): the ring holds its whole capacity.
    m_capacity = m_times.size();
    const int32_t capacity = int32_t(m_times.size());
    if (m_pointsCount < 0 || m_pointsCount > capacity) {
        m_pointsCount = std::clamp(m_pointsCount, 0, capacity);
        intact = false;
    }
    if (m_currentIndex < -1 || m_currentIndex > m_mask) {
        m_currentIndex = -1;
        intact = false;
    }
    if (m_pointsCount > 0 && m_currentIndex < 0) {
        m_pointsCount = 0;
        intact = false;
    }
    return intact;
}

} // namespace Detail

// CSweptValues

CSweptValues::CSweptValues() : m_record(std::make_shared<SRecord>()) {}

void CSweptValues::Reset(unsigned n)
{
    SRecord& r = EditRecord();
    std::vector<double>().swap(r.values);
    r.ring.Reset(Detail::CSweptRing::RoundCapacity(n));
}

void CSweptValues::Release()
{
    SRecord& r = EditRecord();
    std::vector<double>().swap(r.values);
    r.ring.Empty();
}

void CSweptValues::SetDuration(double duration)
{
    // A NaN is never stored, but a NaN read from stored data is replaced by any number.
    if (!std::isnan(duration) && !(duration == m_record->ring.GetDuration()))
        EditRecord().ring.SetDuration(duration);
}

bool CSweptValues::AddValue(double time, double value)
{
    if (m_record->values.size() != m_record->ring.GetSlots())
        return false;
    SRecord& r = EditRecord();
    const int64_t slot = r.ring.Advance(time);
    if (slot < 0)
        return false;
    if (r.values.size() < r.ring.GetSlots()) {
        r.values.reserve(r.ring.GetSlots());
        r.values.resize(r.ring.GetSlots(), 0.0);
    }
    r.values[size_t(slot)] = value;
    return true;
}

CSweptValues::SRecord& CSweptValues::EditRecord()
{
    if (m_record.use_count() > 1)
        m_record = std::make_shared<SRecord>(*m_record);
    return *m_record;
}

double CSweptValues::Evaluate(double x) const
{
    const SRecord& r = *m_record;
    const Detail::CSweptRing::Position position = r.ring.Locate(x);
    switch (position.kind) {
    case Detail::CSweptRing::Position::kNewest:
        return r.values[position.newer];
    case Detail::CSweptRing::Position::kBetween:
        return position.Interpolate(r.values[position.older], r.values[position.newer]);
    case Detail::CSweptRing::Position::kDefault:
        break;
    }
    return m_defaultValue;
}

bool CSweptValues::SerializeTo(Serialization::IWriteDataStream& stream) const
{
    const SRecord& r = *m_record;
    bool ok = stream.WriteInt(kVersionName, kVersion);
    ok = stream.WriteObject(kValuesName, CRingListWriter(&r.values, nullptr, r.ring.GetStoredCount(), kValuePrefix)) &&
         ok;
    ok = r.ring.WriteTimes(stream) && ok;
    ok = r.ring.WriteFields(stream) && ok;
    ok = stream.WriteDouble(kDefaultValueName, m_defaultValue) && ok;
    return ok;
}

bool CSweptValues::DeSerializeFrom(Serialization::IReadDataStream& stream)
{
    SRecord& r = EditRecord();
    // Read over the whole ring, as stored.
    r.ring.GrowToCapacity();
    if (r.values.size() < r.ring.GetSlots())
        r.values.resize(r.ring.GetSlots(), 0.0);
    const bool incremental = stream.IsIncremental();
    bool damaged = false;
    int32_t version = 0;
    bool ok = stream.ReadInt(kVersionName, &version);
    CDoubleListReader values(r.values, kValuePrefix, damaged);
    ok = stream.ReadObject(kValuesName, values) && ok;
    ok = r.ring.ReadTimes(stream, false, damaged) && ok;
    ok = r.ring.ReadFields(stream) && ok;
    ok = ReadField(stream, kDefaultValueName, m_defaultValue) && ok;

    if (damaged || !r.ring.HasValidSize(r.values.size())) {
        r.values.clear();
        r.ring.Empty();
        m_defaultValue = 0.0;
        return incremental;
    }
    const bool intact = r.ring.RepairWindow([](size_t) { return true; });
    return (ok && intact) || incremental;
}

// CSweptCurvesFunction

CSweptCurvesFunction::SRecord::SRecord(const SRecord& other) : ring(other.ring)
{
    functions.reserve(other.functions.size());
    for (const auto& function : other.functions)
        functions.emplace_back(function ? function->Clone() : nullptr);
}

CSweptCurvesFunction::CSweptCurvesFunction()
    : m_defaultFunction(std::make_unique<CConstantFunction>(0.0)), m_record(std::make_shared<SRecord>())
{
}

CSweptCurvesFunction::CSweptCurvesFunction(const CSweptCurvesFunction& other)
    : m_defaultFunction(other.m_defaultFunction->Clone()), m_record(other.m_record)
{
}

CSweptCurvesFunction::SRecord& CSweptCurvesFunction::EditRecord()
{
    if (m_record.use_count() > 1)
        m_record = std::make_shared<SRecord>(*m_record);
    return *m_record;
}

CSweptCurvesFunction::~CSweptCurvesFunction() = default;

int CSweptCurvesFunction::Reset(unsigned n)
{
    SRecord& r = EditRecord();
    std::vector<std::unique_ptr<IFunction>>().swap(r.functions);
    r.ring.Reset(Detail::CSweptRing::RoundCapacity(n));
    return r.ring.GetMask();
}

void CSweptCurvesFunction::Release()
{
    SRecord& r = EditRecord();
    std::vector<std::unique_ptr<IFunction>>().swap(r.functions);
    r.ring.Empty();
}

IFunction* CSweptCurvesFunction::SetDefaultFunction(const IFunction& function)
{
    m_defaultFunction.reset(function.Clone());
    return m_defaultFunction.get();
}

bool CSweptCurvesFunction::AddFunction(double time, const IFunction& function)
{
    if (m_record->functions.size() != m_record->ring.GetSlots())
        return false;
    std::unique_ptr<IFunction> copy(function.Clone());
    SRecord& r = EditRecord();
    const int64_t slot = r.ring.Advance(time);
    if (slot < 0)
        return false;
    if (r.functions.size() < r.ring.GetSlots()) {
        r.functions.reserve(r.ring.GetSlots());
        r.functions.resize(r.ring.GetSlots());
    }
    r.functions[size_t(slot)] = std::move(copy);
    return true;
}

void CSweptCurvesFunction::Clear()
{
    SRecord& r = EditRecord();
    r.functions.clear();
    r.ring.ClearPoints();
}

double CSweptCurvesFunction::Evaluate(double x, double y) const
{
    const SRecord& r = *m_record;
    const Detail::CSweptRing::Position position = r.ring.Locate(x);
    switch (position.kind) {
    case Detail::CSweptRing::Position::kNewest:
        return r.functions[position.newer]->Evaluate(y);
    case Detail::CSweptRing::Position::kBetween: {
        const double newer = r.functions[position.newer]->Evaluate(y);
        const double older = r.functions[position.older]->Evaluate(y);
        return position.Interpolate(older, newer);
    }
    case Detail::CSweptRing::Position::kDefault:
        break;
    }
    return m_defaultFunction->Evaluate(y);
}

bool CSweptCurvesFunction::SerializeTo(Serialization::IWriteDataStream& stream) const
{
    const SRecord& r = *m_record;
    bool ok = stream.WriteInt(kVersionName, kVersion);
    ok = stream.WriteObject(kValuesName, CRingListWriter(nullptr, &r.functions, r.ring.GetStoredCount(), kValuePrefix)) &&
         ok;
    ok = r.ring.WriteTimes(stream) && ok;
    ok = r.ring.WriteFields(stream) && ok;
    ok = stream.WriteObject(kDefaultValueName, Serialization::CTypeSerializer(m_defaultFunction.get())) && ok;
    return ok;
}

bool CSweptCurvesFunction::DeSerializeFrom(Serialization::IReadDataStream& stream)
{
    SRecord& r = EditRecord();
    // Read over the whole ring, as stored.
    r.ring.GrowToCapacity();
    if (r.functions.size() < r.ring.GetSlots())
        r.functions.resize(r.ring.GetSlots());
    const bool incremental = stream.IsIncremental();
    bool damaged = false;
    int32_t version = 0;
    bool ok = stream.ReadInt(kVersionName, &version);
    CFunctionListReader functions(r.functions, damaged);
    ok = stream.ReadObject(kValuesName, functions) && ok;
    ok = r.ring.ReadTimes(stream, true, damaged) && ok;
    ok = r.ring.ReadFields(stream) && ok;

    TPartReader<IFunction> defaultFunction(m_defaultFunction.get());
    if (stream.ReadObject(kDefaultValueName, defaultFunction) && defaultFunction.HasObject()) {
        if (defaultFunction.HasCreated())
            m_defaultFunction = defaultFunction.ReleaseCreated();
    } else {
        ok = false;
        if (!incremental)
            m_defaultFunction = std::make_unique<CConstantFunction>(0.0);
    }

    if (damaged || !r.ring.HasValidSize(r.functions.size())) {
        r.functions.clear();
        r.ring.Empty();
        m_defaultFunction = std::make_unique<CConstantFunction>(0.0);
        return incremental;
    }
    const bool intact = r.ring.RepairWindow([&r](size_t slot) { return r.functions[slot] != nullptr; });
    return (ok && intact) || incremental;
}

} // namespace Orlo::Math
