#pragma once

namespace kz::event {

class Event;

class EventListener {
public:
    virtual ~EventListener() = default;

    // Called on the posting thread while the event lives; the manager returns the last
    // listener's answer from the post.
    virtual bool onEvent(const Event& event) = 0;
};

} // namespace kz::event
