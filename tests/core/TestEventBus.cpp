/*
 * Pins down how the event bus delivers. Publishing only queues an event; handlers run once the
 * test pumps the event loop with processEventsUntil or drainEvents, so a test has to pump before
 * it judges what arrived. The tests share the one EventBus::instance(), and each uses its own
 * local receivers and records.
 */
#include "shell/EventBus.h"
#include "support/TestSupport.h"

#include <QObject>

#include <gtest/gtest.h>
#include <memory>
#include <vector>

using namespace kavira;

TEST(EventBus, DeliversLaterEventsOfExactlyItsTypeInOrderAfterPublisherContinues)
{
    QObject receiver;
    std::vector<qint64> created;
    std::vector<qint64> statusChanged;
    auto a = EventBus::instance().subscribe<ItemCreated>(
        &receiver, [&](const ItemCreated& e) { created.push_back(e.itemId); });
    auto b = EventBus::instance().subscribe<ItemStatusChanged>(
        &receiver, [&](const ItemStatusChanged& e) { statusChanged.push_back(e.itemId); });

    EventBus::instance().publish(ItemCreated{1});
    EventBus::instance().publish(ItemStatusChanged{7});
    EventBus::instance().publish(ItemCreated{2});
    EventBus::instance().publish(ItemCreated{3});
    // Asynchronous: nothing has arrived while the publishing step runs.
    EXPECT_TRUE(created.empty());
    ASSERT_TRUE(test::processEventsUntil([&] { return created.size() == 3; }));
    // The wait above ends at the third ItemCreated. Draining the rest lets a stray or duplicate
    // delivery show before the exact comparisons.
    test::drainEvents();
    EXPECT_EQ(created, (std::vector<qint64>{1, 2, 3}));
    EXPECT_EQ(statusChanged, (std::vector<qint64>{7}));
}

TEST(EventBus, SubscriberMissesEventsPublishedBeforeItSubscribed)
{
    QObject receiver;
    EventBus::instance().publish(FolderCreated{41});
    int received = 0;
    auto sub =
        EventBus::instance().subscribe<FolderCreated>(&receiver, [&](const FolderCreated&) { ++received; });
    // Gives the early event its chance to arrive, so the zero below means it was missed and not
    // merely late.
    test::drainEvents();
    EXPECT_EQ(received, 0);
    EventBus::instance().publish(FolderCreated{42});
    test::drainEvents();
    EXPECT_EQ(received, 1);
}

TEST(EventBus, CancellingStopsQueuedAndLaterDeliveries)
{
    int received = 0;
    {
        QObject receiver;
        auto sub = EventBus::instance().subscribe<Locked>(&receiver, [&](const Locked&) { ++received; });
        EventBus::instance().publish(Locked{});
        sub.cancel(); // already published but not yet delivered
        EventBus::instance().publish(Locked{});
        // Drained while the receiver is still alive, so only cancel() can account for the missing
        // deliveries.
        test::drainEvents();
        EXPECT_EQ(received, 0);
    }

    // A disposed receiver ends its subscription too, even when the Subscription outlives it.
    auto receiver = std::make_unique<QObject>();
    auto sub =
        EventBus::instance().subscribe<LoggedOut>(receiver.get(), [&](const LoggedOut&) { ++received; });
    EventBus::instance().publish(LoggedOut{});
    // The event is already queued when the receiver dies, so its delivery has to be dropped.
    receiver.reset();
    test::drainEvents();
    EXPECT_EQ(received, 0);
}

TEST(EventBus, PayloadIsCopiedAtPublication)
{
    QObject receiver;
    QStringList seen;
    auto sub = EventBus::instance().subscribe<ItemsUpdatedBySync>(
        &receiver, [&](const ItemsUpdatedBySync& e) { seen = e.guids; });
    ItemsUpdatedBySync event{{"A", "B"}};
    EventBus::instance().publish(event);
    // Emptied before delivery: a bus holding a reference to the event would hand over an empty
    // list.
    event.guids.clear();
    test::drainEvents();
    EXPECT_EQ(seen, (QStringList{"A", "B"}));
}
