#pragma once

#include "shell/Events.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QObject>
#include <QPointer>

#include <algorithm>
#include <functional>
#include <memory>
#include <tuple>
#include <type_traits>
#include <vector>

namespace kavira {

namespace eventbus_detail {

struct SubscriberState
{
    bool active = true;
};

template <class E> struct Subscriber
{
    std::shared_ptr<SubscriberState> state;
    QPointer<QObject> receiver;
    std::function<void(const E&)> handler;
};

template <class E> struct Channel
{
    std::vector<std::shared_ptr<Subscriber<E>>> subscribers;
};

} // namespace eventbus_detail

// A subscription to one event type. Cancelling (or destroying) it stops every delivery that has
// not happened yet, including events already published but still queued.
class Subscription
{
public:
    Subscription() = default;
    explicit Subscription(std::shared_ptr<eventbus_detail::SubscriberState> state) : m_state(std::move(state))
    {}
    Subscription(const Subscription&) = delete;
    Subscription& operator=(const Subscription&) = delete;
    Subscription(Subscription&& other) noexcept = default;
    Subscription& operator=(Subscription&& other) noexcept
    {
        if (this != &other) {
            cancel();
            m_state = std::move(other.m_state);
        }
        return *this;
    }
    ~Subscription() { cancel(); }

    void cancel()
    {
        if (m_state) {
            m_state->active = false;
            m_state.reset();
        }
    }
    bool isActive() const { return m_state && m_state->active; }

private:
    std::shared_ptr<eventbus_detail::SubscriberState> m_state;
};

// The process-wide publish/subscribe channel. One typed channel per event type; a subscriber
// receives every event of exactly its type published after it subscribed, asynchronously (through
// the receiver's event loop, after the publishing code has continued), in publication order.
class EventBus
{
public:
    static EventBus& instance();

    // The receiver gives the thread the handler runs on and ends the subscription when destroyed.
    template <class E>
    [[nodiscard]] Subscription subscribe(QObject* receiver, std::function<void(const E&)> handler)
    {
        auto& subscribers = channel<E>().subscribers;
        // Drop subscribers that were cancelled or whose receiver is gone.
        std::erase_if(subscribers, [](const auto& s) { return !s->state->active || s->receiver.isNull(); });
        auto state = std::make_shared<eventbus_detail::SubscriberState>();
        subscribers.push_back(std::make_shared<eventbus_detail::Subscriber<E>>(
            eventbus_detail::Subscriber<E>{state, QPointer<QObject>(receiver), std::move(handler)}));
        return Subscription(state);
    }

    template <class E> void publish(const E& event)
    {
        // Snapshot: only subscribers present now receive this event.
        const auto subscribers = channel<E>().subscribers;
        for (const auto& subscriber : subscribers) {
            if (!subscriber->state->active || subscriber->receiver.isNull()) {
                continue;
            }
            QMetaObject::invokeMethod(
                subscriber->receiver.data(),
                [subscriber, event]() {
                    if (subscriber->state->active) {
                        subscriber->handler(event);
                    }
                },
                Qt::QueuedConnection);
        }
    }

private:
    using Channels =
        std::tuple<eventbus_detail::Channel<NetworkFailed>, eventbus_detail::Channel<BusyNotice>,
                   eventbus_detail::Channel<DoneNotice>, eventbus_detail::Channel<ItemsUpdatedBySync>,
                   eventbus_detail::Channel<SyncApplied>, eventbus_detail::Channel<FolderCreated>,
                   eventbus_detail::Channel<FoldersChanged>, eventbus_detail::Channel<ItemCreated>,
                   eventbus_detail::Channel<ItemsChanged>, eventbus_detail::Channel<ItemStatusChanged>,
                   eventbus_detail::Channel<EditItemRequested>, eventbus_detail::Channel<PictureSaved>,
                   eventbus_detail::Channel<AudioSaved>, eventbus_detail::Channel<Locked>,
                   eventbus_detail::Channel<LoggedOut>, eventbus_detail::Channel<SyncRequested>,
                   eventbus_detail::Channel<ExportFinished>, eventbus_detail::Channel<OfflineChanged>>;

    template <class E> eventbus_detail::Channel<E>& channel()
    {
        return std::get<eventbus_detail::Channel<E>>(m_channels);
    }

    Channels m_channels;
};

} // namespace kavira
