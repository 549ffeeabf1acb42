// The queue of notifications a block raises, run after the block on another thread.

#include "audio/plugin/deferred_events.h"

#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace {

using namespace Orlo;
using Audio::Plugin::CDeferredEvents;
using Audio::Plugin::NotifyAfterBlock;

// Records which listener ran, and on which thread.
struct CRecord
{
    std::vector<std::string> names;
    std::vector<std::thread::id> threads;
};

class CRecordingListener final : public Core::ICommand
{
public:
    CRecordingListener(CRecord& record, const char* name) : m_record(record), m_name(name) {}
    void Execute() override
    {
        m_record.names.push_back(m_name);
        m_record.threads.push_back(std::this_thread::get_id());
    }

private:
    CRecord& m_record;
    const char* m_name;
};

TEST(DeferredEvents, ABlockOnAnotherThreadAnnouncesEveryWriteOnceInOrderWhenDispatched)
{
    CDeferredEvents queue;
    CRecord record;
    System::CMTEventProvider value, begin, end;
    CRecordingListener onValue(record, "value"), onBegin(record, "begin"), onEnd(record, "end");
    value.AddListener(&onValue);
    begin.AddListener(&onBegin);
    end.AddListener(&onEnd);

    std::thread audio([&] {
        queue.Enter();
        EXPECT_EQ(CDeferredEvents::GetCurrent(), &queue);
        NotifyAfterBlock(begin);
        NotifyAfterBlock(value);
        NotifyAfterBlock(value);
        NotifyAfterBlock(end);
        queue.Leave();
        EXPECT_EQ(CDeferredEvents::GetCurrent(), nullptr);
    });
    audio.join();
    EXPECT_TRUE(record.names.empty()); // nothing ran on the block's thread
    EXPECT_TRUE(queue.HasPending());

    EXPECT_EQ(queue.Dispatch(), 4);
    EXPECT_EQ(record.names, (std::vector<std::string>{"begin", "value", "value", "end"}));
    for (const std::thread::id& thread : record.threads)
        EXPECT_EQ(thread, std::this_thread::get_id());
    EXPECT_FALSE(queue.HasPending());
    EXPECT_EQ(queue.Dispatch(), 0);

    // Outside a block the listeners run at once.
    NotifyAfterBlock(value);
    EXPECT_EQ(record.names.size(), 5u);
    value.Disconnect(&onValue);
    begin.Disconnect(&onBegin);
    end.Disconnect(&onEnd);
}

TEST(DeferredEvents, AFullQueueDropsTheRestAndTheDispatchResyncsOnce)
{
    CDeferredEvents queue(4);
    CRecord record;
    System::CMTEventProvider value;
    CRecordingListener onValue(record, "value"), onResync(record, "resync");
    value.AddListener(&onValue);
    queue.SetResyncCommand(&onResync);

    queue.Enter();
    for (int i = 0; i < 6; ++i)
        NotifyAfterBlock(value);
    queue.Leave();
    EXPECT_EQ(queue.GetOverflowCount(), 2);
    EXPECT_EQ(queue.Dispatch(), 4);
    EXPECT_EQ(record.names, (std::vector<std::string>{"value", "value", "value", "value", "resync"}));
    EXPECT_EQ(queue.Dispatch(), 0);
    EXPECT_EQ(record.names.size(), 5u);
    value.Disconnect(&onValue);
}

TEST(DeferredEvents, ABlockInsideAnotherHandsTheOuterQueueBack)
{
    // An instance hosted by a filter runs its block inside the host instance's.
    CDeferredEvents outer, inner;
    outer.Enter();
    inner.Enter();
    EXPECT_EQ(CDeferredEvents::GetCurrent(), &inner);
    inner.Leave();
    EXPECT_EQ(CDeferredEvents::GetCurrent(), &outer);
    inner.Leave(); // not its block any more: nothing changes
    EXPECT_EQ(CDeferredEvents::GetCurrent(), &outer);
    outer.Leave();
    EXPECT_EQ(CDeferredEvents::GetCurrent(), nullptr);
}

TEST(DeferredEvents, ClearDropsWhatWaits)
{
    CDeferredEvents queue;
    CRecord record;
    System::CMTEventProvider value;
    CRecordingListener onValue(record, "value");
    value.AddListener(&onValue);
    queue.Enter();
    NotifyAfterBlock(value);
    queue.Leave();
    queue.Clear();
    EXPECT_FALSE(queue.HasPending());
    EXPECT_EQ(queue.Dispatch(), 0);
    EXPECT_TRUE(record.names.empty());
    value.Disconnect(&onValue);
}

} // namespace
