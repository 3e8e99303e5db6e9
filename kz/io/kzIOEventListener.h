#pragma once

#include "kz/io/kzIOEvent.h"

namespace kz::io {

// Receives the events of a device, one listener per event category.
class IOEventListener {
public:
    virtual ~IOEventListener() = default;
    virtual void onEvent(const IOMessage& message);

    // The listener that takes the events nobody listens to; it lives as long as the process.
    static IOEventListener* getDefault();
};

} // namespace kz::io
